/*
 * Keeps the text-placing state that "q" and "Q" save and restore, and moves the text and line
 * matrices as the text operators do.
 */
#include "QVPDFKit/QVPDFRenderState.h"

void QVPDFRenderState::setTextMatrix(const QTransform& matrix, bool replaceLineMatrix) {
    textMatrix = matrix;
    if (replaceLineMatrix) {
        lineMatrix = matrix;
    }
}

void QVPDFRenderState::translateTextMatrix(double tx, double ty) {
    // The translation goes on the left, so (tx, ty) is taken in text space before the matrix
    // places it on the page.
    textMatrix = QTransform::fromTranslate(tx, ty) * textMatrix;
}

void QVPDFRenderState::newLineWithLineHeight(double lineHeight, double indent, bool save) {
    lineMatrix = QTransform::fromTranslate(indent, lineHeight) * lineMatrix;
    textMatrix = lineMatrix;
    if (save) {
        leading = -lineHeight;
    }
}

void QVPDFRenderStateStack::pushRenderState() {
    // Once one save has overflowed, every later save counts as overflow too, so the restores pair
    // with the saves in reverse order.
    if (m_overflow > 0 || m_stack.size() >= kMaxDepth) {
        ++m_overflow;
        return;
    }
    m_stack.push_back(m_stack.back());
}

QVPDFRenderState QVPDFRenderStateStack::popRenderState() {
    if (m_overflow > 0) {
        --m_overflow;
        return m_stack.back();
    }
    if (m_stack.size() == 1) {
        return m_stack.back();
    }
    QVPDFRenderState top = std::move(m_stack.back());
    m_stack.pop_back();
    return top;
}

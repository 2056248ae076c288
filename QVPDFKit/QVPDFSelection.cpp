#include "QVPDFKit/QVPDFSelection.h"

#include "QVPDFKit/QVPDFFont.h"

#include <cmath>

QVPDFSelection::QVPDFSelection(const QVPDFRenderState& startState)
    : m_transform(startState.textToUserSpace()), m_startState(startState) {}

void QVPDFSelection::finalizeWithState(const QVPDFRenderState& endState) {
    m_transform = m_startState.textToUserSpace();
    m_rect = QRectF();
    if (!m_transform.isInvertible()) {
        return;
    }
    // Where the pen stands at the end, in the start's text space: its x is the match's length whichever way the
    // text is turned or scaled.
    const QPointF end = m_transform.inverted().map(endState.textToUserSpace().map(QPointF(0, 0)));
    const double width = end.x();

    const auto heightOf = [](const QVPDFFont* font) { return font ? font->maxY() - font->minY() : 0.0; };
    const QVPDFFont* startFont = m_startState.font ? m_startState.font->metricsFont() : nullptr;
    const QVPDFFont* endFont = endState.font ? endState.font->metricsFont() : nullptr;
    // The taller font sets the height, the end's on a tie, with the font size of its own state.
    const bool useStart = heightOf(startFont) > heightOf(endFont);
    const QVPDFFont* font = useStart ? startFont : endFont;
    const double fontSize = useStart ? m_startState.fontSize : endState.fontSize;
    const double height = heightOf(font) / 1000.0 * fontSize;
    const double y = (font ? font->minY() : 0.0) * fontSize / 1000.0 + m_startState.textRise;
    if (!std::isfinite(width) || !std::isfinite(height) || !std::isfinite(y)) {
        return;
    }
    m_rect = QRectF(0, y, width, height).normalized();
}

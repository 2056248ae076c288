#pragma once

#include <QTransform>

#include <cstddef>
#include <memory>
#include <vector>

class QVPDFFont;

// The part of a page's graphics and text state that places text: the transforms and the text parameters. Copies
// share the font, which holds no qpdf objects.
class QVPDFRenderState {
public:
    QTransform ctm;
    QTransform textMatrix;
    QTransform lineMatrix;
    double characterSpacing = 0;
    double wordSpacing = 0;
    double leading = 0;
    double textRise = 0;
    // Percent, as "Tz" sets it; glyph advances and "TJ" moves are scaled by it.
    double horizontalScaling = 100;
    double fontSize = 0;
    std::shared_ptr<const QVPDFFont> font;

    void setTextMatrix(const QTransform& matrix, bool replaceLineMatrix);
    // The text matrix moved by (tx, ty) in its own space.
    void translateTextMatrix(double tx, double ty);
    // The next line: the line matrix moved by (indent, lineHeight); with `save` the leading becomes -lineHeight.
    void newLineWithLineHeight(double lineHeight, double indent, bool save);
    void newLineWithLineHeight(double lineHeight, bool save) { newLineWithLineHeight(lineHeight, 0, save); }
    void newLine() { newLineWithLineHeight(-leading, false); }
    // Text space to user space: the text matrix followed by the current transform.
    QTransform textToUserSpace() const { return textMatrix * ctm; }
};

// The states that "q" saves and "Q" restores. The stack never runs empty: a "Q" without its "q" keeps the base
// state. Its depth is bounded; a "q" beyond the bound saves nothing and its "Q" restores nothing.
class QVPDFRenderStateStack {
public:
    static constexpr std::size_t kMaxDepth = 256;

    QVPDFRenderStateStack() : m_stack(1) {}

    QVPDFRenderState& topRenderState() { return m_stack.back(); }
    const QVPDFRenderState& topRenderState() const { return m_stack.back(); }
    void pushRenderState();
    // Removes the top state and answers a copy of it; the base state stays.
    QVPDFRenderState popRenderState();
    std::size_t depth() const { return m_stack.size() + m_overflow; }

private:
    std::vector<QVPDFRenderState> m_stack;
    // Saves beyond kMaxDepth, so that their restores do not undo saves made below the bound.
    std::size_t m_overflow = 0;
};

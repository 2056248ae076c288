#include "QVPDFKit/QVPDFSelection.h"

#include "QVPDFKit/QVPDFFont.h"

#include <algorithm>
#include <cmath>

QVPDFSelection::QVPDFSelection(const QVPDFRenderState& startState)
    : m_transform(startState.textToUserSpace()), m_startState(startState) {}

void QVPDFSelection::extendWithState(const QVPDFRenderState& state) {
    const QVPDFFont* font = state.font ? state.font->metricsFont() : nullptr;
    if (!font) {
        return;
    }
    if (!m_hasToStart) {
        // Once per match: the start's space does not change while the match runs.
        bool invertible = false;
        m_toStart = m_transform.inverted(&invertible);
        if (!invertible) {
            return;
        }
        m_hasToStart = true;
    }
    const QTransform toStart = state.textToUserSpace() * m_toStart;
    const double bottom = state.textRise + font->minY() * state.fontSize / 1000.0;
    const double top = state.textRise + font->maxY() * state.fontSize / 1000.0;
    const double low = toStart.map(QPointF(0, bottom)).y();
    const double high = toStart.map(QPointF(0, top)).y();
    if (!std::isfinite(low) || !std::isfinite(high)) {
        return;
    }
    m_low = m_hasGlyphs ? std::min({m_low, low, high}) : std::min(low, high);
    m_high = m_hasGlyphs ? std::max({m_high, low, high}) : std::max(low, high);
    m_hasGlyphs = true;
}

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
    if (m_hasGlyphs) {
        m_rect = QRectF(0, m_low, width, m_high - m_low).normalized();
        return;
    }
    m_rect = QRectF(0, y, width, height).normalized();
}

/*
 * Builds the rectangles of one keyword match as the scanner walks its glyphs: the constructor
 * records the start state, extendWithState widens the vertical reach per glyph, breakLineWithState
 * closes one line's piece and opens the next, and finalizeWithState closes the last. Each piece is
 * measured in the text space where it begins, so its rectangle is axis-aligned there and its
 * transform carries it to user space. The first piece lands in m_rect and m_transform, later ones
 * in m_laterPieces.
 */
#include "QVPDFKit/QVPDFSelection.h"

#include "QVPDFKit/QVPDFFont.h"

#include <algorithm>
#include <cmath>

// Until finalizeWithState the rectangle is empty while the transform already places the start.
QVPDFSelection::QVPDFSelection(const QVPDFRenderState& startState)
    : m_transform(startState.textToUserSpace()),
      m_startState(startState),
      m_pieceStart(startState),
      m_pieceTransform(m_transform) {}

QList<QVPDFSelection::Piece> QVPDFSelection::pieces() const {
    QList<Piece> all{{m_rect, m_transform}};
    all.append(m_laterPieces);
    return all;
}

// Only heights are gathered here; the width comes from pen positions in finishPiece. Example: size
// 12, font minY -200 and maxY 800, no rise: -2.4 to 9.6, mapped into the piece's start space.
void QVPDFSelection::extendWithState(const QVPDFRenderState& state) {
    const QVPDFFont* font = state.font ? state.font->metricsFont() : nullptr;
    if (!font) {
        return;
    }
    if (!m_hasToStart) {
        // Once per match: the start's space does not change while the match runs.
        bool invertible = false;
        m_toStart = m_pieceTransform.inverted(&invertible);
        if (!invertible) {
            return;
        }
        m_hasToStart = true;
    }
    // Qt multiplies left to right: glyph text space to user space, then user space back to the
    // piece's start.
    const QTransform toStart = state.textToUserSpace() * m_toStart;
    const double bottom = state.textRise + font->minY() * state.fontSize / 1000.0;
    const double top = state.textRise + font->maxY() * state.fontSize / 1000.0;
    const double low = toStart.map(QPointF(0, bottom)).y();
    const double high = toStart.map(QPointF(0, top)).y();
    if (!std::isfinite(low) || !std::isfinite(high)) {
        return;
    }
    // Both ends enter min and max, since a flipped transform can swap which one is lower.
    m_low = m_hasGlyphs ? std::min({m_low, low, high}) : std::min(low, high);
    m_high = m_hasGlyphs ? std::max({m_high, low, high}) : std::max(low, high);
    m_hasGlyphs = true;
}

void QVPDFSelection::finalizeWithState(const QVPDFRenderState& endState) {
    const Piece piece = finishPiece(endState);
    if (m_brokeLine) {
        m_laterPieces.append(piece);
        return;
    }
    m_rect = piece.rect;
    m_transform = piece.transform;
}

void QVPDFSelection::breakLineWithState(const QVPDFRenderState& lineEndState, const QVPDFRenderState& nextLineState) {
    // The piece is finished before m_brokeLine is set, so the first line's piece still goes to
    // m_rect.
    finalizeWithState(lineEndState);
    m_brokeLine = true;
    m_pieceStart = nextLineState;
    m_pieceTransform = nextLineState.textToUserSpace();
    // The reach and inverse are reset so the next line measures only its own glyphs in its own
    // space.
    m_low = 0;
    m_high = 0;
    m_hasGlyphs = false;
    m_hasToStart = false;
}

QVPDFSelection::Piece QVPDFSelection::finishPiece(const QVPDFRenderState& endState) const {
    const QVPDFRenderState& start = m_pieceStart;
    Piece piece{QRectF(), start.textToUserSpace()};
    // A non-invertible start transform gives an empty rectangle.
    if (!piece.transform.isInvertible()) {
        return piece;
    }
    // Where the pen stands at the end, in the start's text space: its x is the piece's length whichever way the
    // text is turned or scaled.
    const QPointF end = piece.transform.inverted().map(endState.textToUserSpace().map(QPointF(0, 0)));
    const double width = end.x();

    const auto heightOf = [](const QVPDFFont* font) { return font ? font->maxY() - font->minY() : 0.0; };
    const QVPDFFont* startFont = start.font ? start.font->metricsFont() : nullptr;
    const QVPDFFont* endFont = endState.font ? endState.font->metricsFont() : nullptr;
    // The taller font sets the height, the end's on a tie, with the font size of its own state.
    const bool useStart = heightOf(startFont) > heightOf(endFont);
    const QVPDFFont* font = useStart ? startFont : endFont;
    const double fontSize = useStart ? start.fontSize : endState.fontSize;
    const double height = heightOf(font) / 1000.0 * fontSize;
    const double y = (font ? font->minY() : 0.0) * fontSize / 1000.0 + start.textRise;
    if (!std::isfinite(width) || !std::isfinite(height) || !std::isfinite(y)) {
        return piece;
    }
    if (m_hasGlyphs) {
        // normalized() turns a negative width, from an end pen behind the start, into a positive
        // one.
        piece.rect = QRectF(0, m_low, width, m_high - m_low).normalized();
        return piece;
    }
    piece.rect = QRectF(0, y, width, height).normalized();
    return piece;
}

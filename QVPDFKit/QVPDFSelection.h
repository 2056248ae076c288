#pragma once
#include "QVPDFKit/QVPDFRenderState.h"

#include <QList>
#include <QRectF>
#include <QTransform>

// One keyword match on a page: a rectangle in the text space where the match began, and the transform that
// places that text space on the page's user space (PDF units, bottom-left origin). A match that runs on over line
// ends (a phrase that wraps, a word hyphenated at a line's end) has one such piece per line, each in the text space
// where its line's part begins; rect() and transform() are the first.
class QVPDFSelection {
public:
    struct Piece {
        QRectF rect;
        QTransform transform;
    };

    QVPDFSelection() = default;
    QVPDFSelection(const QRectF& rect, const QTransform& transform) : m_rect(rect), m_transform(transform) {}
    // A match that begins in `startState` (copied); its rectangle is empty until finalizeWithState().
    explicit QVPDFSelection(const QVPDFRenderState& startState);

    // A glyph of the match is shown in `state` (before its advance): the rectangle reaches from the lowest descent
    // to the highest ascent of the match's glyphs, each with its own font, size and text rise.
    void extendWithState(const QVPDFRenderState& state);
    // Ends the match in `endState` (after the last character's advance): the rectangle runs from the start
    // state's pen position to the end state's, measured along the start state's text direction. Its height is
    // that of its glyphs (extendWithState); without any, as high as the taller of the start and end fonts (ascent
    // to descent). Fonts without metrics give a rectangle of no height.
    void finalizeWithState(const QVPDFRenderState& endState);
    // The match runs on to another line: the piece so far ends in `lineEndState` (after its last glyph's advance),
    // the next begins in `nextLineState` (before its first glyph).
    void breakLineWithState(const QVPDFRenderState& lineEndState, const QVPDFRenderState& nextLineState);

    QRectF rect() const { return m_rect; }
    QTransform transform() const { return m_transform; }
    // Every piece, in the order of the text; one for a match on one line.
    QList<Piece> pieces() const;
    const QVPDFRenderState& startState() const { return m_startState; }

private:
    // The piece in progress, from its start to `endState`.
    Piece finishPiece(const QVPDFRenderState& endState) const;

    QRectF m_rect;
    QTransform m_transform;
    QVPDFRenderState m_startState;
    // The pieces after the first, once the match ran over a line end; the start of the piece in progress then.
    QList<Piece> m_laterPieces;
    bool m_brokeLine = false;
    QVPDFRenderState m_pieceStart;
    QTransform m_pieceTransform;
    // The glyphs' vertical reach in the piece's text space, once a glyph was added.
    double m_low = 0;
    double m_high = 0;
    bool m_hasGlyphs = false;
    // User space back to the piece's text space, worked out on its first glyph.
    QTransform m_toStart;
    bool m_hasToStart = false;
};

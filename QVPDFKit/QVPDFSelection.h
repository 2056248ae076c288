#pragma once
#include "QVPDFKit/QVPDFRenderState.h"

#include <QRectF>
#include <QTransform>

// One keyword match on a page: a rectangle in the text space where the match began, and the transform that
// places that text space on the page's user space (PDF units, bottom-left origin).
class QVPDFSelection {
public:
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

    QRectF rect() const { return m_rect; }
    QTransform transform() const { return m_transform; }
    const QVPDFRenderState& startState() const { return m_startState; }

private:
    QRectF m_rect;
    QTransform m_transform;
    QVPDFRenderState m_startState;
    // The glyphs' vertical reach in the start's text space, once a glyph was added.
    double m_low = 0;
    double m_high = 0;
    bool m_hasGlyphs = false;
    // User space back to the start's text space, worked out on the first glyph.
    QTransform m_toStart;
    bool m_hasToStart = false;
};

#pragma once
#include <QRectF>
#include <QTransform>

// One keyword match on a page: a rectangle in the text space where the match began, and the transform that
// places that text space on the page's user space (PDF units, bottom-left origin).
class QVPDFSelection {
public:
    QVPDFSelection() = default;
    QVPDFSelection(const QRectF& rect, const QTransform& transform) : m_rect(rect), m_transform(transform) {}

    QRectF rect() const { return m_rect; }
    QTransform transform() const { return m_transform; }

private:
    QRectF m_rect;
    QTransform m_transform;
};

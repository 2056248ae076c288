#pragma once

#include "QVPDFKit/QVPDFSelection.h"

#include <QColor>
#include <QGraphicsItem>
#include <QList>
#include <QRectF>
#include <QTransform>

#include <optional>

// The keyword matches of one page, painted over the page in its render view: a transparent layer between the tiles
// and the drawing layer, child of the zoom item, so that it zooms and moves with the page. It places the matches
// with the same drawing transform as the page bitmap, so a mark lies exactly on its word at any zoom, alignment or
// page rotation.
//
// The matches come from the document's selection manager (main thread); the render view tells the layer when the
// manager changed for its page.
class QVPDFSearchLayer : public QGraphicsItem {
public:
    // Yellow, multiplied onto the page at 60 %: white paper turns light yellow and the ink of the word stays dark.
    // Marks belong to the page's content, so they keep this colour whatever the app's theme.
    static QColor highlightColor() { return QColor(255, 255, 0); }
    static constexpr qreal kHighlightAlpha = 0.6;

    // Page 0 (none) and centred alignment until told otherwise; `frame` is the layer's place in its parent.
    explicit QVPDFSearchLayer(int pageNumber = 0, const QRectF& frame = {}, QGraphicsItem* parent = nullptr);

    int pageNumber() const { return m_pageNumber; }
    // Takes the new page's matches at once, so a render view moved to another page never shows the old one's.
    void changePageNumber(int pageNumber);
    int pdfOrientation() const { return m_pdfOrientation; }
    void changePDFOrientation(int alignment);
    // Same as refreshSelections: the render view calls it whenever it redraws.
    void commitStateForRendering() { refreshSelections(); }
    // Takes the page's list from the document's selection manager (none when it has none) and redraws.
    void refreshSelections();

    const QList<QVPDFSelection>& selectionsArray() const { return m_selections; }
    void setSelectionsArray(const QList<QVPDFSelection>& selections);
    // Forgets the matches and redraws empty.
    void clearContents() { setSelectionsArray({}); }

    // Position in the parent and size; the matches are laid out anew for the size.
    void setFrame(const QRectF& frame);
    QSizeF layerSize() const { return m_size; }

    // Where a selection lies in this layer's coordinates (y down): the rectangle around its marks (one per line).
    QRectF markRect(const QVPDFSelection& selection) const;
    // Page user space to layer coordinates: the drawing transform into the layer's bounds, then the flip to a top-left
    // origin. None when the page does not exist.
    std::optional<QTransform> pageToLayer() const;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    int m_pageNumber;
    int m_pdfOrientation = 2;
    QSizeF m_size;
    QList<QVPDFSelection> m_selections;
};

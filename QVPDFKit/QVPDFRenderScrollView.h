#pragma once

#include "QVPDFKit/QVPDFDrawingLayer.h"
#include "QVPDFKit/QVPDFSearchLayer.h"
#include "platform/core/Clock.h"
#include "platform/core/Dispatch.h"

#include <QGraphicsView>

#include <functional>

class QGraphicsProxyWidget;
class QGraphicsRectItem;
class QVPDFImageView;
class QVPDFSlideshow;
class QVPDFTiledLayer;

// The zoomable view of one page slot. Everything that belongs to the page lives in one scene under a zoom item,
// bottom to top: the page bitmap, the tiles, the search highlights, the views of the page's interactive
// annotations (links and the like, in a layer of their own made when the first one attaches); zooming scales the view's
// transform, so every layer moves and scales together. The bitmap serves zoom 1; the tiles show only while zoomed in.
// Beneath it all lies the white page, the paper that the bitmap and the tiles leave transparent.
class QVPDFRenderScrollView : public QGraphicsView {
    Q_OBJECT

public:
    static constexpr qreal kMinimumZoomScale = 1.0;
    static constexpr qreal kMaximumZoomScale = 5.0;

    // initWithPageNumber:frame:. Builds the stack; nothing is rendered until the first commit.
    QVPDFRenderScrollView(int pageNumber, const QRect& frame, QWidget* parent = nullptr,
                          dispatch::Clock& clock = dispatch::Clock::system());
    ~QVPDFRenderScrollView() override;

    // Moves every layer to page `pageNumber`, back at zoom 1 with the tiles hidden. The same page does nothing.
    void changePageNumber(int pageNumber);
    void changePDFOrientation(int alignment);
    // Tiles and highlights redraw, the bitmap renders anew; `completion` runs on the main queue once the new
    // bitmap is shown.
    void commitStateForRenderingWithCompletionBlock(std::function<void()> completion);
    // The slot takes `size`, keeping its origin, back at zoom 1 with the tiles hidden.
    void resizePage(const QSize& size);
    // Called by the image view after each bitmap: the annotation manager finds the page's annotations (once per
    // page, the file read off the main thread) and their views are attached over the page, the smallest area on
    // top (or by the slideshows' own order). annotationsRequested is emitted first.
    void addAnnotations();
    // Replaces the page's drawing layer with a new one for `pageNumber`, over the page's fitted rectangle; none
    // while no factory is installed or the page does not exist. Called on every page change.
    void addRedliningPageWithPageNumber(int pageNumber);
    QVPDFDrawingLayer* redliningPage() const { return m_redliningPage; }
    // The drawing library installs its layer maker here; render views made before keep their layer until their
    // next page change.
    static void setDrawingLayerFactory(QVPDFDrawingLayer::Factory factory);

    // Maximum zoom 5 when enabled, otherwise the minimum (no zoom).
    void setZoomEnabled(bool enabled);
    // Whether drags pan a zoomed page and may page the strip around this view; off while a drag belongs to the
    // drawings on the page.
    void setScrollEnabled(bool enabled);
    bool isScrollEnabled() const { return m_scrollEnabled; }
    // Holds the zoom where it is, neither in nor out, while gestures on the page belong to the drawings: a page
    // zoomed in for drawing stays zoomed in. Unlocking gives the range back.
    void setZoomLocked(bool locked) { m_zoomLocked = locked; }
    bool isZoomLocked() const { return m_zoomLocked; }
    void showTiledLayer();
    void hideTiledLayer();
    bool isTiledLayerShown() const;

    // Rotation steps, called by the paging controller around an interface rotation.
    void willRotateToInterfaceOrientation(qint64 orientation, double duration);
    void willAnimateRotationToInterfaceOrientation(qint64 orientation, double duration);
    void didRotateFromInterfaceOrientation(qint64 fromOrientation);

    int pageNumber() const { return m_pageNumber; }
    // Sets the field only.
    void setPageNumber(int pageNumber) { m_pageNumber = pageNumber; }
    int pdfOrientation() const { return m_pdfOrientation; }

    qreal zoomScale() const { return m_zoomScale; }
    // A finished zoom: clamped to the range; the tiles show above 1 and hide at 1.
    void setZoomScale(qreal scale);
    qreal minimumZoomScale() const { return m_minimumZoomScale; }
    qreal maximumZoomScale() const { return m_maximumZoomScale; }
    void setMinimumZoomScale(qreal scale);
    void setMaximumZoomScale(qreal scale);
    // The zoomed content's size: the slot's size times the zoom.
    QSizeF contentSize() const;
    // Whether the paging strip around this view may scroll: only while not zoomed in.
    bool isPagingScrollEnabled() const { return m_scrollEnabled && m_zoomScale <= 1.0; }

    // Forwarded to the page bitmap's render queue.
    void setRenderPriority(dispatch::Priority priority);

    // "PDFRenderView: {", "page: N, ", "frame: {{x, y}, {w, h}}, ", "}", all but the last ending in a carriage
    // return.
    QString debugDescription() const;

    QVPDFImageView* imageView() const { return m_pdfContentImageView; }
    QVPDFTiledLayer* tiledLayer() const { return m_tiledLayer; }
    QVPDFSearchLayer* searchLayer() const { return m_searchLayer; }
    QGraphicsItem* zoomView() const;
    // The parent of the annotation views; none until the first one attached.
    QGraphicsItem* annotationLayer() const;
    // Where the white page lies in the scene; empty while the slot has no page.
    QRectF pageBackgroundRect() const;

Q_SIGNALS:
    void zoomScaleChanged(qreal scale);
    void annotationsRequested(int pageNumber);

protected:
    void wheelEvent(QWheelEvent* event) override;
    // Tab and Backtab stop at the page's focusable items (its slideshows), in reading order, before the keys leave the
    // page: the scene's own tab chain knows only embedded widgets.
    bool focusNextPrevChild(bool next) override;

private:
    void layOut(const QSizeF& size);
    // The topmost slideshow under `point` (viewport coordinates), if any.
    QVPDFSlideshow* slideshowAt(QPoint point) const;
    // Attaches the views of this page's annotations; called once the manager has found them.
    void attachAnnotations();
    // Takes every annotation view off this page, so that neither a page change nor the scene's end takes them
    // along (they belong to their annotations).
    void removeAnnotationViews();
    void updatePageBackground();
    void updateDragMode();
    // The selection events: the search layer follows the document's matches for this view's page.
    void observeSelectionEvents();
    // setZoomScale without the lock: page changes, resizes and new ranges set the zoom whatever the drawings hold.
    void applyZoomScale(qreal scale);
    // The page's fitted rectangle in the zoom item; empty while the slot has no page.
    QRectF drawingLayerFrame() const;

    QGraphicsScene* m_scene;
    QGraphicsRectItem* m_zoomView;
    QGraphicsRectItem* m_pageBackground;
    QVPDFImageView* m_pdfContentImageView;
    QGraphicsProxyWidget* m_imageProxy;
    QVPDFTiledLayer* m_tiledLayer;
    QVPDFSearchLayer* m_searchLayer;
    QGraphicsRectItem* m_annotationLayer = nullptr;
    QVPDFDrawingLayer* m_redliningPage = nullptr;
    bool m_scrollEnabled = true;
    bool m_zoomLocked = false;
    int m_pageNumber = 0;
    int m_pdfOrientation = 0;
    qreal m_zoomScale = 1.0;
    qreal m_minimumZoomScale = kMinimumZoomScale;
    qreal m_maximumZoomScale = kMaximumZoomScale;
};

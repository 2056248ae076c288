#include "QVPDFKit/QVPDFRenderScrollView.h"

#include "QVPDFKit/PageRenderer.h"
#include "QVPDFKit/QVPDFAnnotation.h"
#include "QVPDFKit/QVPDFAnnotationManager.h"
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFImageView.h"
#include "QVPDFKit/QVPDFSelectionManager.h"
#include "QVPDFKit/QVPDFSlideAnnotation.h"
#include "QVPDFKit/QVPDFTiledLayer.h"
#include "platform/core/NotificationCenter.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QPointer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Below the zoom item and everything on it.
constexpr qreal kPageBackgroundZ = -1;
constexpr qreal kImageZ = 0;
constexpr qreal kTilesZ = 1;
constexpr qreal kSearchZ = 2;
// The drawing layer sits between the highlights and the interactive areas.
constexpr qreal kDrawingLayerZ = 3;
constexpr qreal kAnnotationsZ = 4;
// One notch of a mouse wheel with the zoom modifier.
constexpr qreal kWheelZoomStep = 1.25;

QVPDFDrawingLayer::Factory& drawingLayerFactory() {
    static QVPDFDrawingLayer::Factory factory;
    return factory;
}

QGraphicsRectItem* emptyLayer(QGraphicsItem* parent) {
    auto* item = new QGraphicsRectItem(parent);
    item->setPen(Qt::NoPen);
    item->setBrush(Qt::NoBrush);
    return item;
}

}  // namespace

QVPDFRenderScrollView::QVPDFRenderScrollView(int pageNumber, const QRect& frame, QWidget* parent,
                                             dispatch::Clock& clock)
    : QGraphicsView(parent), m_scene(new QGraphicsScene(this)) {
    observeSelectionEvents();
    setGeometry(frame);
    setScene(m_scene);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTransformationAnchor(QGraphicsView::AnchorViewCenter);

    m_zoomView = emptyLayer(nullptr);
    m_scene->addItem(m_zoomView);

    m_pageBackground = new QGraphicsRectItem();
    m_pageBackground->setPen(Qt::NoPen);
    m_pageBackground->setBrush(Qt::white);
    m_pageBackground->setZValue(kPageBackgroundZ);
    m_pageBackground->hide();
    m_scene->addItem(m_pageBackground);

    // Beside the page the slot shows the window's colour, as a page slot always has.
    setBackgroundBrush(palette().color(QPalette::Window));

    m_pdfContentImageView = new QVPDFImageView(QRect(QPoint(0, 0), frame.size()), nullptr, clock);
    // The bitmap's paper is transparent and the white page lies beneath it: the embedded widget must not paint a
    // window background of its own over that.
    m_pdfContentImageView->setAttribute(Qt::WA_NoSystemBackground);
    m_pdfContentImageView->setRenderView(this);
    m_pdfContentImageView->changePDFOrientation(2);
    m_imageProxy = m_scene->addWidget(m_pdfContentImageView);
    m_imageProxy->setParentItem(m_zoomView);
    m_imageProxy->setZValue(kImageZ);

    m_tiledLayer = new QVPDFTiledLayer(m_pageNumber, QRectF(QPointF(0, 0), QSizeF(frame.size())), m_zoomView);
    m_tiledLayer->setZValue(kTilesZ);

    m_searchLayer = new QVPDFSearchLayer(m_pageNumber, QRectF(QPointF(0, 0), QSizeF(frame.size())), m_zoomView);
    m_searchLayer->setZValue(kSearchZ);

    layOut(QSizeF(frame.size()));
    changePDFOrientation(2);
    changePageNumber(pageNumber);
}

QVPDFRenderScrollView::~QVPDFRenderScrollView() {
    removeAnnotationViews();
    delete m_redliningPage;
    m_redliningPage = nullptr;
}

void QVPDFRenderScrollView::setDrawingLayerFactory(QVPDFDrawingLayer::Factory factory) {
    drawingLayerFactory() = std::move(factory);
}

QRectF QVPDFRenderScrollView::drawingLayerFrame() const {
    const QVPDFPageRef page = QVPDFDocument::getInstance().getPage(m_pageNumber);
    if (!page) {
        return {};
    }
    // The same rectangle the bitmap is drawn into, so that drawings lie exactly on the page.
    return PageRenderer::pageFrame(*page, m_zoomView->rect(), m_pdfOrientation);
}

void QVPDFRenderScrollView::addRedliningPageWithPageNumber(int pageNumber) {
    delete m_redliningPage;
    m_redliningPage = nullptr;
    const QRectF frame = drawingLayerFrame();
    if (!drawingLayerFactory() || frame.isEmpty()) {
        return;
    }
    m_redliningPage = drawingLayerFactory()(pageNumber, frame);
    if (m_redliningPage) {
        m_redliningPage->setParentItem(m_zoomView);
        m_redliningPage->setZValue(kDrawingLayerZ);
    }
}

QGraphicsItem* QVPDFRenderScrollView::zoomView() const {
    return m_zoomView;
}

QGraphicsItem* QVPDFRenderScrollView::annotationLayer() const {
    return m_annotationLayer;
}

void QVPDFRenderScrollView::layOut(const QSizeF& size) {
    const QRectF bounds(QPointF(0, 0), size);
    m_scene->setSceneRect(bounds);
    m_zoomView->setRect(bounds);
    m_imageProxy->setGeometry(bounds);
    m_tiledLayer->setFrame(bounds);
    m_searchLayer->setFrame(bounds);
    updatePageBackground();
}

void QVPDFRenderScrollView::updatePageBackground() {
    const QVPDFPageRef page = QVPDFDocument::getInstance().getPage(m_pageNumber);
    if (!page) {
        m_pageBackground->hide();
        return;
    }
    // On the bitmap's own pixel edges, so that no white seam shows beside the page.
    const qreal ratio = m_pdfContentImageView->devicePixelRatioF();
    const QRect pixels =
        PageRenderer::pixelRect(PageRenderer::pageFrame(*page, m_zoomView->rect(), m_pdfOrientation), ratio);
    m_pageBackground->setRect(
        QRectF(pixels.x() / ratio, pixels.y() / ratio, pixels.width() / ratio, pixels.height() / ratio));
    m_pageBackground->show();
}

QRectF QVPDFRenderScrollView::pageBackgroundRect() const {
    return m_pageBackground->isVisible() ? m_pageBackground->rect() : QRectF();
}

void QVPDFRenderScrollView::changePageNumber(int pageNumber) {
    if (pageNumber == m_pageNumber) {
        return;
    }
    removeAnnotationViews();
    m_pageNumber = pageNumber;
    applyZoomScale(1.0);
    hideTiledLayer();
    m_tiledLayer->changePageNumber(pageNumber);
    m_pdfContentImageView->changePageNumber(pageNumber);
    m_pdfContentImageView->setRenderView(this);
    m_searchLayer->changePageNumber(pageNumber);
    updatePageBackground();
    addRedliningPageWithPageNumber(pageNumber);
}

void QVPDFRenderScrollView::changePDFOrientation(int alignment) {
    if (alignment == m_pdfOrientation) {
        return;
    }
    removeAnnotationViews();
    m_pdfOrientation = alignment;
    m_tiledLayer->changePDFOrientation(alignment);
    m_pdfContentImageView->changePDFOrientation(alignment);
    m_searchLayer->changePDFOrientation(alignment);
    updatePageBackground();
    // The page keeps its size and only moves within the slot; the drawings on it move along.
    const QRectF frame = drawingLayerFrame();
    if (m_redliningPage && !frame.isEmpty()) {
        m_redliningPage->setPos(frame.topLeft());
    }
    // The views come back with the next bitmap.
    QVPDFDocument::getInstance().annotationManager().parseRenderView(this);
}

void QVPDFRenderScrollView::commitStateForRenderingWithCompletionBlock(std::function<void()> completion) {
    m_tiledLayer->commitStateForRendering();
    m_searchLayer->commitStateForRendering();
    // The document may have been opened or changed since the page was set.
    updatePageBackground();
    m_pdfContentImageView->commitStateForRenderingWithFinishBlock([completion = std::move(completion)] {
        if (completion) {
            dispatch::mainQueue().async(completion);
        }
    });
}

void QVPDFRenderScrollView::resizePage(const QSize& size) {
    applyZoomScale(1.0);
    resize(size);
    layOut(QSizeF(size));
    hideTiledLayer();
}

void QVPDFRenderScrollView::addAnnotations() {
    Q_EMIT annotationsRequested(m_pageNumber);
    const QPointer<QVPDFRenderScrollView> self(this);
    const int page = m_pageNumber;
    QVPDFDocument::getInstance().annotationManager().parseRenderView(this, [self, page] {
        // The view may have moved on while the file was read; the next bitmap brings the new page's views.
        if (self && self->m_pageNumber == page) {
            self->attachAnnotations();
        }
    });
}

void QVPDFRenderScrollView::attachAnnotations() {
    const QList<QVPDFAnnotation*> annotations =
        QVPDFDocument::getInstance().annotationManager().getPDFAnnotationForPage(m_pageNumber);
    if (annotations.isEmpty()) {
        return;
    }
    if (!m_annotationLayer) {
        m_annotationLayer = emptyLayer(m_zoomView);
        m_annotationLayer->setFlag(QGraphicsItem::ItemHasNoContents);
        m_annotationLayer->setZValue(kAnnotationsZ);
    }
    m_annotationLayer->setRect(m_zoomView->rect());
    // Placed again here: the views may have been found while this render view showed another size. The placement is
    // worked out once for the page, and the stacking is settled before the views join the scene, so that each of them
    // enters it once, already where and how high it belongs.
    const QVPDFAnnotationPlacement placement = QVPDFAnnotationPlacement::forRenderView(this);
    QList<QVPDFAnnotation*> slideshows;
    bool slideshowOrder = false;
    for (QVPDFAnnotation* annotation : annotations) {
        if (const std::optional<int> zIndex = annotation->zIndex()) {
            slideshows.append(annotation);
            slideshowOrder = slideshowOrder || *zIndex != -1;
        }
        annotation->setRenderView(this);
        annotation->placeView(placement);
    }
    // Later siblings draw above earlier ones at equal z, so the stacking is given by z alone.
    if (slideshowOrder) {
        std::stable_sort(slideshows.begin(), slideshows.end(),
                         [](QVPDFAnnotation* a, QVPDFAnnotation* b) { return *a->zIndex() < *b->zIndex(); });
        qreal z = 1;
        for (QVPDFAnnotation* annotation : slideshows) {
            if (QVPDFAnnotationView* view = annotation->viewForAnnotation()) {
                view->setZValue(z++);
            }
        }
    } else {
        // The smallest area on top: by area, largest first.
        std::vector<std::pair<double, QVPDFAnnotationView*>> byArea;
        byArea.reserve(static_cast<std::size_t>(annotations.size()));
        for (QVPDFAnnotation* annotation : annotations) {
            QVPDFAnnotationView* view = annotation->viewForAnnotation();
            byArea.emplace_back(view ? view->frame().width() * view->frame().height() : 0.0, view);
        }
        std::stable_sort(byArea.begin(), byArea.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        qreal z = 0;
        for (const auto& [area, view] : byArea) {
            if (view) {
                view->setZValue(z++);
            }
        }
    }
    for (QVPDFAnnotation* annotation : annotations) {
        QVPDFAnnotationView* view = annotation->viewForAnnotation();
        if (view && view->parentItem() != m_annotationLayer) {
            view->removeFromSuperview();
            view->setParentItem(m_annotationLayer);
        }
    }
}

void QVPDFRenderScrollView::removeAnnotationViews() {
    if (!m_annotationLayer) {
        return;
    }
    for (QGraphicsItem* child : m_annotationLayer->childItems()) {
        if (auto* view = dynamic_cast<QVPDFAnnotationView*>(child)) {
            view->removeFromSuperview();
        }
    }
}

void QVPDFRenderScrollView::observeSelectionEvents() {
    // The selection manager changes and posts on the main thread only, so these run there and may read this view.
    auto& center = core::NotificationCenter::defaultCenter();
    center.addObserver(this, QString::fromLatin1(QVPDFSelectionManager::kAddSelectionsForPageEvent),
                       [this](const core::Notification& note) {
                           if (note.object.toInt() != m_pageNumber) {
                               return;
                           }
                           // After the poster is done: a search may replace several pages' lists in one go.
                           const QPointer<QVPDFRenderScrollView> self(this);
                           dispatch::mainQueue().async([self] {
                               if (self) {
                                   self->m_searchLayer->refreshSelections();
                               }
                           });
                       });
    center.addObserver(this, QString::fromLatin1(QVPDFSelectionManager::kRemoveSelectionsForPageEvent),
                       [this](const core::Notification& note) {
                           if (note.object.toInt() == m_pageNumber) {
                               m_searchLayer->clearContents();
                           }
                       });
    center.addObserver(this, QString::fromLatin1(QVPDFSelectionManager::kRemoveAllSelectionsEvent),
                       [this](const core::Notification&) { m_searchLayer->clearContents(); });
}

void QVPDFRenderScrollView::setZoomEnabled(bool enabled) {
    setMaximumZoomScale(enabled ? kMaximumZoomScale : m_minimumZoomScale);
}

void QVPDFRenderScrollView::setScrollEnabled(bool enabled) {
    m_scrollEnabled = enabled;
    updateDragMode();
}

void QVPDFRenderScrollView::updateDragMode() {
    // Dragging pans the zoomed page; at zoom 1 presses belong to what lies on the page.
    setDragMode(m_scrollEnabled && m_zoomScale > 1.0 ? QGraphicsView::ScrollHandDrag : QGraphicsView::NoDrag);
}

void QVPDFRenderScrollView::showTiledLayer() {
    m_tiledLayer->setVisible(true);
}

void QVPDFRenderScrollView::hideTiledLayer() {
    m_tiledLayer->setVisible(false);
}

bool QVPDFRenderScrollView::isTiledLayerShown() const {
    return m_tiledLayer->isVisible();
}

void QVPDFRenderScrollView::willRotateToInterfaceOrientation(qint64 orientation, double duration) {
    QVPDFDocument::getInstance().annotationManager().willRotateToInterfaceOrientation(orientation, duration, this);
    if (m_redliningPage) {
        m_redliningPage->pageWillRotateToInterfaceOrientation(orientation);
    }
    // Highlights laid out for the old frame would show misplaced during the turn.
    m_searchLayer->update();
}

void QVPDFRenderScrollView::willAnimateRotationToInterfaceOrientation(qint64 orientation, double duration) {
    QVPDFDocument::getInstance().annotationManager().willAnimateRotationToInterfaceOrientation(orientation, duration,
                                                                                               this);
}

void QVPDFRenderScrollView::didRotateFromInterfaceOrientation(qint64 fromOrientation) {
    QVPDFDocument::getInstance().annotationManager().didRotateFromInterfaceOrientation(fromOrientation, this);
    const QRectF frame = drawingLayerFrame();
    if (m_redliningPage && !frame.isEmpty()) {
        m_redliningPage->pageWasRotated(frame);
    }
    m_searchLayer->update();
}

void QVPDFRenderScrollView::setZoomScale(qreal scale) {
    applyZoomScale(m_zoomLocked ? m_zoomScale : scale);
}

void QVPDFRenderScrollView::applyZoomScale(qreal scale) {
    const qreal clamped = std::clamp(scale, m_minimumZoomScale, std::max(m_minimumZoomScale, m_maximumZoomScale));
    if (clamped != m_zoomScale) {
        m_zoomScale = clamped;
        setTransform(QTransform::fromScale(clamped, clamped));
        updateDragMode();
        Q_EMIT zoomScaleChanged(clamped);
    }
    if (m_zoomScale > 1.0) {
        showTiledLayer();
    } else {
        hideTiledLayer();
    }
}

void QVPDFRenderScrollView::setMinimumZoomScale(qreal scale) {
    m_minimumZoomScale = scale;
    if (m_zoomScale < scale) {
        applyZoomScale(scale);
    }
}

void QVPDFRenderScrollView::setMaximumZoomScale(qreal scale) {
    m_maximumZoomScale = scale;
    if (m_zoomScale > scale) {
        applyZoomScale(scale);
    }
}

QSizeF QVPDFRenderScrollView::contentSize() const {
    return QSizeF(m_zoomView->rect().size()) * m_zoomScale;
}

void QVPDFRenderScrollView::setRenderPriority(dispatch::Priority priority) {
    m_pdfContentImageView->setRenderPriority(priority);
}

QString QVPDFRenderScrollView::debugDescription() const {
    const QRectF frame(m_zoomView->rect().topLeft() * m_zoomScale, contentSize());
    const QString rect = QStringLiteral("{{%1, %2}, {%3, %4}}")
                             .arg(QString::number(frame.x()), QString::number(frame.y()),
                                  QString::number(frame.width()), QString::number(frame.height()));
    return QStringLiteral("PDFRenderView: {\r") + QStringLiteral("page: %1, \r").arg(m_pageNumber) +
           QStringLiteral("frame: ") + rect + QStringLiteral(", \r") + QStringLiteral("}");
}

QVPDFSlideshow* QVPDFRenderScrollView::slideshowAt(QPoint point) const {
    // The items there from the top: a layer over the page that lets the pointer through (the drawings) comes first,
    // then a slideshow's image, or the slideshow itself.
    for (QGraphicsItem* item : items(point)) {
        for (QGraphicsItem* up = item; up; up = up->parentItem()) {
            if (auto* slideshow = dynamic_cast<QVPDFSlideshow*>(up)) {
                return slideshow;
            }
        }
    }
    return nullptr;
}

bool QVPDFRenderScrollView::focusNextPrevChild(bool next) {
    QList<QGraphicsItem*> stops;
    for (QGraphicsItem* item : m_scene->items()) {
        if ((item->flags() & QGraphicsItem::ItemIsFocusable) && item->isVisible() && item->isEnabled() &&
            !item->isWidget()) {
            stops.append(item);
        }
    }
    // Reading order: top to bottom, then left to right.
    std::sort(stops.begin(), stops.end(), [](const QGraphicsItem* a, const QGraphicsItem* b) {
        const QPointF pa = a->sceneBoundingRect().topLeft();
        const QPointF pb = b->sceneBoundingRect().topLeft();
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    if (hasFocus() && !stops.isEmpty()) {
        const qsizetype at = stops.indexOf(m_scene->focusItem());
        const qsizetype following = at < 0 ? (next ? 0 : stops.size() - 1) : at + (next ? 1 : -1);
        if (following >= 0 && following < stops.size()) {
            m_scene->setFocusItem(stops.at(following), next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
        m_scene->setFocusItem(nullptr);
    }
    return QGraphicsView::focusNextPrevChild(next);
}

void QVPDFRenderScrollView::wheelEvent(QWheelEvent* event) {
    // The drawings come first: a turn over what they hold may be theirs (even while the page itself is held).
    if (m_redliningPage) {
        const QPointF inScene = viewportTransform().inverted().map(event->position());
        if (m_redliningPage->wheelTurned(m_redliningPage->mapFromScene(inScene), *event)) {
            event->accept();
            return;
        }
    }
    if (!m_scrollEnabled) {
        // Neither this page nor the strip around it moves while a drag belongs to the drawings.
        event->accept();
        return;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        const qreal notches = event->angleDelta().y() / 120.0;
        const ViewportAnchor anchor = transformationAnchor();
        setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
        setZoomScale(m_zoomScale * std::pow(kWheelZoomStep, notches));
        setTransformationAnchor(anchor);
        event->accept();
        return;
    }
    // A sideways turn over a slideshow moves its images, as a swipe over it does; the pages stay.
    if (QVPDFSlideshow* slideshow = slideshowAt(event->position().toPoint());
        slideshow && slideshow->wheelTurned(event->angleDelta())) {
        event->accept();
        return;
    }
    // At zoom 1 the wheel belongs to the paging strip around this view.
    if (isPagingScrollEnabled()) {
        event->ignore();
        return;
    }
    QGraphicsView::wheelEvent(event);
}

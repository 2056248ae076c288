/*
 * Supplies the graphics items that put an annotation's interactive area over a PDF page, and the
 * annotation base class that owns them. An annotation owns one QVPDFAnnotationView, which points
 * back to it and forwards parent changes to it. A QVPDFAnnotationButton inside that view follows
 * the view's size through boundsChanged and emits touchUpInside for a tap. Placement maps the
 * annotation's page-space rectangle through the page's drawing transform, worked out once per
 * page, and flips it to a top-left origin. Appear and rotation hooks re-place the view and add or
 * hide the mark image, and a mutex-guarded registry maps class names to factories for annotation
 * and finder kinds.
 */
#include "QVPDFKit/QVPDFAnnotation.h"

#include "QVPDFKit/QVPDFAnnotationManager.h"
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFRenderScrollView.h"
#include "QVPDFKit/QVPDFTransform.h"
#include "platform/log/Log.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

// --- QVPDFAnnotationView

QVPDFAnnotationView::QVPDFAnnotationView(const QRectF& frame, QGraphicsItem* parent) : QGraphicsObject(parent) {
    // With no contents, Qt never calls paint; only the children the kind adds are drawn.
    setFlag(QGraphicsItem::ItemHasNoContents);
    setFrame(frame);
}

QVPDFAnnotationView::~QVPDFAnnotationView() = default;

void QVPDFAnnotationView::setFrame(const QRectF& frame) {
    // Only a size change alters the bounding rect, so a pure move skips prepareGeometryChange and
    // emits nothing.
    const bool resized = frame.size() != m_size;
    if (resized) {
        // Must come before m_size changes, so the scene can drop the old bounding rect from its
        // index.
        prepareGeometryChange();
        m_size = frame.size();
    }
    setPos(frame.topLeft());
    if (resized) {
        // Emitted after the move, so listeners such as the button see the final geometry.
        Q_EMIT boundsChanged(bounds());
    }
}

void QVPDFAnnotationView::removeFromSuperview() {
    if (parentItem()) {
        // Unparenting alone would leave the item in the scene as a top-level item, hence the scene
        // removal that follows.
        setParentItem(nullptr);
    }
    if (scene()) {
        scene()->removeItem(this);
    }
}

QRectF QVPDFAnnotationView::boundingRect() const {
    return bounds();
}

void QVPDFAnnotationView::paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) {}

QVariant QVPDFAnnotationView::itemChange(GraphicsItemChange change, const QVariant& value) {
    // ItemParentChange arrives before the change, with the new parent (or none) in value;
    // m_annotation is a guarded pointer and may already be null.
    if (change == QGraphicsItem::ItemParentChange && m_annotation) {
        m_annotation->willMoveToSuperview(value.value<QGraphicsItem*>());
    }
    return QGraphicsObject::itemChange(change, value);
}

// --- QVPDFAnnotationButton

QVPDFAnnotationButton::QVPDFAnnotationButton(QVPDFAnnotationView* view)
    : QGraphicsObject(view), m_view(view), m_rect(view->bounds()) {
    setFlag(QGraphicsItem::ItemHasNoContents);
    setAcceptedMouseButtons(Qt::LeftButton);
    // Keeps m_rect equal to the view's bounds, so the press area always fills the view.
    connect(view, &QVPDFAnnotationView::boundsChanged, this, &QVPDFAnnotationButton::setRect);
}

void QVPDFAnnotationButton::paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) {}

void QVPDFAnnotationButton::setRect(const QRectF& rect) {
    prepareGeometryChange();
    m_rect = rect;
}

void QVPDFAnnotationButton::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    if (!m_view->isUserInteractionEnabled()) {
        // An ignored press goes on to the items beneath; accepting it is what delivers the later
        // move and release events here.
        event->ignore();
        return;
    }
    m_pressScreenPos = event->screenPos();
    m_movedAway = false;
    event->accept();
}

bool QVPDFAnnotationButton::movedTooFar(QGraphicsSceneMouseEvent* event) const {
    // Measured on the screen: the page moves along with a swiping finger, so in the page the finger stays put.
    const QPoint moved = event->screenPos() - m_pressScreenPos;
    // Each axis is checked on its own against kTapSlop (8): a move of (5, 9) is too far, while (8,
    // 8) is still a tap.
    return std::abs(moved.x()) > kTapSlop || std::abs(moved.y()) > kTapSlop;
}

void QVPDFAnnotationButton::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
    // Sticky: a finger that strays and comes back still does not count as a tap.
    m_movedAway = m_movedAway || movedTooFar(event);
}

void QVPDFAnnotationButton::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    // All four checks must hold: interaction still on, never strayed, not strayed at release, and
    // released inside the rect in item coordinates.
    if (m_view->isUserInteractionEnabled() && !m_movedAway && !movedTooFar(event) && m_rect.contains(event->pos())) {
        Q_EMIT touchUpInside();
    }
}

// --- QVPDFAnnotation

namespace {

constexpr qreal kMarkImageOpacity = 0.6f;

QVPDFAnnotationManager& manager() {
    // Every annotation uses the annotation manager of the single document instance.
    return QVPDFDocument::getInstance().annotationManager();
}

}  // namespace

QVPDFAnnotation::QVPDFAnnotation() {
    auto* view = new QVPDFAnnotationView();
    // m_annotationView is still null here, so setAnnotationView deletes nothing and only links the
    // new view back.
    setAnnotationView(view);
}

QVPDFAnnotation::~QVPDFAnnotation() {
    // A view still in a scene leaves it as it goes.
    delete m_annotationView.data();
}

void QVPDFAnnotation::setAnnotationView(QVPDFAnnotationView* view) {
    // Returning on the same view keeps the code below from deleting the view it is about to keep.
    if (m_annotationView == view) {
        return;
    }
    // The old view takes its child items with it, the mark image included, which is why
    // m_markImageView is cleared next.
    delete m_annotationView.data();
    m_annotationView = view;
    m_markImageView = nullptr;
    if (view) {
        view->setAnnotation(this);
    }
}

QVPDFRenderScrollView* QVPDFAnnotation::renderView() const {
    return m_renderView;
}

void QVPDFAnnotation::setRenderView(QVPDFRenderScrollView* renderView) {
    m_renderView = renderView;
}

void QVPDFAnnotation::setMarkImageView(QGraphicsPixmapItem* view) {
    m_markImageView = view;
}

void QVPDFAnnotation::annotationWillAppear(bool) {
    if (m_renderView) {
        placeView(m_renderView);
    }
}

void QVPDFAnnotation::annotationDidAppear(bool) {
    if (!m_renderView) {
        return;
    }
    // The mark goes in before placement, so it is a child of the view by the time the view takes
    // its frame.
    if (manager().showMarkImage()) {
        insertMarkImageView();
    }
    placeView(m_renderView);
}

void QVPDFAnnotation::annotationDidDisappear(bool) {
    if (manager().showMarkImage()) {
        removeMarkImageView();
    }
}

void QVPDFAnnotation::willMoveToSuperview(QGraphicsItem*) {}

void QVPDFAnnotation::willAnimateRotationToInterfaceOrientation(qint64, double, QVPDFRenderScrollView* renderView) {
    if (!renderView || !m_annotationView) {
        return;
    }
    const QVPDFPageRef page = QVPDFDocument::getInstance().getPage(renderView->pageNumber());
    if (!page) {
        return;
    }
    // The frame fills the render view's whole size from the origin, the same bounds that
    // QVPDFAnnotationPlacement::forRenderView uses.
    const QRectF frame = frameForPdfRect(*page, m_pdfRect, QRectF(QPointF(0, 0), QSizeF(renderView->size())),
                                         renderView->pdfOrientation());
    if (std::isnan(frame.x()) || std::isnan(frame.y()) || std::isnan(frame.width()) || std::isnan(frame.height())) {
        // A broken frame would show the area somewhere on the page; without it the area is simply gone.
        m_annotationView->removeFromSuperview();
        return;
    }
    m_annotationView->setFrame(frame);
}

void QVPDFAnnotation::willRotateToInterfaceOrientation(qint64, double, QVPDFRenderScrollView*) {}

void QVPDFAnnotation::didRotateFromInterfaceOrientation(qint64, QVPDFRenderScrollView*) {
    if (manager().showMarkImage()) {
        insertMarkImageView();
    }
}

QImage QVPDFAnnotation::markImageForAnnotation() {
    QVPDFAnnotationManager::registerResources();
    return QImage(QStringLiteral(":/QVPDFKitBundle/annoMark.svg"));
}

void QVPDFAnnotation::insertMarkImageView() {
    if (!m_annotationView) {
        return;
    }
    if (m_markImageView) {
        // Each insertion starts from a fresh mark, so repeated appear or rotate calls never stack
        // marks.
        delete m_markImageView;
        m_markImageView = nullptr;
    }
    auto* mark = new QGraphicsPixmapItem(QPixmap::fromImage(markImageForAnnotation()), m_annotationView);
    mark->setOpacity(kMarkImageOpacity);
    // Above every content item the kind put into the view.
    qreal top = 0;
    for (const QGraphicsItem* child : m_annotationView->childItems()) {
        if (child != mark) {
            // top starts at 0, so the mark's z is at least 1; with children at z 0 and 3 the mark
            // gets 4.
            top = std::max(top, child->zValue());
        }
    }
    mark->setZValue(top + 1);
    // The mark takes no presses, so a press on it reaches the button beneath.
    mark->setAcceptedMouseButtons(Qt::NoButton);
    m_markImageView = mark;
}

void QVPDFAnnotation::removeMarkImageView() {
    if (m_markImageView && m_markImageView->parentItem()) {
        // Hidden rather than unparented: an item without parent would stay in the scene on its own.
        m_markImageView->setVisible(false);
    }
}

void QVPDFAnnotation::createViewForAnnotation() {
    LOG_ERROR(
        QStringLiteral("%1 does not build its annotation view").arg(QString::fromLatin1(metaObject()->className())));
    // The class name is logged first, because the exception alone does not say which kind is
    // missing its override.
    throw std::logic_error("createViewForAnnotation must be implemented by the annotation kind");
}

void QVPDFAnnotation::loadClass() {
    // Registers the base under its own name; _loadClassForFramework in the manager checks this
    // name to tell whether the kinds were linked in.
    QVPDFAnnotationKinds::registerAnnotation<QVPDFAnnotation>(QStringLiteral("QVPDFAnnotation"));
}

QRectF QVPDFAnnotation::frameForPdfRect(const QVPDFPage& page, const QRectF& pdfRect, const QRectF& bounds,
                                        int pdfOrientation) {
    // Builds a one-off placement; when many views share a page, the QVPDFAnnotationPlacement
    // overload of placeView avoids recomputing the transform.
    return QVPDFAnnotationPlacement(page, bounds, pdfOrientation).frameFor(pdfRect);
}

bool QVPDFAnnotation::placeView(QVPDFRenderScrollView* renderView) {
    return placeView(QVPDFAnnotationPlacement::forRenderView(renderView));
}

bool QVPDFAnnotation::placeView(const QVPDFAnnotationPlacement& placement) {
    // An invalid placement (no render view or no page) leaves the view where it is and reports
    // false.
    if (!placement.isValid() || !m_annotationView) {
        return false;
    }
    m_annotationView->setFrame(placement.frameFor(m_pdfRect));
    return true;
}

// --- QVPDFAnnotationPlacement

QVPDFAnnotationPlacement::QVPDFAnnotationPlacement(const QVPDFPage& page, const QRectF& bounds, int pdfOrientation)
    : m_transform(QVPDFTransform::myPageGetDrawingTransform(page, kQVPDFCropBox, bounds, 0, true, pdfOrientation)),
      m_boundsHeight(bounds.height()),
      m_valid(true) {}

QVPDFAnnotationPlacement QVPDFAnnotationPlacement::forRenderView(const QVPDFRenderScrollView* renderView) {
    if (!renderView) {
        // A default placement is invalid, so placeView moves nothing.
        return {};
    }
    const QVPDFPageRef page = QVPDFDocument::getInstance().getPage(renderView->pageNumber());
    if (!page) {
        return {};
    }
    return {*page, QRectF(QPointF(0, 0), QSizeF(renderView->size())), renderView->pdfOrientation()};
}

QRectF QVPDFAnnotationPlacement::frameFor(const QRectF& pdfRect) const {
    // The smallest rectangle holding the four mapped corners, so that a reversed area comes out whole (mapRect keeps
    // a negative width as it is).
    const QPointF corners[] = {m_transform.map(pdfRect.topLeft()), m_transform.map(pdfRect.topRight()),
                               m_transform.map(pdfRect.bottomLeft()), m_transform.map(pdfRect.bottomRight())};
    double left = corners[0].x();
    double right = left;
    double bottom = corners[0].y();
    double top = bottom;
    for (const QPointF& corner : corners) {
        left = std::min(left, corner.x());
        right = std::max(right, corner.x());
        bottom = std::min(bottom, corner.y());
        top = std::max(top, corner.y());
    }
    // The rectangle is still in bottom-left-origin space here: bottom is the smaller y and top the
    // larger.
    const QRectF mapped(left, bottom, right - left, top - bottom);
    // Flips to a top-left origin: with an identity transform, a bounds height of 800 and pdfRect
    // (100, 200, 50, 30), the frame is (100, 570, 50, 30); pdfRect (150, 230, -50, -30) gives the
    // same corners and the same frame.
    return {mapped.x(), m_boundsHeight - (mapped.y() + mapped.height()), mapped.width(), mapped.height()};
}

// --- QVPDFAnnotationFinder

QVPDFAnnotationFinder::~QVPDFAnnotationFinder() = default;

void QVPDFAnnotationFinder::parse(QVPDFRenderScrollView*) {
    LOG_ERROR(QStringLiteral("An annotation finder does not implement parse"));
    throw std::logic_error("parse must be implemented by the finder kind");
}

void QVPDFAnnotationFinder::parseInBackground(QVPDFRenderScrollView* renderView, std::function<void()> done) {
    // The base has no background work: parse runs at once, and done runs before this returns.
    parse(renderView);
    if (done) {
        done();
    }
}

void QVPDFAnnotationFinder::loadClass() {
    QVPDFAnnotationKinds::registerFinder<QVPDFAnnotationFinder>(QStringLiteral("QVPDFAnnotationFinder"));
}

QString QVPDFSlideshowOffPath::getOfflinePath(const QString&) {
    // An empty string means no local copy, so the address is used as it is.
    return {};
}

QString QVPDFVideoOffPath::getOfflinePath(const QString&) {
    return {};
}

// --- QVPDFAnnotationKinds

namespace {

struct KindRegistry {
    QMutex mutex;
    QHash<QString, QVPDFAnnotationKinds::AnnotationFactory> annotations;
    QHash<QString, QVPDFAnnotationKinds::FinderFactory> finders;
};

KindRegistry& registry() {
    // A function-local static is built on first use, so a kind can register from a static
    // initialiser without depending on the order in which translation units initialise.
    static KindRegistry instance;
    return instance;
}

}  // namespace

void QVPDFAnnotationKinds::registerAnnotation(const QString& className, AnnotationFactory factory) {
    QMutexLocker locker(&registry().mutex);
    // insert replaces any factory already registered under the same name, so the last registration
    // wins.
    registry().annotations.insert(className, std::move(factory));
}

void QVPDFAnnotationKinds::registerFinder(const QString& className, FinderFactory factory) {
    QMutexLocker locker(&registry().mutex);
    registry().finders.insert(className, std::move(factory));
}

bool QVPDFAnnotationKinds::hasAnnotation(const QString& className) {
    QMutexLocker locker(&registry().mutex);
    return registry().annotations.contains(className);
}

std::unique_ptr<QVPDFAnnotation> QVPDFAnnotationKinds::createAnnotation(const QString& className) {
    AnnotationFactory factory;
    {
        QMutexLocker locker(&registry().mutex);
        // The factory is copied out and called after the lock is released; a factory that touches
        // the registry would otherwise block on the non-recursive mutex.
        factory = registry().annotations.value(className);
    }
    return factory ? factory() : nullptr;
}

std::shared_ptr<QVPDFAnnotationFinder> QVPDFAnnotationKinds::createFinder(const QString& className) {
    FinderFactory factory;
    {
        QMutexLocker locker(&registry().mutex);
        factory = registry().finders.value(className);
    }
    return factory ? factory() : nullptr;
}

/*
 * One drawing layer per shown PDF page: it takes that page's drawing objects from the shared
 * store, hangs their items under itself, and turns viewport gestures and Ctrl+wheel turns into
 * drawing, selecting, moving, scaling and turning. The tool state decides whether a pan draws
 * (paint mode) or moves the selection, and whether the layer takes touches at all; the enable and
 * disable events switch this and lock or free the render view's scrolling and zoom. Every edit
 * marks the store as changed, and every edit except a cancelled stroke registers a way back with
 * the store's undo manager. install() sets the factory that makes these layers and the provider
 * through which the store finds a layer by page number. Image and text objects are wired to action
 * sheets, pickers and selection through weak pointers, so a pending sheet or picker never keeps a
 * removed object alive.
 */
#include "QVRedlining/QVRedliningPage.h"

#include "QVPDFKit/QVPDFRenderScrollView.h"
#include "QVRedlining/QVRedliningCircleObject.h"
#include "QVRedlining/QVRedliningImageObject.h"
#include "QVRedlining/QVRedliningLineObject.h"
#include "QVRedlining/QVRedliningRectObject.h"
#include "QVRedlining/QVRedliningStateManager.h"
#include "QVRedlining/QVRedliningTextObject.h"
#include "QVRedlining/RedliningLanguageSwitcher.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UndoManager.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/PinchGestureRecognizer.h"
#include "platform/ui/RotationGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"

#include <QFileDialog>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QImageReader>

#include <cmath>

namespace {

// Above the annotation views once the page has been drawn on, so that drawing is never taken by a link.
constexpr qreal kFrontZ = 5;

// Every layer now alive, in order of making: the constructor appends, the destructor removes, and
// pageForNumber searches it.
QList<QVRedliningPage*>& livePages() {
    static QList<QVRedliningPage*> pages;
    return pages;
}

// Set by setImagePicker; while empty, an image object's picker request falls back to
// pickImageFile.
QVRedliningPage::ImagePicker& customImagePicker() {
    static QVRedliningPage::ImagePicker picker;
    return picker;
}

// When empty, a camera request falls through to the same file dialog as the photo library.
QVRedliningPage::CameraPicker& cameraPicker() {
    static QVRedliningPage::CameraPicker picker;
    return picker;
}

// Called just before the file dialog opens; the camera picker path does not call it.
std::function<void()>& pickerWillCover() {
    static std::function<void()> willCover;
    return willCover;
}

// The move gesture's start and last point, shared by all pages: only one drag runs at a time.
QPointF s_moveStartPoint;
// The point of the previous pan step; each step moves the selection by the difference from it,
// then replaces it.
QPointF s_moveLastPoint;

// The process-wide drawing store, shared by all layers.
QVRedliningObjectManager& pageObjects() {
    return QVRedliningObjectManager::getInstance();
}

// The process-wide tool state: paint mode, current draw type and whether drawings take touches.
QVRedliningStateManager& pageToolState() {
    return QVRedliningStateManager::getInstance();
}

// A wheel notch scales the selection by a tenth or turns it by 15 degrees.
constexpr double kWheelScaleStep = 1.1;
// Example: two notches scale by 1.1^2 = 1.21, or turn by 30 degrees.
constexpr double kWheelTurnDegrees = 15.0;

// A pinch or turn that the system cancels (or that fails) ends like a lifted one: the object keeps where it got to,
// and its baseline goes back, or the next gesture would start from this one's last step and make the object jump.
bool isGestureOver(ui::GestureState state) {
    return state == ui::GestureState::Ended || state == ui::GestureState::Cancelled ||
           state == ui::GestureState::Failed;
}

// A file dialog stands in for the photo library, which a desktop does not have; the camera is the app's camera
// screen when the app gave one.
void pickImageFile(QVRedliningPage& page, int sourceType, const QRectF& /*rect*/,
                   std::function<void(const QImage&, int)> answer) {
    // The dialog's parent is the scene's first view, or null when the layer is in no scene or the
    // scene has no view.
    QWidget* parent = page.scene() && !page.scene()->views().isEmpty() ? page.scene()->views().first() : nullptr;
    // Only the camera source with an installed camera picker goes there; everything else gets the
    // file dialog.
    if (sourceType == QVRedliningImageObject::kSourceCamera && cameraPicker()) {
        cameraPicker()(parent, std::move(answer));
        return;
    }
    if (pickerWillCover()) {
        pickerWillCover()();
    }
    // Opened with open(), so the call returns at once; WA_DeleteOnClose frees the dialog when it
    // closes, and the lambdas, which have the dialog as context, go with it.
    auto* dialog = new QFileDialog(
        parent, RedliningLanguageSwitcher::get(QStringLiteral("PHOTO_LIBRARY"), QStringLiteral("Photo Library")));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(RedliningLanguageSwitcher::get(QStringLiteral("IMAGE_FILES"), QStringLiteral("Images")) +
                          QStringLiteral(" (*.png *.jpg *.jpeg *.bmp *.gif *.webp)"));
    // Shared by both lambdas so that closing the dialog after a selection does not answer a second
    // time with an empty image. A file the reader cannot decode also reaches the answer as an
    // empty image, which the image object treats as a cancel.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [answer, answered](const QString& file) {
        *answered = true;
        QImageReader reader(file);
        // The reader turns the photo upright itself, so it reaches the object as orientation "up".
        reader.setAutoTransform(true);
        answer(reader.read(), 0);
    });
    QObject::connect(dialog, &QFileDialog::finished, dialog, [answer, answered](int) {
        if (!*answered) {
            *answered = true;
            answer(QImage(), 0);
        }
    });
    dialog->open();
}

}  // namespace

// Clips the objects to the layer's shape and starts taking no mouse buttons until the tool state
// is read below. The page number is set afterwards by the factory.
QVRedliningPage::QVRedliningPage(const QRectF& frame, QGraphicsItem* parent) : QVPDFDrawingLayer(parent) {
    setFlag(QGraphicsItem::ItemClipsChildrenToShape);
    setAcceptedMouseButtons(Qt::NoButton);
    setFrame(frame);
    livePages().append(this);

    core::NotificationCenter& center = core::NotificationCenter::defaultCenter();
    center.addObserver(this, QString::fromLatin1(QVRedliningStateManager::kUserInteractionEnabledEvent),
                       [this](const core::Notification&) { userInteractionEventReceived(true); });
    center.addObserver(this, QString::fromLatin1(QVRedliningStateManager::kUserInteractionDisabledEvent),
                       [this](const core::Notification&) { userInteractionEventReceived(false); });
    // The page takes touches as the tool state says now; the render view is handed its gestures only by the
    // events, so a layer made while the viewer pages does not lock the viewer.
    m_userInteractionEnabled = pageToolState().getUserInteraction();
    setAcceptedMouseButtons(m_userInteractionEnabled ? Qt::LeftButton : Qt::NoButton);
}

// Observers go first, so no event can reach a layer being torn down; the recognisers go next,
// because their actions hold this.
QVRedliningPage::~QVRedliningPage() {
    core::NotificationCenter::defaultCenter().removeObservers(this);
    livePages().removeAll(this);
    detachRecognizers();
    // The objects own their items and texts and outlive this layer in the store; the layer's end must not take
    // them along.
    for (QGraphicsItem* child : childItems()) {
        // Unparenting alone would leave the item in the scene as a top-level item; removing it
        // from the scene takes it off screen.
        child->setParentItem(nullptr);
        if (QGraphicsScene* itemScene = child->scene()) {
            itemScene->removeItem(child);
        }
    }
}

// Must run before the render view makes its layers. The factory sets the page number before
// loading, because loadRedliningDataForPage picks the objects by m_pageNumber.
void QVRedliningPage::install() {
    QVPDFRenderScrollView::setDrawingLayerFactory([](int pageNumber, const QRectF& frame) -> QVPDFDrawingLayer* {
        auto* page = new QVRedliningPage(frame);
        page->setPageNumber(pageNumber);
        page->loadRedliningDataForPage();
        return page;
    });
    // The store asks this provider for the layer and frame of a page when an undone removal puts
    // an object back; a page not shown gives the empty PageLayer.
    pageObjects().setPageLayerProvider([](qint64 page) {
        QVRedliningPage* layer = pageForNumber(page);
        return layer ? QVRedliningObjectManager::PageLayer{layer, layer->frame()}
                     : QVRedliningObjectManager::PageLayer{};
    });
}

// A linear search; when two layers carry the same number, the one made first wins. Null when no
// layer shows the page.
QVRedliningPage* QVRedliningPage::pageForNumber(qint64 page) {
    for (QVRedliningPage* candidate : livePages()) {
        if (candidate->pageNumber() == page) {
            return candidate;
        }
    }
    return nullptr;
}

void QVRedliningPage::setImagePicker(ImagePicker picker) {
    customImagePicker() = std::move(picker);
}

void QVRedliningPage::setCameraPicker(CameraPicker picker) {
    cameraPicker() = std::move(picker);
}

void QVRedliningPage::setPickerWillCover(std::function<void()> willCover) {
    pickerWillCover() = std::move(willCover);
}

ui::TapGestureRecognizer* QVRedliningPage::selectionRecognizer() const {
    return _selectionRecognizer;
}
ui::PanGestureRecognizer* QVRedliningPage::panRecognizer() const {
    return _panRecognizer;
}
ui::RotationGestureRecognizer* QVRedliningPage::rotationRecognizer() const {
    return _rotationRecognizer;
}
ui::PinchGestureRecognizer* QVRedliningPage::scaleRecognizer() const {
    return _scaleRecognizer;
}

// The layer sits at the frame's top-left in its parent, with its own origin at (0,0). Example:
// frame (100,200, 600x800) gives pos (100,200) and bounds (0,0, 600x800). prepareGeometryChange
// must come before the bounds change so the scene updates its index.
void QVRedliningPage::setFrame(const QRectF& frame) {
    prepareGeometryChange();
    setPos(frame.topLeft());
    m_bounds = QRectF(QPointF(0, 0), frame.size());
}

void QVRedliningPage::paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) {
    // Transparent: only the objects draw.
}

// The first view of the scene that is a render scroll view; null when the layer is in no scene or
// no such view shows it.
QVPDFRenderScrollView* QVRedliningPage::renderView() const {
    if (!scene()) {
        return nullptr;
    }
    for (QGraphicsView* view : scene()->views()) {
        if (auto* renderView = qobject_cast<QVPDFRenderScrollView*>(view)) {
            return renderView;
        }
    }
    return nullptr;
}

// Recognisers belong to one viewport, so any scene change drops them and makes new ones on the new
// scene's first view; a layer taken out of every scene keeps none.
QVariant QVRedliningPage::itemChange(GraphicsItemChange change, const QVariant& value) {
    if (change == ItemSceneHasChanged) {
        detachRecognizers();
        QGraphicsScene* now = value.value<QGraphicsScene*>();
        if (now && !now->views().isEmpty()) {
            attachRecognizers(now->views().first());
        }
    }
    return QVPDFDrawingLayer::itemChange(change, value);
}

void QVRedliningPage::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    // Taking the press keeps the view from panning and the annotations below from answering while the drawings
    // take touches; the recognisers see the same press on the viewport.
    if (m_userInteractionEnabled) {
        event->accept();
    } else {
        event->ignore();
    }
}

// Each layer puts its own four recognisers on the same viewport; the handlers then check whether
// the gesture started inside this layer's bounds. The pan takes one touch only, so two-finger
// pinches and turns are not read as pans. The last step gives the new recognisers the current
// interaction state.
void QVRedliningPage::attachRecognizers(QGraphicsView* view) {
    m_view = view;
    QWidget* viewport = view->viewport();
    _selectionRecognizer = new ui::TapGestureRecognizer(viewport);
    _selectionRecognizer->setNumberOfTapsRequired(1);
    _selectionRecognizer->setNumberOfTouchesRequired(1);
    _selectionRecognizer->setAction([this](ui::GestureRecognizer&) { _selectionRecognized(); });

    _panRecognizer = new ui::PanGestureRecognizer(viewport);
    _panRecognizer->setMinimumNumberOfTouches(1);
    _panRecognizer->setMaximumNumberOfTouches(1);
    _panRecognizer->setAction([this](ui::GestureRecognizer&) { _panRecognized(); });

    _rotationRecognizer = new ui::RotationGestureRecognizer(viewport);
    _rotationRecognizer->setAction([this](ui::GestureRecognizer&) { _rotationRecognized(); });

    _scaleRecognizer = new ui::PinchGestureRecognizer(viewport);
    _scaleRecognizer->setAction([this](ui::GestureRecognizer&) { _scaleRecognized(); });

    setUserInteractionEnabled(m_userInteractionEnabled);
}

// Runs on every scene change and in the destructor. Clearing m_view makes pointInPage fall back to
// returning viewport points unchanged.
void QVRedliningPage::detachRecognizers() {
    delete _selectionRecognizer.data();
    delete _panRecognizer.data();
    delete _rotationRecognizer.data();
    delete _scaleRecognizer.data();
    m_view = nullptr;
}

// Recognisers not yet made are skipped. The state is stored as well, so attachRecognizers can
// apply it to recognisers made later.
void QVRedliningPage::setUserInteractionEnabled(bool enabled) {
    m_userInteractionEnabled = enabled;
    setAcceptedMouseButtons(enabled ? Qt::LeftButton : Qt::NoButton);
    for (ui::GestureRecognizer* recognizer : std::initializer_list<ui::GestureRecognizer*>{
             _selectionRecognizer, _panRecognizer, _rotationRecognizer, _scaleRecognizer}) {
        if (recognizer) {
            recognizer->setEnabled(enabled);
        }
    }
}

// While drawing is enabled, the render view neither scrolls nor zooms, so a one-finger drag
// reaches the drawing recognisers instead of moving the page.
void QVRedliningPage::userInteractionEventReceived(bool enabled) {
    setUserInteractionEnabled(enabled);
    if (QVPDFRenderScrollView* view = renderView()) {
        view->setScrollEnabled(!enabled);
        // The zoom is held where it is rather than reset: a page zoomed in to draw details stays zoomed in.
        view->setZoomLocked(enabled);
    }
}

// Viewport point to scene through the inverse of the view's transform, then into this layer's
// coordinates.
QPointF QVRedliningPage::pointInPage(const QPointF& viewportPoint) const {
    if (!m_view) {
        return viewportPoint;
    }
    return mapFromScene(m_view->viewportTransform().inverted().map(viewportPoint));
}

QPointF QVRedliningPage::locationInPage(const ui::GestureRecognizer& recognizer) const {
    return pointInPage(recognizer.location());
}

// The store loads its file only while nothing is loaded, so only the first layer made reads it.
// The loop then hangs this page's objects on this layer, connects image and text signals, and
// rescales each object to the current frame.
void QVRedliningPage::loadRedliningDataForPage() {
    pageObjects().loadRedliningFromFile();
    QVRedliningObjectManager::ObjectList* objects = pageObjects().getRedliningObjectsForPage(m_pageNumber);
    if (!objects) {
        return;
    }
    const QRectF layerFrame = frame();
    for (const QVRedliningObjectManager::Object& object : *objects) {
        object->setParentLayer(this);
        object->setSuperLayerFrame(layerFrame);
        object->setRedliningPage(this);
        if (auto image = std::dynamic_pointer_cast<QVRedliningImageObject>(object)) {
            connectImageObject(image);
        } else if (auto text = std::dynamic_pointer_cast<QVRedliningTextObject>(object)) {
            connectTextObject(text);
        }
        object->scaleToFrame(layerFrame);
    }
}

// Detaches the object only while `from` is its layer, so an object already hung on another layer
// keeps that one.
void QVRedliningPage::detachObjectItems(QVRedliningObject& object, QGraphicsItem* from) {
    if (object.parentLayer() == from) {
        object.setParentLayer(nullptr);
    }
}

// childItems() returns a copy, so detaching inside the loop is allowed. Each child is matched
// against the objects of every page; the store's lists are not changed.
void QVRedliningPage::clearRedliningPage() {
    for (QGraphicsItem* child : childItems()) {
        for (const QVRedliningObjectManager::Object& object :
             pageObjects().getRedliningObjects().value_or(QVRedliningObjectManager::ObjectList())) {
            if (object->item() == child) {
                detachObjectItems(*object, this);
            }
        }
    }
}

// Hiding applies to the whole store, not only this page; the earlier flag is kept so
// pageWasRotated shows the drawings again only if they were shown before.
void QVRedliningPage::pageWillRotateToInterfaceOrientation(qint64) {
    if (QVRedliningObjectManager::ObjectList* objects = pageObjects().getRedliningObjectsForPage(m_pageNumber)) {
        for (const QVRedliningObjectManager::Object& object : *objects) {
            object->willRotateToNewInterfaceOrientation();
        }
    }
    m_hiddenBeforeRotation = pageObjects().areRedliningObjectsHidden();
    pageObjects().hideRedliningObjects();
}

// Frame first, so the objects get the new frame as their super-layer frame before they rescale to
// it.
void QVRedliningPage::pageWasRotated(const QRectF& newFrame) {
    setFrame(newFrame);
    if (QVRedliningObjectManager::ObjectList* objects = pageObjects().getRedliningObjectsForPage(m_pageNumber)) {
        for (const QVRedliningObjectManager::Object& object : *objects) {
            object->setSuperLayerFrame(newFrame);
            object->scaleToFrame(newFrame);
        }
    }
    if (!m_hiddenBeforeRotation) {
        pageObjects().showRedliningObjects();
    }
}

// --- gestures -------------------------------------------------------------------------------------------------

void QVRedliningPage::_selectionRecognized() {
    // Only a recognised tap counts, and only while the tool state lets drawings take touches.
    if (!pageToolState().getUserInteraction() || _selectionRecognizer->state() != ui::GestureState::Recognized) {
        return;
    }
    const bool paintMode = pageToolState().getPaintMode();
    // In paint mode only the text tool selects by tap, and then only text objects toggle (see the
    // check in the loop below).
    if (paintMode && pageToolState().getCurrentDrawType() != QVRedliningStateManager::kDrawTypeText) {
        return;
    }
    const QPointF point = locationInPage(*_selectionRecognizer);
    // Every layer's recogniser fires for a tap on the shared viewport; the bounds check leaves it
    // to the page under the finger.
    if (!m_bounds.contains(point)) {
        return;
    }
    QVRedliningObjectManager::ObjectList* objects = pageObjects().getRedliningObjectsForPage(m_pageNumber);
    if (!objects) {
        return;
    }
    // Every object under the tap toggles, not only the topmost. A copy: a text that starts editing may change
    // the store's lists.
    const QVRedliningObjectManager::ObjectList candidates = *objects;
    for (const QVRedliningObjectManager::Object& object : candidates) {
        if (paintMode && !std::dynamic_pointer_cast<QVRedliningTextObject>(object)) {
            continue;
        }
        if (object->pathHitTest(point)) {
            if (object->selected()) {
                pageObjects().deselectRedliningObject(object);
            } else {
                pageObjects().selectRedliningObject(object);
            }
        }
    }
}

void QVRedliningPage::_panRecognized() {
    if (!pageToolState().getUserInteraction()) {
        return;
    }
    const ui::GestureState state = _panRecognizer->state();
    // Ownership and the choice between drawing and moving are fixed once at Began, so switching
    // tools mid-gesture does not change what this pan does.
    if (state == ui::GestureState::Began) {
        // Where the finger went down, not where the pan was first recognised.
        const QPointF pressed = pointInPage(_panRecognizer->location() - _panRecognizer->translation());
        m_panOwned = m_bounds.contains(pressed);
        m_panDraws = pageToolState().getPaintMode();
    }
    if (!m_panOwned) {
        return;
    }
    if (m_panDraws) {
        _drawRecognized();
    } else {
        _moveRecognized();
    }
    // Runs after the handler has seen the last state, so Ended, Cancelled and Failed are all
    // handled before ownership ends.
    if (state != ui::GestureState::Began && state != ui::GestureState::Changed) {
        m_panOwned = false;
    }
}

// Freehand and marker both make a line object. An unknown type gives null, and the stroke is then
// ignored up to its end.
QVRedliningObjectManager::Object QVRedliningPage::makeObject(qint32 drawType) const {
    switch (drawType) {
        case QVRedliningStateManager::kDrawTypeFreehand:
        case QVRedliningStateManager::kDrawTypeMarker:
            return std::make_shared<QVRedliningLineObject>(m_bounds);
        case QVRedliningStateManager::kDrawTypeCircle:
            return std::make_shared<QVRedliningCircleObject>(m_bounds);
        case QVRedliningStateManager::kDrawTypeRectangle:
            return std::make_shared<QVRedliningRectObject>(m_bounds);
        case QVRedliningStateManager::kDrawTypeText:
            return std::make_shared<QVRedliningTextObject>(m_bounds);
        case QVRedliningStateManager::kDrawTypeImage:
            return std::make_shared<QVRedliningImageObject>(m_bounds);
        default:
            return nullptr;
    }
}

// Raises the layer and marks changes on every step, even when no object could be made.
void QVRedliningPage::_drawRecognized() {
    pageObjects().setRedliningHasChanges(true);
    setZValue(kFrontZ);
    const QPointF point = locationInPage(*_panRecognizer);
    switch (_panRecognizer->state()) {
        case ui::GestureState::Began: {
            // A new stroke replaces whatever the previous one left here; a null object here makes
            // the Changed and Ended steps do nothing.
            m_currentRedliningObject = makeObject(pageToolState().getCurrentDrawType());
            if (!m_currentRedliningObject) {
                return;
            }
            m_currentRedliningObject->setRedliningPage(this);
            // The stroke starts where the finger went down, then follows it to where the pan was recognised.
            const QPointF pressed = pointInPage(_panRecognizer->location() - _panRecognizer->translation());
            m_currentRedliningObject->performDrawOperation(pressed, QVRedliningObject::kGestureBegan);
            m_currentRedliningObject->setParentLayer(this);
            m_currentRedliningObject->setSuperLayerFrame(frame());
            if (point != pressed) {
                m_currentRedliningObject->performDrawOperation(point, QVRedliningObject::kGestureChanged);
            }
            if (auto image = std::dynamic_pointer_cast<QVRedliningImageObject>(m_currentRedliningObject)) {
                connectImageObject(image);
            } else if (auto text = std::dynamic_pointer_cast<QVRedliningTextObject>(m_currentRedliningObject)) {
                connectTextObject(text);
            }
            break;
        }
        case ui::GestureState::Changed:
            if (m_currentRedliningObject) {
                m_currentRedliningObject->performDrawOperation(point, QVRedliningObject::kGestureChanged);
            }
            break;
        case ui::GestureState::Ended: {
            const QVRedliningObjectManager::Object object = m_currentRedliningObject;
            if (!object) {
                return;
            }
            object->performDrawOperation(point, QVRedliningObject::kGestureEnded);
            // Only an ended stroke reaches the store, which registers its removal for undo.
            pageObjects().addRedliningObject(object, m_pageNumber);
            const bool plainLine = std::dynamic_pointer_cast<QVRedliningLineObject>(object) &&
                                   !std::dynamic_pointer_cast<QVRedliningCircleObject>(object) &&
                                   !std::dynamic_pointer_cast<QVRedliningRectObject>(object);
            // Every object other than a plain freehand or marker line is selected at once, and the
            // menu is told so its selection button turns active.
            if (!plainLine && !object->selected()) {
                pageObjects().selectRedliningObject(object);
                core::NotificationCenter::defaultCenter().post(QString::fromLatin1(kMenuSetSelectionButtonActiveEvent));
            }
            break;
        }
        default:
            // A cancelled stroke stays on the layer unstored; it is gone when the layer is made anew.
            break;
    }
}

// A copy of the selection is taken at each step. Non-text objects register their absolute
// translation at Began; a text object registers the opposite of its whole move at Ended.
void QVRedliningPage::_moveRecognized() {
    pageObjects().setRedliningHasChanges(true);
    const QPointF point = locationInPage(*_panRecognizer);
    core::UndoManager& undo = pageObjects().undoManager();
    const QVRedliningObjectManager::ObjectList selection = pageObjects().getSelectedObjects();
    switch (_panRecognizer->state()) {
        case ui::GestureState::Began:
            // The pan is recognised past a small distance: the move counts from where the finger went down.
            s_moveStartPoint = pointInPage(_panRecognizer->location() - _panRecognizer->translation());
            s_moveLastPoint = s_moveStartPoint;
            for (const QVRedliningObjectManager::Object& object : selection) {
                object->translateDidBegin();
                object->setShadowOpacity(0);
                if (!std::dynamic_pointer_cast<QVRedliningTextObject>(object)) {
                    const QSizeF translation(object->transX(), object->transY());
                    // Undo puts the object back at the translation it had before this drag,
                    // however many steps the drag took.
                    undo.registerUndo(object.get(), [object, translation] {
                        object->translateLayerWithSizeFromIdentity(translation);
                    });
                }
            }
            [[fallthrough]];
        // Began falls through, so the first step already moves by the distance from the press
        // point to the point of recognition.
        case ui::GestureState::Changed: {
            // Example: last point (10,10) and new point (14,13) give delta (-4,-3).
            const QPointF delta = s_moveLastPoint - point;
            for (const QVRedliningObjectManager::Object& object : selection) {
                object->translateLayerWithSize(QSizeF(delta.x(), delta.y()));
            }
            s_moveLastPoint = point;
            break;
        }
        case ui::GestureState::Ended: {
            // Example: a drag from (10,10) to (40,30) gives (30,20); the steps above applied
            // deltas summing to (-30,-20), so the text's undo applies (30,20).
            const QPointF moved = point - s_moveStartPoint;
            for (const QVRedliningObjectManager::Object& object : selection) {
                object->setShadowOpacity(1);
                if (std::dynamic_pointer_cast<QVRedliningTextObject>(object)) {
                    undo.registerUndo(object.get(), [object, moved] {
                        object->translateLayerWithSize(QSizeF(moved.x(), moved.y()));
                    });
                }
                object->translateDidFinshed();
            }
            break;
        }
        default:
            break;
    }
}

// Scaling works only outside paint mode and only for a pinch that starts inside this layer.
// Non-text objects register their absolute scale at Began; a text object registers the inverse of
// the final factor when the pinch is over.
void QVRedliningPage::_scaleRecognized() {
    if (!pageToolState().getUserInteraction() || pageToolState().getPaintMode()) {
        return;
    }
    const ui::GestureState state = _scaleRecognizer->state();
    if (state == ui::GestureState::Began) {
        m_scaleOwned = m_bounds.contains(locationInPage(*_scaleRecognizer));
    }
    if (!m_scaleOwned) {
        return;
    }
    pageObjects().setRedliningHasChanges(true);
    core::UndoManager& undo = pageObjects().undoManager();
    const double scale = _scaleRecognizer->scale();
    for (const QVRedliningObjectManager::Object& object : pageObjects().getSelectedObjects()) {
        const bool isText = static_cast<bool>(std::dynamic_pointer_cast<QVRedliningTextObject>(object));
        if (state == ui::GestureState::Began) {
            object->scaleDidBegin();
            object->setShadowOpacity(0);
            if (!isText) {
                const double current = object->scaleX();
                undo.registerUndo(object.get(),
                                  [object, current] { object->scaleLayerWithFactorFromIdentity(current); });
            }
            object->scaleLayerWithFactor(scale);
        } else if (state == ui::GestureState::Changed) {
            object->scaleLayerWithFactor(scale);
        } else if (isGestureOver(state)) {
            // Example: a pinch that ends at scale 2 registers a scale by 0.5. A zero scale
            // registers nothing, which avoids dividing by zero.
            if (isText && scale != 0) {
                undo.registerUndo(object.get(), [object, scale] { object->scaleLayerWithFactor(1.0 / scale); });
            }
            object->setShadowOpacity(1);
            object->resetScaleFactor();
            object->scaleDidFinshed();
        }
    }
    if (state != ui::GestureState::Began && state != ui::GestureState::Changed) {
        m_scaleOwned = false;
    }
}

// Turning works only outside paint mode and only for a turn that starts inside this layer. All
// objects, text included, register their absolute rotation at Began.
void QVRedliningPage::_rotationRecognized() {
    if (!pageToolState().getUserInteraction() || pageToolState().getPaintMode()) {
        return;
    }
    const ui::GestureState state = _rotationRecognizer->state();
    if (state == ui::GestureState::Began) {
        m_rotationOwned = m_bounds.contains(locationInPage(*_rotationRecognizer));
    }
    if (!m_rotationOwned) {
        return;
    }
    pageObjects().setRedliningHasChanges(true);
    core::UndoManager& undo = pageObjects().undoManager();
    // The recogniser gives degrees; objects take radians. Example: 90 degrees gives about 1.5708.
    const double radians = _rotationRecognizer->rotation() * M_PI / 180.0;
    for (const QVRedliningObjectManager::Object& object : pageObjects().getSelectedObjects()) {
        if (state == ui::GestureState::Began) {
            object->rotateDidBegin();
            object->setShadowOpacity(0);
            const double current = object->rotation();
            undo.registerUndo(object.get(), [object, current] { object->rotateLayerWithRadiansFromIdentity(current); });
            object->rotateLayerWithRadians(radians);
        } else if (state == ui::GestureState::Changed) {
            object->rotateLayerWithRadians(radians);
        } else if (isGestureOver(state)) {
            object->setShadowOpacity(1);
            object->resetRotationAngle();
            object->rotateDidFinshed();
        }
    }
    if (state != ui::GestureState::Began && state != ui::GestureState::Changed) {
        m_rotationOwned = false;
    }
}

// The point is in page coordinates; it is mapped into each selected object's own coordinates for
// the bounds test, while the path test takes it as given.
bool QVRedliningPage::isOverSelection(const QPointF& point) const {
    const QVRedliningObjectManager::ObjectList* objects = pageObjects().getRedliningObjectsForPage(m_pageNumber);
    if (!objects) {
        return false;
    }
    for (const QVRedliningObjectManager::Object& object : *objects) {
        // Inside a shape counts as over it, not only its outline: a wheel has no reason to aim at a thin line.
        if (object->selected() &&
            (object->bounds().contains(object->mapFromParent(point)) || object->pathHitTest(point))) {
            return true;
        }
    }
    return false;
}

// Ctrl plus wheel over a selected object scales it; Ctrl plus Shift turns it. True means the event
// was used on the selection, even a zero turn; false leaves it alone.
bool QVRedliningPage::wheelTurned(const QPointF& point, const QWheelEvent& event) {
    if (!(event.modifiers() & Qt::ControlModifier) || !m_userInteractionEnabled ||
        !pageToolState().getUserInteraction() || pageToolState().getPaintMode() || !isOverSelection(point)) {
        return false;
    }
    const bool turn = event.modifiers() & Qt::ShiftModifier;
    // Some systems give a turn with Shift held as a sideways one.
    const QPoint angle = event.angleDelta();
    // 120 units make one notch; a turn of 240 gives 2 notches.
    const double notches = (angle.y() != 0 ? angle.y() : angle.x()) / 120.0;
    const Qt::ScrollPhase phase = event.phase();
    // Update, Momentum or End after an earlier Begin, Update or Momentum continue one trackpad
    // burst. That burst registers only one absolute undo, at its first event. A mouse wheel
    // without phases registers one for every notch.
    const bool continuesBurst =
        m_wheelBurst && (phase == Qt::ScrollUpdate || phase == Qt::ScrollMomentum || phase == Qt::ScrollEnd);
    m_wheelBurst = phase == Qt::ScrollBegin || phase == Qt::ScrollUpdate || phase == Qt::ScrollMomentum;
    if (notches == 0) {
        return true;
    }
    pageObjects().setRedliningHasChanges(true);
    core::UndoManager& undo = pageObjects().undoManager();
    // The same steps a whole pinch or turn makes, in one go.
    for (const QVRedliningObjectManager::Object& object : pageObjects().getSelectedObjects()) {
        if (turn) {
            object->rotateDidBegin();
            if (!continuesBurst) {
                const double current = object->rotation();
                undo.registerUndo(object.get(),
                                  [object, current] { object->rotateLayerWithRadiansFromIdentity(current); });
            }
            object->rotateLayerWithRadians(notches * kWheelTurnDegrees * M_PI / 180.0);
            object->resetRotationAngle();
            object->rotateDidFinshed();
            continue;
        }
        // Example: -1 notch gives 1.1^-1, about 0.909.
        const double factor = std::pow(kWheelScaleStep, notches);
        const bool isText = static_cast<bool>(std::dynamic_pointer_cast<QVRedliningTextObject>(object));
        object->scaleDidBegin();
        if (!isText && !continuesBurst) {
            const double current = object->scaleX();
            undo.registerUndo(object.get(), [object, current] { object->scaleLayerWithFactorFromIdentity(current); });
        }
        object->scaleLayerWithFactor(factor);
        if (isText) {
            // A text grows by its font size, so each turn registers its own way back.
            undo.registerUndo(object.get(), [object, factor] { object->scaleLayerWithFactor(1.0 / factor); });
        }
        object->resetScaleFactor();
        object->scaleDidFinshed();
    }
    return true;
}

// --- image and text objects ------------------------------------------------------------------------------------

void QVRedliningPage::connectImageObject(const std::shared_ptr<QVRedliningImageObject>& image) {
    const std::weak_ptr<QVRedliningImageObject> weak = image;
    QObject::connect(image.get(), &QVRedliningImageObject::imageSourceRequested, this,
                     [this, weak](const QRectF& rect, const QStringList& titles) {
                         auto sheet = ui::AlertController::create(QString(), QString(), ui::AlertStyle::ActionSheet);
                         for (const QString& title : titles) {
                             sheet->addButton(title);
                         }
                         // The cancel button's index reaches the object as -1; the other buttons
                         // keep their index in `titles`.
                         const int cancel = sheet->addButton(
                             RedliningLanguageSwitcher::get(QStringLiteral("CANCEL"), QStringLiteral("Cancel")),
                             ui::AlertButtonStyle::Cancel);
                         if (m_view) {
                             // The requested rectangle goes from page to scene to view
                             // coordinates, and its bounding box anchors the sheet.
                             const QRectF inView = m_view->mapFromScene(mapToScene(rect)).boundingRect();
                             sheet->setAnchor(m_view->viewport(), inView.toAlignedRect());
                         }
                         sheet->setCompletion([weak, cancel](int index, const QStringList&) {
                             if (auto object = weak.lock()) {
                                 object->actionSheetDidDismissWithButtonIndex(index == cancel ? -1 : index);
                             }
                         });
                         sheet->show();
                     });
    QObject::connect(image.get(), &QVRedliningImageObject::imagePickerRequested, this,
                     [this, weak](const QRectF& rect, int sourceType) {
                         // The app's picker when set, otherwise the file dialog; an empty image
                         // answers as a cancel.
                         const ImagePicker picker = customImagePicker() ? customImagePicker() : pickImageFile;
                         picker(*this, sourceType, rect, [weak](const QImage& picked, int orientation) {
                             if (auto object = weak.lock()) {
                                 if (picked.isNull()) {
                                     object->imagePickerControllerDidCancel();
                                 } else {
                                     object->imagePickerDidFinishPickingImage(picked, orientation);
                                 }
                             }
                         });
                     });
    // Deselects first, then removes with undo through the store when the object sits in its page's
    // list, or lets the object remove itself when the store does not hold it.
    QObject::connect(image.get(), &QVRedliningImageObject::removalRequested, this, [weak] {
        auto object = weak.lock();
        if (!object) {
            return;
        }
        // A photo that never came leaves no selected ghost behind for the toolbar to act on.
        if (object->selected()) {
            pageObjects().deselectRedliningObject(object);
        }
        const QVRedliningObjectManager::ObjectList* list = pageObjects().getRedliningObjectsForPage(object->page());
        if (list && list->contains(object)) {
            pageObjects().removeRedliningObject(object, object->page());
        } else {
            object->removeRedliningObject();
        }
    });
}

// Selects only an unselected text, because selecting twice would hold the object twice in the
// selection.
void QVRedliningPage::connectTextObject(const std::shared_ptr<QVRedliningTextObject>& text) {
    const std::weak_ptr<QVRedliningTextObject> weak = text;
    QObject::connect(text.get(), &QVRedliningTextObject::selectionRequested, this, [weak] {
        auto object = weak.lock();
        if (object && !object->selected()) {
            pageObjects().selectRedliningObject(object);
        }
    });
}

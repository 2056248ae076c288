/*
 * Keeps a typed text note on a page. A container item placed on the page view carries an editable
 * text item, and the object's own layer is kept as the frame around that container. Moves,
 * pinches, rotations and page rescaling change the container first, then copy its frame into the
 * layer with the layer's transform kept; a pinch changes the font size rather than the transform.
 * The container and its text are archived as a separate record, whose class must be registered
 * before decoding. Edits register inverses with the undo manager.
 */
#include "QVRedlining/QVRedliningTextObject.h"

#include "QVRedlining/QVRedliningStateManager.h"
#include "platform/core/UndoManager.h"
#include "platform/ui/ArchiveConversions.h"

#include <QAbstractTextDocumentLayout>
#include <QFocusEvent>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QImage>
#include <QPainter>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The archive class name of the container record. archiveClassChain writes the same string and
// addArchiveClasses registers it for decoding, so both always agree.
const QString kContainerClass = QStringLiteral("QVRedliningTextContainerView");

// A layout device at 72 dots per inch, so that font points and scene units are the same.
QPaintDevice* pointLayoutDevice() {
    // Built once on the first call and shared by every text layout here, so the view, the fitting
    // measurement and PDF printing all lay out at the same resolution.
    static QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        constexpr int kDotsPerMeterAt72Dpi = 2835;  // 72 / 0.0254
        image.setDotsPerMeterX(kDotsPerMeterAt72Dpi);
        image.setDotsPerMeterY(kDotsPerMeterAt72Dpi);
        return image;
    }();
    return &device;
}

// Makes `transform` act about the centre of a box of `size` rather than its origin: points are
// shifted by minus the centre, transformed, then shifted back. For a 100 by 40 box the centre is
// (50, 20), so a rotation turns the box in place.
QTransform aboutCentre(const QTransform& transform, const QSizeF& size) {
    const QPointF centre(size.width() / 2, size.height() / 2);
    return QTransform::fromTranslate(-centre.x(), -centre.y()) * transform *
           QTransform::fromTranslate(centre.x(), centre.y());
}

// The archived form of the container with its text view.
class TextContainerRecord final : public archive::Archivable {
public:
    QStringList archiveClassChain() const override { return {kContainerClass}; }
    void encodeWithCoder(archive::Encoder& coder) const override {
        coder.encodeRect(QStringLiteral("frame"), frame);
        coder.encodeTransform(QStringLiteral("transform"), ui::toArchiveTransform(transform));
        coder.encodeSize(QStringLiteral("textViewSize"), textViewSize);
        coder.encodeString(QStringLiteral("text"), text);
        coder.encodeString(QStringLiteral("fontFamily"), font.family());
        coder.encodeDouble(QStringLiteral("fontSize"), font.pointSizeF());
        coder.encodeBool(QStringLiteral("fontBold"), font.bold());
        coder.encodeBool(QStringLiteral("fontItalic"), font.italic());
        coder.encodeColor(QStringLiteral("textColor"), ui::toArchiveColor(color));
        coder.encodeBool(QStringLiteral("hidden"), hidden);
    }
    // Reads the fields in the order they were written. A font size outside (0, 10000) marks the
    // decoder failed and returns a record with only frame, transform, size, text and family
    // filled; NaN fails too, since every comparison with it is false.
    static std::shared_ptr<archive::Archivable> decode(archive::Decoder& coder) {
        auto record = std::make_shared<TextContainerRecord>();
        record->frame = coder.decodeRect(QStringLiteral("frame"));
        record->transform = ui::fromArchiveTransform(coder.decodeTransform(QStringLiteral("transform")));
        record->textViewSize = coder.decodeSize(QStringLiteral("textViewSize"));
        record->text = coder.decodeString(QStringLiteral("text"));
        record->font.setFamily(coder.decodeString(QStringLiteral("fontFamily")));
        const double size = coder.decodeDouble(QStringLiteral("fontSize"));
        if (!(size > 0.0 && size < 10000.0)) {
            coder.fail(QStringLiteral("a font size out of range"));
            return record;
        }
        record->font.setPointSizeF(size);
        record->font.setBold(coder.decodeBool(QStringLiteral("fontBold")));
        record->font.setItalic(coder.decodeBool(QStringLiteral("fontItalic")));
        const std::optional<archive::Color> color = coder.decodeColor(QStringLiteral("textColor"));
        // A missing colour falls back to black instead of failing the read.
        record->color = color ? ui::fromArchiveColor(*color) : QColor(Qt::black);
        record->hidden = coder.decodeBool(QStringLiteral("hidden"));
        return record;
    }

    QRectF frame;
    QTransform transform;
    QSizeF textViewSize;
    QString text;
    QFont font;
    QColor color;
    bool hidden = false;
};

}  // namespace

// The container view of a text: an empty item on the page view that carries the text view and the transform.
class QVRedliningTextContainer final : public QGraphicsObject {
public:
    // Drawn in the container's own coordinates from its origin; where it sits on the page comes
    // from setPos and setTransform in apply.
    QRectF boundingRect() const override { return QRectF(QPointF(0, 0), m_frame.size()); }
    // Paints nothing: only its text child shows.
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

    QRectF frame() const { return m_frame; }
    // prepareGeometryChange must come before the size changes so the scene drops the old bounding
    // rect.
    void setFrame(const QRectF& frame) {
        prepareGeometryChange();
        m_frame = frame;
        apply();
    }
    QTransform layerTransform() const { return m_transform; }
    void setLayerTransform(const QTransform& transform) {
        m_transform = transform;
        apply();
    }

private:
    // The position is the frame's top-left and the transform turns about the frame's centre, so
    // changing either the frame or the transform re-applies both. pathHitTest rebuilds this same
    // mapping to find the local point.
    void apply() {
        setPos(m_frame.topLeft());
        setTransform(aboutCentre(m_transform, m_frame.size()));
    }

    QRectF m_frame;
    QTransform m_transform;
};

// The editable text. It tells its object when it loses the keyboard focus, which ends editing.
class QVRedliningTextView final : public QGraphicsTextItem {
public:
    QVRedliningTextView(QVRedliningTextObject* owner, QGraphicsItem* parent)
        : QGraphicsTextItem(parent), m_owner(owner) {
        // Lays out at 72 dots per inch so a point-sized font measures the same in scene units;
        // with no margin, the text starts at the container's origin.
        document()->documentLayout()->setPaintDevice(pointLayoutDevice());
        document()->setDocumentMargin(0);
        // Typing is undone through the drawing store's registry, one editing session at a time.
        document()->setUndoRedoEnabled(false);
    }

    // A size kept beside the item: setting it does not resize the item. The object reads it back
    // and archives it.
    QSizeF frameSize() const { return m_frameSize; }
    void setFrameSize(const QSizeF& size) { m_frameSize = size; }
    // The size the text needs: its widest line and all its lines.
    QSizeF fittingSize() const {
        QTextDocument copy;
        copy.documentLayout()->setPaintDevice(pointLayoutDevice());
        copy.setDocumentMargin(0);
        copy.setDefaultFont(font());
        copy.setPlainText(toPlainText());
        return QSizeF(std::ceil(copy.idealWidth()), std::ceil(copy.size().height()));
    }

protected:
    // endEditing clears the editing flag before it clears the focus, so the focus-out that
    // clearFocus causes finds isEditing false and editing does not end twice. A deleted owner is
    // skipped through the guarded pointer.
    void focusOutEvent(QFocusEvent* event) override {
        QGraphicsTextItem::focusOutEvent(event);
        if (m_owner && m_owner->isEditing()) {
            m_owner->endEditing();
        }
    }

private:
    QPointer<QVRedliningTextObject> m_owner;
    QSizeF m_frameSize;
};

// m_scaleFrame starts as the creation frame; scaleToFrame divides the next page size by it.
QVRedliningTextObject::QVRedliningTextObject(const QRectF& frame) : QVRedliningObject(frame), m_scaleFrame(frame) {}

// The guarded pointer is null if the scene has already deleted the container, so this delete does
// nothing then. The text view goes with the container as its child.
QVRedliningTextObject::~QVRedliningTextObject() {
    delete m_superTextView.data();
}

QStringList QVRedliningTextObject::archiveClassChain() const {
    return QStringList{QStringLiteral("QVRedliningTextObject")} + QVRedliningObject::archiveClassChain();
}

void QVRedliningTextObject::addArchiveClasses(archive::ClassRegistry& registry) {
    registry.add(kContainerClass, &TextContainerRecord::decode);
}

// Without a container or text view a null superTextView is written, so decoding finds the key and
// builds no text.
void QVRedliningTextObject::encodeWithCoder(archive::Encoder& coder) const {
    QVRedliningObject::encodeWithCoder(coder);
    coder.encodeRect(QStringLiteral("scaleFrame"), m_scaleFrame);
    if (!m_superTextView || !m_textView) {
        coder.encodeObject(QStringLiteral("superTextView"), nullptr);
        return;
    }
    auto record = std::make_shared<TextContainerRecord>();
    record->frame = m_superTextView->frame();
    record->transform = m_superTextView->layerTransform();
    record->textViewSize = m_textView->frameSize();
    record->text = m_textView->toPlainText();
    record->font = m_textView->font();
    record->color = m_textView->defaultTextColor();
    // Hidden is read from the text view's visibility, which setHidden keeps in step with the
    // layer.
    record->hidden = !m_textView->isVisible();
    coder.encodeObject(QStringLiteral("superTextView"), record);
}

// The record is read before scaleFrame, and nothing is built if any read failed. A translation by
// zero then copies the container's frame into the layer.
void QVRedliningTextObject::initWithCoder(archive::Decoder& coder) {
    QVRedliningObject::initWithCoder(coder);
    const std::shared_ptr<TextContainerRecord> record =
        coder.decodeObjectOf<TextContainerRecord>(QStringLiteral("superTextView"));
    m_scaleFrame = coder.decodeRect(QStringLiteral("scaleFrame"));
    if (coder.failed()) {
        return;
    }
    if (record) {
        makeTextView(record->frame, record->text, record->font, record->color, record->transform);
        // makeTextView gave the text view the frame's size; the archived size replaces it.
        m_textView->setFrameSize(record->textViewSize);
        m_textView->setVisible(!record->hidden);
        m_textRect = m_superTextView->frame();
        m_lastFontSize = fontSize();
    }
    translateLayerWithSize(QSizeF(0, 0));
    setupDrawingState();
}

std::shared_ptr<archive::Archivable> QVRedliningTextObject::decode(archive::Decoder& coder) {
    // A failed read still returns the object; the decoder's failed state tells the caller.
    auto object = std::make_shared<QVRedliningTextObject>();
    object->initWithCoder(coder);
    return object;
}

void QVRedliningTextObject::makeTextView(const QRectF& frame, const QString& text, const QFont& font,
                                         const QColor& color, const QTransform& transform) {
    // Any earlier container, and its text view with it, is deleted before the new one is built.
    // The new container goes onto the page only if the object already has one; setRedliningPage
    // attaches it otherwise.
    delete m_superTextView.data();
    auto* container = new QVRedliningTextContainer;
    container->setFrame(frame);
    container->setLayerTransform(transform);
    auto* view = new QVRedliningTextView(this, container);
    view->setFont(font);
    view->setDefaultTextColor(color);
    view->setPlainText(text);
    view->setFrameSize(frame.size());
    view->setTextInteractionFlags(Qt::NoTextInteraction);  // editing is started by the object
    m_superTextView = container;
    m_textView = view;
    if (redliningPage()) {
        container->setParentItem(redliningPage());
    }
}

// On the first touch the fill is the current colour at 60% opacity, and while moving, the dragged
// box becomes the text rectangle. On lift the layer takes that rectangle with a clear fill, no
// transform and no path. An empty text view at the default size in the current colour is built
// there, and editing starts at once.
void QVRedliningTextObject::performDrawOperation(const QPointF& point, int state) {
    QVRedliningObject::performDrawOperation(point, state);
    if (state == kGestureBegan) {
        setStartPoint(point);
        QColor fill = QVRedliningStateManager::getInstance().getCurrentColor();
        fill.setAlphaF(0.6f);
        setFillColor(fill);
    } else if (state == kGestureChanged) {
        m_textRect = outlineDraggedBox(point, BoxOutline::Rectangle);
    } else if (state == kGestureEnded) {
        setFrame(m_textRect);
        setFillColor(Qt::transparent);
        setAffineTransform(QTransform());
        clearPath();
        QFont font;
        font.setPointSizeF(kDefaultFontSize);
        makeTextView(m_textRect, QString(), font, QVRedliningStateManager::getInstance().getCurrentColor(),
                     QTransform());
        m_lastFontSize = fontSize();
        beginEditing();
    }
}

void QVRedliningTextObject::setRedliningPage(QGraphicsItem* page) {
    QVRedliningObject::setRedliningPage(page);
    // A null page leaves the container where it is.
    if (m_superTextView && page) {
        m_superTextView->setParentItem(page);
    }
}

void QVRedliningTextObject::removeRedliningObject() {
    QVRedliningObject::removeRedliningObject();
    // The text leaves the page with the layer but is kept, so that undoing the removal brings the words back with
    // their frame; the object still owns the container.
    if (m_superTextView) {
        // Unparenting first keeps the container from being deleted with the page item; it then
        // leaves its scene if it is still in one.
        m_superTextView->setParentItem(nullptr);
        if (QGraphicsScene* scene = m_superTextView->scene()) {
            scene->removeItem(m_superTextView.data());
        }
    }
    // The flag is cleared directly, so textViewDidEndEditing does not run and no selection is
    // requested.
    m_editing = false;
}

void QVRedliningTextObject::setParentLayer(QGraphicsItem* parent) {
    QVRedliningObject::setParentLayer(parent);
    // A null parent leaves the container where it is.
    if (m_superTextView && parent) {
        m_superTextView->setParentItem(parent);
    }
}

// The layer and the text view are hidden together; the text view's visibility is what
// encodeWithCoder archives as hidden.
void QVRedliningTextObject::setHidden(bool hidden) {
    QVRedliningObject::setHidden(hidden);
    if (m_textView) {
        m_textView->setVisible(!hidden);
    }
}

// Registers `inverse` only while an undo or redo is running and an undo manager exists; at other
// times nothing is recorded. The guarded pointer makes the inverse do nothing if the object is
// gone when it runs.
void QVRedliningTextObject::registerInverse(std::function<void(QVRedliningTextObject&)> inverse) {
    core::UndoManager* registry = undoManager();
    if (!registry || !isUndoingOrRedoing()) {
        return;
    }
    QPointer<QVRedliningTextObject> self(this);
    registry->registerUndo(this, [self, inverse = std::move(inverse)] {
        if (self) {
            inverse(*self);
        }
    });
}

// --- the container and the layer in step ---

QRectF QVRedliningTextObject::containerFrame() const {
    return m_superTextView ? m_superTextView->frame() : QRectF();
}

QTransform QVRedliningTextObject::containerTransform() const {
    return m_superTextView ? m_superTextView->layerTransform() : QTransform();
}

QSizeF QVRedliningTextObject::textViewSize() const {
    return m_textView ? m_textView->frameSize() : QSizeF();
}

QGraphicsItem* QVRedliningTextObject::containerItem() const {
    return m_superTextView.data();
}

double QVRedliningTextObject::fontSize() const {
    // Without a text view, the last fixed size stands in.
    return m_textView ? m_textView->font().pointSizeF() : m_lastFontSize;
}

void QVRedliningTextObject::setFontSize(double size) {
    if (!m_textView) {
        return;
    }
    QFont font = m_textView->font();
    font.setPointSizeF(std::max(size, 0.1));  // a font of size 0 falls back to the default size
    m_textView->setFont(font);
}

// The size comes from the text, not from the current frame size, so a text view size enlarged just
// before this call is overwritten.
void QVRedliningTextObject::fitToText() {
    if (!m_textView || !m_superTextView) {
        return;
    }
    m_textView->setFrameSize(m_textView->fittingSize());
    const QRectF frame = m_superTextView->frame();
    m_superTextView->setFrame(QRectF(frame.topLeft(), m_textView->frameSize()));
}

// The layer's transform is set to identity before the frame is set, so the frame is taken
// untransformed, and is then put back. With setPath, the dashed box is redrawn at the container's
// size.
void QVRedliningTextObject::syncLayerWithContainer(bool setPath) {
    if (!m_superTextView) {
        return;
    }
    const QTransform kept = m_superTextView->layerTransform();
    setAffineTransform(QTransform());
    setFrame(m_superTextView->frame());
    setAffineTransform(kept);
    if (setPath) {
        QPainterPath box;
        box.addRect(QRectF(QPointF(0, 0), m_superTextView->frame().size()));
        this->setPath(box);
    }
}

// Registers the opposite move before checking for a container. The container moves by minus
// `size`: a size of (10, 5) moves a frame at (100, 100) to (90, 95). The box path is rebuilt only
// outside an undo or redo.
void QVRedliningTextObject::translateLayerWithSize(const QSizeF& size) {
    registerInverse([size](QVRedliningTextObject& object) {
        object.translateLayerWithSize(QSizeF(-size.width(), -size.height()));
    });
    if (!m_superTextView) {
        return;
    }
    m_superTextView->setFrame(m_superTextView->frame().translated(-size.width(), -size.height()));
    m_textRect = m_superTextView->frame();
    syncLayerWithContainer(!isUndoingOrRedoing());
}

// Each step scales m_lastFontSize, which is fixed only when a pinch ends, not the current size: 14
// points at factor 1.2 gives 16.8. When growing, the text view's size is multiplied by the factor
// before fitting. When shrinking, it is multiplied by factor + 1, and only if the previous step's
// factor was not larger: a factor of 0.8 after 0.5 multiplies it by 1.8.
void QVRedliningTextObject::scaleLayerWithFactor(double factor) {
    registerInverse([factor](QVRedliningTextObject& object) { object.scaleLayerWithFactor(1.0 / factor); });
    if (!m_superTextView || !m_textView) {
        return;
    }
    if (factor > 1.0 || m_lastTextScale <= factor) {
        const double room = factor < 1.0 ? factor + 1.0 : factor;
        m_textView->setFrameSize(m_textView->frameSize() * room);
    }
    setFontSize(m_lastFontSize * factor);
    fitToText();
    m_lastTextScale = factor;
    // During an undo or redo, scaleDidFinshed is called here and the layer is re-synced, with its
    // path redrawn only if it has one.
    const bool undoing = isUndoingOrRedoing();
    syncLayerWithContainer(!undoing);
    if (undoing) {
        scaleDidFinshed();
        if (hasPath()) {
            syncLayerWithContainer(true);
        }
    }
}

// Fixes the current font size as the start for the next pinch and refits the text. A zero
// translation then copies the frame into the layer.
void QVRedliningTextObject::scaleDidFinshed() {
    if (!m_superTextView) {
        return;
    }
    m_textRect = m_superTextView->frame();
    fitToText();
    m_lastFontSize = fontSize();
    translateLayerWithSize(QSizeF(0, 0));
}

// Like scaleDidFinshed after the base's reset, but the layer's frame is left as it is.
void QVRedliningTextObject::resetScaleFactor() {
    QVRedliningObject::resetScaleFactor();
    if (!m_superTextView) {
        return;
    }
    m_textRect = m_superTextView->frame();
    fitToText();
    m_lastFontSize = fontSize();
}

// After the base has rotated the layer, the container takes the layer's whole transform, so the
// two stay the same.
void QVRedliningTextObject::rotateLayerWithRadians(double radians) {
    QVRedliningObject::rotateLayerWithRadians(radians);
    if (m_superTextView) {
        m_superTextView->setLayerTransform(affineTransform());
    }
}

void QVRedliningTextObject::rotateLayerWithRadiansFromIdentity(double radians) {
    QVRedliningObject::rotateLayerWithRadiansFromIdentity(radians);
    if (m_superTextView) {
        m_superTextView->setLayerTransform(affineTransform());
    }
}

// Rescales to a new page size relative to m_scaleFrame. From 800 by 600 to 1200 by 900, sx and sy
// are 1.5, so a frame at (40, 20) of 100 by 50 becomes (60, 30) of 150 by 75. The font follows sx
// only. When either factor grows, the text view is first enlarged by the larger one. Afterwards
// m_scaleFrame becomes the new size at the origin.
void QVRedliningTextObject::scaleToFrame(const QRectF& frame) {
    const double sx = frame.width() / m_scaleFrame.width();
    const double sy = frame.height() / m_scaleFrame.height();
    if (!std::isfinite(sx) || !std::isfinite(sy)) {
        return;  // still being read: the text's own page rectangle comes later
    }
    // The frames here are the untransformed ones: the transform stays as it is (see the base's rescaling).
    const QTransform kept = affineTransform();
    const QRectF old = this->frame();
    setFrame(QRectF(old.x() * sx, old.y() * sy, old.width() * sx, old.height() * sy));
    if (m_superTextView && m_textView) {
        // The container's transform is cleared while its frame is set and is restored below,
        // matching the layer.
        m_superTextView->setLayerTransform(QTransform());
        m_superTextView->setFrame(this->frame());
        if (sx > 1.0 || sy > 1.0) {
            m_textView->setFrameSize(m_textView->frameSize() * std::max(sx, sy));
        }
        setFontSize(sx * m_lastFontSize);
        fitToText();
        m_lastFontSize = fontSize();
    }
    if (m_superTextView) {
        m_superTextView->setLayerTransform(kept);
        m_textRect = m_superTextView->frame();
        // The text was fitted at its new size: the frame around it follows, so it stays exactly around the text.
        syncLayerWithContainer(hasPath());
    }
    m_scaleFrame = QRectF(0, 0, frame.width(), frame.height());
}

// Draws the text into the context with the layer's rotation, scale and translation. The document's
// origin is placed relative to the container's centre, rotated, scaled, then moved to the centre
// plus the layer's translation. A fresh document with the view's font, text and colour is laid out
// at 72 dots per inch, and the painter's state is restored afterwards.
void QVRedliningTextObject::printObjectToPDFWriter(QPainter& context) {
    if (!m_superTextView || !m_textView) {
        return;
    }
    const double angle = rotation();
    const double sx = scaleX();
    const double sy = scaleY();
    const QRectF frameNow = m_superTextView->frame();
    const QPointF centre = frameNow.center();
    QTransform rotated;
    rotated.rotateRadians(angle);
    const QTransform mapping = QTransform::fromTranslate(frameNow.x() - centre.x(), frameNow.y() - centre.y()) *
                               rotated * QTransform::fromScale(sx, sy) *
                               QTransform::fromTranslate(transX() + centre.x(), transY() + centre.y());
    context.save();
    context.setTransform(mapping, true);
    QTextDocument copy;
    copy.documentLayout()->setPaintDevice(pointLayoutDevice());
    copy.setDocumentMargin(0);
    copy.setDefaultFont(m_textView->font());
    copy.setPlainText(m_textView->toPlainText());
    QAbstractTextDocumentLayout::PaintContext paint;
    paint.palette.setColor(QPalette::Text, m_textView->defaultTextColor());
    copy.documentLayout()->draw(&context, paint);
    context.restore();
}

// --- looks ---

void QVRedliningTextObject::setupDrawingState() {
    // With no animations, shadow or path, the layer shows nothing around the text.
    removeAllAnimations();
    setShadowOpacity(0.0f);
    clearPath();
}

// A 2-wide dashed box (14 on, 7 off) in the text colour at the container's untransformed size,
// with a black shadow at zero offset, followed by the selection animations.
void QVRedliningTextObject::setupSelectedState() {
    setFillColor(Qt::transparent);
    setStrokeColor(foregroundColor());
    setLineWidth(2.0);
    QPainterPath box;
    box.addRect(QRectF(QPointF(0, 0), containerFrame().size()));
    setPath(box);
    setShadowColor(Qt::black);
    setShadowRadius(2.0);
    setShadowOpacity(1.0f);
    setShadowOffset(QPointF(0, 0));
    setLineDashPattern({14.0, 7.0});
    addSelectedAnimations();
}

bool QVRedliningTextObject::pathHitTest(const QPointF& point) const {
    if (!m_textView || !m_superTextView) {
        return false;
    }
    // Page view to container: through the container's placement; the text view fills the container.
    const QTransform containerToPage =
        aboutCentre(m_superTextView->layerTransform(), m_superTextView->frame().size()) *
        QTransform::fromTranslate(m_superTextView->frame().x(), m_superTextView->frame().y());
    // The page point is mapped back through the inverse of the container's placement. Only the
    // area the fitted text fills counts, not the whole frame.
    const QPointF local = containerToPage.inverted().map(point);
    const QSizeF content = m_textView->fittingSize();
    if (!QRectF(QPointF(0, 0), content).contains(local)) {
        return false;
    }
    if (QVRedliningStateManager::getInstance().getPaintMode()) {
        // Starting an edit needs a const_cast, since the hit test is const; the touch then reports
        // no hit.
        const_cast<QVRedliningTextObject*>(this)->beginEditing();
        return false;
    }
    return true;
}

void QVRedliningTextObject::willRotateToNewInterfaceOrientation() {
    // An open edit is ended first, which refits the text and requests selection.
    if (m_editing) {
        endEditing();
    }
}

// --- text and colour ---

QColor QVRedliningTextObject::foregroundColor() const {
    return m_textView ? m_textView->defaultTextColor() : strokeColor();
}

// The inverse restores the stroke colour held before, and replaying it sets the text colour as
// well.
void QVRedliningTextObject::setForegroundColorAnimated(const QColor& color) {
    const QColor current = strokeColor();
    registerInverse([current](QVRedliningTextObject& object) { object.setForegroundColorAnimated(current); });
    setStrokeColor(color);
    if (m_textView) {
        m_textView->setDefaultTextColor(color);
    }
}

QString QVRedliningTextObject::text() const {
    return m_textView ? m_textView->toPlainText() : QString();
}

void QVRedliningTextObject::setTextViewText(const QString& text) {
    const QString current = this->text();
    // The previous text is recorded for undo through registerInverse; without a text view, nothing
    // else happens.
    registerInverse([current](QVRedliningTextObject& object) { object.setTextViewText(current); });
    if (m_textView) {
        m_textView->setPlainText(text);
    }
}

// --- editing ---

void QVRedliningTextObject::beginEditing() {
    // Does nothing without a text view or while already editing, so repeated touches start only
    // one session.
    if (!m_textView || m_editing) {
        return;
    }
    m_editing = true;
    m_textView->setTextInteractionFlags(Qt::TextEditorInteraction);
    m_textView->setFocus(Qt::OtherFocusReason);
    textViewDidBeginEditing();
}

void QVRedliningTextObject::endEditing() {
    if (!m_editing) {
        return;
    }
    // The flag is cleared before the focus is cleared; the text view's focusOutEvent relies on
    // this order.
    m_editing = false;
    if (m_textView) {
        m_textView->setTextInteractionFlags(Qt::NoTextInteraction);
        m_textView->clearFocus();
    }
    textViewDidEndEditing();
}

void QVRedliningTextObject::textViewDidBeginEditing() {
    // Registers directly rather than through registerInverse, so the text at the start of each
    // session is recorded even when no undo is running. Undoing restores it in one step.
    if (core::UndoManager* registry = undoManager()) {
        const QString current = text();
        QPointer<QVRedliningTextObject> self(this);
        registry->registerUndo(this, [self, current] {
            if (self) {
                self->setTextViewText(current);
            }
        });
    }
    setupSelectedState();
}

void QVRedliningTextObject::textViewDidEndEditing() {
    if (!m_superTextView) {
        return;
    }
    // The text is fitted while the container is untransformed. The layer then takes the fitted
    // frame with its own transform set aside, and both transforms are restored before selection is
    // requested.
    const QTransform kept = m_superTextView->layerTransform();
    m_superTextView->setLayerTransform(QTransform());
    fitToText();
    m_textRect = m_superTextView->frame();
    const QTransform layerKept = affineTransform();
    setAffineTransform(QTransform());
    setFrame(m_superTextView->frame());
    setAffineTransform(layerKept);
    m_superTextView->setLayerTransform(kept);
    emit selectionRequested();
}

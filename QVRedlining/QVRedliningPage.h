#pragma once

#include "QVPDFKit/QVPDFDrawingLayer.h"
#include "QVRedlining/QVRedliningObjectManager.h"

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <memory>

class QGraphicsView;
class QVPDFRenderScrollView;
class QVRedliningImageObject;
class QVRedliningTextObject;

namespace ui {
class GestureRecognizer;
class PanGestureRecognizer;
class PinchGestureRecognizer;
class RotationGestureRecognizer;
class TapGestureRecognizer;
}  // namespace ui

// The transparent layer over one rendered page that carries the page's drawings. It lies in the render view's
// zoom item, sized to the page's rectangle, so the drawings zoom and scroll with the page; the page's objects are
// its children, in store order.
//
// What a touch does depends on the tool state: with user interaction off the page ignores touches and the page
// below scrolls and zooms; with paint mode on a one-finger drag draws an object of the current kind; with paint
// mode off a drag moves, a pinch scales and a rotation turns the store's selection (of any page), and a tap
// toggles the selection of every object under it.
//
// The recognisers watch the viewport of the view that shows the page's scene (mouse, touch screen and touchpad
// pinch and rotation alike); a gesture belongs to this page only when it begins over it. Strokes are drawn into
// the object's own item, so a stroke repaints the few pixels it covers and never waits for the page's bitmap.
class QVRedliningPage : public QVPDFDrawingLayer {
    Q_OBJECT

public:
    inline static constexpr char kMenuSetSelectionButtonActiveEvent[] = "menuSetSelectionButtonActive";

    // Shows a photo picker for `sourceType` (QVRedliningImageObject::SourceType) at `rect` of `page` and answers
    // with the picked photo and its orientation code, or a null image when the user closed the picker without one.
    using ImagePicker = std::function<void(QVRedliningPage& page, int sourceType, const QRectF& rect,
                                           std::function<void(const QImage& image, int orientation)> answer)>;
    // Takes a picture with the device's camera over the window of `parent`; `answer` gets it, or a null image when
    // none was taken.
    using CameraPicker =
        std::function<void(QWidget* parent, std::function<void(const QImage& image, int orientation)> answer)>;

    // initWithFrame: `frame` is the page's rectangle in the parent item (the render view's zoom item).
    explicit QVRedliningPage(const QRectF& frame, QGraphicsItem* parent = nullptr);
    ~QVRedliningPage() override;

    // Lets every render view make its page's layer from now on, and lets the store find page layers for undone
    // removals.
    static void install();

    // The page's rectangle in the parent item.
    QRectF frame() const { return QRectF(pos(), m_bounds.size()); }
    void setFrame(const QRectF& frame);

    qint64 pageNumber() const { return m_pageNumber; }
    void setPageNumber(qint64 pageNumber) { m_pageNumber = pageNumber; }

    // Puts the page's objects from the store (loading the bound drawing file when nothing is loaded yet) on this
    // layer, rescaled to its size.
    void loadRedliningDataForPage();
    // Takes every drawing object off this layer; their texts stay.
    void clearRedliningPage();

    void pageWillRotateToInterfaceOrientation(qint64 orientation) override;
    void pageWasRotated(const QRectF& frame) override;
    // The desktop's pinch and turn: with the selection being edited, Ctrl and the wheel over a selected object of
    // this page scale the selection, Ctrl, Shift and the wheel turn it. Each notch (or each touchpad burst) is one
    // undo step. Any other turn is left to the page.
    bool wheelTurned(const QPointF& point, const QWheelEvent& event) override;

    // Whether the layer takes touches; follows the tool state's user-interaction events.
    bool isUserInteractionEnabled() const { return m_userInteractionEnabled; }

    // The render view whose scene shows this layer, or none.
    QVPDFRenderScrollView* renderView() const;
    // The layer of `page` among the layers alive now, or none.
    static QVRedliningPage* pageForNumber(qint64 page);

    // The object of the drawing gesture in progress, kept until the next one begins.
    QVRedliningObjectManager::Object currentRedliningObject() const { return m_currentRedliningObject; }

    // The picker the image objects use; the default offers image files in a file dialog for the photo library (a
    // desktop has no camera roll) and takes the camera's picture through the camera picker. Tests put their own
    // here. Empty restores the default.
    static void setImagePicker(ImagePicker picker);
    // The camera of the default picker's "Camera" choice, set by the app that owns the camera screen; without one
    // that choice opens the file dialog as "Photo Library" does.
    static void setCameraPicker(CameraPicker picker);
    // Runs just before the default picker opens its file dialog over the page: the app keeps its drawings safe first.
    static void setPickerWillCover(std::function<void()> willCover);

    // The recognisers, for those who must order their own gestures against them.
    ui::TapGestureRecognizer* selectionRecognizer() const;
    ui::PanGestureRecognizer* panRecognizer() const;
    ui::RotationGestureRecognizer* rotationRecognizer() const;
    ui::PinchGestureRecognizer* scaleRecognizer() const;

    QRectF boundingRect() const override { return m_bounds; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void setUserInteractionEnabled(bool enabled);
    // The tool state's event: the layer takes or leaves touches, and the render view's own drags and zoom go the
    // other way.
    void userInteractionEventReceived(bool enabled);
    void attachRecognizers(QGraphicsView* view);
    void detachRecognizers();
    // The recogniser's location in this layer's coordinates.
    QPointF locationInPage(const ui::GestureRecognizer& recognizer) const;
    QPointF pointInPage(const QPointF& viewportPoint) const;

    void _selectionRecognized();
    void _panRecognized();
    void _drawRecognized();
    void _moveRecognized();
    void _scaleRecognized();
    void _rotationRecognized();
    bool isOverSelection(const QPointF& point) const;

    QVRedliningObjectManager::Object makeObject(qint32 drawType) const;
    void connectImageObject(const std::shared_ptr<QVRedliningImageObject>& image);
    void connectTextObject(const std::shared_ptr<QVRedliningTextObject>& text);
    // Takes the object's item and text off this layer without deleting them (the objects own them).
    static void detachObjectItems(QVRedliningObject& object, QGraphicsItem* from);

    QPointer<ui::TapGestureRecognizer> _selectionRecognizer;
    QPointer<ui::PanGestureRecognizer> _panRecognizer;
    QPointer<ui::RotationGestureRecognizer> _rotationRecognizer;
    QPointer<ui::PinchGestureRecognizer> _scaleRecognizer;
    QVRedliningObjectManager::Object m_currentRedliningObject;
    qint64 m_pageNumber = 0;

    QRectF m_bounds;
    QPointer<QGraphicsView> m_view;
    bool m_userInteractionEnabled = false;
    // Gestures that began over this layer; the others are another page's or the viewer's.
    bool m_panOwned = false;
    bool m_panDraws = false;
    bool m_scaleOwned = false;
    bool m_rotationOwned = false;
    bool m_hiddenBeforeRotation = false;
    // A touchpad's wheel burst is under way: its first turn registered the undo step for all of it.
    bool m_wheelBurst = false;
};

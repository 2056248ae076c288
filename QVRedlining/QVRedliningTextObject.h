#pragma once

#include "QVRedlining/QVRedliningObject.h"

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QVRedliningTextContainer;
class QVRedliningTextView;

// A typed note on a page. The user drags a box; when the finger lifts, an editable text view is put into that
// box inside a container item that lies on the page view, and editing starts. The object's own layer is only the
// frame around the text: nothing in the drawing look, a dashed box while selected.
//
// The layer and the container are kept in step: outside of a running update the layer's untransformed frame is
// the container's (the text rectangle) and both carry the same transform, so the frame drawn around a selected
// text lies exactly around it. A pinch changes the font size, not the transform, so the text is laid out anew
// and stays sharp; the size the next pinch step starts from is fixed only when the pinch ends.
//
// Sizes are in points: the text view lays out at 72 dots per inch, so a 14-point font is 14 scene units.
class QVRedliningTextObject : public QVRedliningObject {
    Q_OBJECT

public:
    static constexpr double kDefaultFontSize = 14.0;

    explicit QVRedliningTextObject(const QRectF& frame = QRectF());
    ~QVRedliningTextObject() override;

    QStringList archiveClassChain() const override;
    // The object's fields, then "scaleFrame" and "superTextView" (the container with its text: frame,
    // transform, text, font and colour).
    void encodeWithCoder(archive::Encoder& coder) const override;
    void initWithCoder(archive::Decoder& coder) override;
    static std::shared_ptr<archive::Archivable> decode(archive::Decoder& coder);
    // Adds the class of the archived container to an allow-list (done by addRedliningArchiveClasses).
    static void addArchiveClasses(archive::ClassRegistry& registry);

    void performDrawOperation(const QPointF& point, int state) override;
    // Also puts the text's container on that page view.
    void setRedliningPage(QGraphicsItem* page) override;
    // Also takes the text off the page and lets go of it.
    void setParentLayer(QGraphicsItem* parent) override;
    void removeRedliningObject() override;
    void setHidden(bool hidden) override;

    void translateLayerWithSize(const QSizeF& size) override;
    void scaleLayerWithFactor(double factor) override;
    void scaleDidFinshed() override;
    void resetScaleFactor() override;
    void rotateLayerWithRadians(double radians) override;
    void rotateLayerWithRadiansFromIdentity(double radians) override;
    void scaleToFrame(const QRectF& frame) override;
    void printObjectToPDFWriter(QPainter& context) override;
    void setupDrawingState() override;
    void setupSelectedState() override;
    // `point` in page-view coordinates: only the text's own area hits. With paint mode on, a touch on the text
    // starts editing it instead and does not hit.
    bool pathHitTest(const QPointF& point) const override;
    void willRotateToNewInterfaceOrientation() override;

    QColor foregroundColor() const;
    void setForegroundColorAnimated(const QColor& color);
    QString text() const;
    void setTextViewText(const QString& text);

    // Editing: starts with the keyboard focus on the text; ends when the text loses it (a touch beside it) or
    // when endEditing is called.
    void beginEditing();
    void endEditing();
    bool isEditing() const { return m_editing; }
    void textViewDidBeginEditing();
    void textViewDidEndEditing();

    double fontSize() const;
    double lastFontSize() const { return m_lastFontSize; }
    QRectF textRect() const { return m_textRect; }
    QRectF scaleFrame() const { return m_scaleFrame; }
    // The container's untransformed frame and transform, the text view's size; empty without a text.
    QRectF containerFrame() const;
    QTransform containerTransform() const;
    QSizeF textViewSize() const;
    QGraphicsItem* containerItem() const;

signals:
    // Editing ended: the object is to become selected in the store.
    void selectionRequested();

private:
    friend class QVRedliningTextView;

    void makeTextView(const QRectF& frame, const QString& text, const QFont& font, const QColor& color,
                      const QTransform& transform);
    // The text view takes the size its text needs; the container takes the text view's size, keeping its origin.
    void fitToText();
    void setFontSize(double size);
    // The layer takes the container's frame with its transform kept.
    void syncLayerWithContainer(bool setPath);
    void registerInverse(std::function<void(QVRedliningTextObject&)> inverse);

    QRectF m_scaleFrame;
    QPointer<QVRedliningTextContainer> m_superTextView;  // owned; the page's scene may delete it first
    QPointer<QVRedliningTextView> m_textView;            // the container's only child
    QRectF m_textRect;
    double m_lastFontSize = kDefaultFontSize;
    double m_lastTextScale = 0.0;
    bool m_editing = false;
};

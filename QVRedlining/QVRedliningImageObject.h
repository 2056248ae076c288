#pragma once

#include "QVRedlining/QVRedliningObject.h"

#include <QByteArray>
#include <QImage>
#include <QPainterPath>
#include <QRectF>

#include <memory>

// A photo on a page. The user drags a box; when the finger lifts, the page offers the photo library and the
// camera at that box (imageSourceRequested); the picked photo is turned upright, limited to 3000 pixels on its
// longer side and fitted into the box keeping its aspect ratio, at the box's top left corner. Closing the choice
// or the picker without a photo asks the store to remove the object again (removalRequested).
//
// The choice sheet and the picker belong to the page view that shows the object; the object only says what it
// needs and takes the answers through the operations below.
class QVRedliningImageObject : public QVRedliningObject {
    Q_OBJECT

public:
    // Where an image comes from; also the button indexes of the choice.
    enum SourceType { kSourcePhotoLibrary = 0, kSourceCamera = 1 };
    static constexpr int kLongestSide = 3000;

    explicit QVRedliningImageObject(const QRectF& frame = QRectF());

    QStringList archiveClassChain() const override;
    // The object's fields, then "image": the photo as PNG bytes (empty without photo).
    void encodeWithCoder(archive::Encoder& coder) const override;
    void initWithCoder(archive::Decoder& coder) override;
    static std::shared_ptr<archive::Archivable> decode(archive::Decoder& coder);

    void performDrawOperation(const QPointF& point, int state) override;

    // The answer to the choice: -1 closed without a choice, 0 photo library, 1 camera.
    void actionSheetDidDismissWithButtonIndex(int buttonIndex);
    // A picked photo with its orientation code (0 up ... 7 right mirrored); a null image is a failed pick.
    void imagePickerDidFinishPickingImage(const QImage& image, int orientation);
    void imagePickerControllerDidCancel();
    // The picker was closed by a touch outside it.
    void popoverControllerDidDismissPopover();

    // The upright copy of a photo stored with `orientation`, at most kLongestSide pixels on its longer side.
    // An orientation outside 0..7 is a programming error (std::invalid_argument "Invalid image orientation").
    static QImage scaleAndRotateImage(const QImage& image, int orientation);
    // The photo's size fitted into the dragged box, keeping its aspect ratio.
    QSizeF _getFitImageSize() const;

    void setupSelectedState() override;
    void setupDrawingState() override;
    // Within 5 points of the photo's area.
    bool pathHitTest(const QPointF& point) const override;

    // Waits for the photo when it is still being decoded from a file.
    QImage image() const;
    bool finishLoading() override;
    // A photo read from a file begins decoding on a worker once a page view takes the object.
    void setRedliningPage(QGraphicsItem* page) override;
    QRectF imgRect() const { return m_imgRect; }

signals:
    // The choice between "PHOTO_LIBRARY" and "CAMERA" (texts given) is to be shown at `rect` in the page view.
    void imageSourceRequested(const QRectF& rect, const QStringList& titles);
    // A picker for `sourceType` is to be shown at `rect` in the page view.
    void imagePickerRequested(const QRectF& rect, int sourceType);
    // The picker is to be closed.
    void imagePickerDismissRequested();
    // The object has no photo and is to leave the store (with its page).
    void removalRequested();

protected:
    void prepareToPaint() const override;

private:
    // The photo of a file is decoded on a worker once a page shows the object; the first use waits for it, or decodes
    // it itself when no worker has begun.
    struct Decoding;
    bool takeDecodedImage() const;

    mutable std::shared_ptr<Decoding> m_decoding;
    mutable QImage m_image;
    mutable QByteArray m_png;  // m_image as PNG, made at the first save after the photo was picked
    QRectF m_imgRect;
};

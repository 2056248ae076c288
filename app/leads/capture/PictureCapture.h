#pragma once

#include <QByteArray>
#include <QFileDialog>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace device {
class Camera;
}
namespace ui {
class AlertController;
class ViewController;
}  // namespace ui

enum class CaptureSource { Library, Camera };
// What a picture is taken of: a business card or a document for a lead report, or a picture put on a drawing.
enum class CaptureKind { BusinessCard, Document, Picture };

// A picture taken for a lead report: the picture at full size (what a card reading sends right after capture), and
// what is stored in the report, the picture at half its width and height as JPEG at quality 80.
struct CapturedPicture {
    QImage image;
    QByteArray storedJpeg;
    CaptureKind kind = CaptureKind::BusinessCard;
};

// `image` scaled by `factor` in both directions, at scale 1.
QImage compressForUpload(const QImage& image, double factor);
// The stored form of a picture: compressForUpload(image, 0.5) as JPEG at quality 80.
QByteArray storedPictureJpeg(const QImage& image);

// The capture menu of the lead form and what follows it: an action sheet of four choices (a picture file or the
// camera, for a business card or a document), then a file dialog or the camera screen, and at the end the picture
// handed to the picture handler with its stored form made off the GUI thread. Cancelling anywhere hands over
// nothing.
class PictureCapture final : public QObject {
    Q_OBJECT

public:
    // The menu's button indexes, in the menu's order; the cancel button comes after them.
    enum Choice { kCardLibrary = 0, kCardCamera = 1, kDocumentLibrary = 2, kDocumentCamera = 3 };

    using PictureHandler = std::function<void(const CapturedPicture&)>;
    using CameraFactory = std::function<std::unique_ptr<device::Camera>()>;

    // `presenter` presents the camera screen; it must outlive nothing: the capture follows it through a QPointer.
    explicit PictureCapture(ui::ViewController& presenter, QObject* parent = nullptr);
    ~PictureCapture() override;

    void setPictureHandler(PictureHandler handler) { m_handler = std::move(handler); }
    // The camera the camera screen uses; the app's camera (device::makeCamera) by default.
    void setCameraFactory(CameraFactory factory) { m_cameraFactory = std::move(factory); }

    // Shows the menu, anchored at `anchor` on a tablet; the answer is the menu, for tests.
    std::shared_ptr<ui::AlertController> showMenu(QWidget* anchor = nullptr);
    // What a menu button does; another index does nothing.
    void choose(int index);
    // Reads a picture file (within the picture-input limits) as a capture of `kind`; false when it cannot be read.
    bool pickFile(const QString& path, CaptureKind kind);
    // Hands `image` on as a capture of `kind` once its stored form is made.
    void deliver(const QImage& image, CaptureKind kind);

    static CaptureSource sourceOf(int choice) {
        return choice % 2 == 0 ? CaptureSource::Library : CaptureSource::Camera;
    }
    static CaptureKind kindOf(int choice) { return choice < 2 ? CaptureKind::BusinessCard : CaptureKind::Document; }

    QFileDialog* fileDialog() const { return m_fileDialog; }
    // Pictures whose stored form is being made.
    int pending() const { return m_pending; }

signals:
    void pictureDelivered();

private:
    void openCamera(CaptureKind kind);
    void openFileDialog(CaptureKind kind);

    QPointer<ui::ViewController> m_presenter;
    PictureHandler m_handler;
    CameraFactory m_cameraFactory;
    QPointer<QFileDialog> m_fileDialog;
    int m_pending = 0;
};

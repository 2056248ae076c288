/*
 * Turns a capture-menu choice into a picture for the lead form. The action sheet from showMenu
 * passes the chosen index to choose, which opens either a file dialog leading to pickFile or a
 * camera screen, and both paths end in deliver. deliver makes the stored JPEG on a worker queue
 * and hands the result to the picture handler back on the main queue, counting work in flight in
 * m_pending. The menu, camera and worker callbacks hold the capture through a QPointer and do
 * nothing once it is gone.
 */
#include "app/leads/capture/PictureCapture.h"

#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/leads/capture/CameraCaptureViewController.h"
#include "platform/core/Dispatch.h"
#include "platform/device/Camera.h"
#include "platform/device/ImageInput.h"
#include "platform/log/Log.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Device.h"
#include "platform/ui/ViewController.h"

#include <QBuffer>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QStandardPaths>

// Scales each side on its own, rounded and at least 1 pixel: 4032 x 3024 at 0.5 becomes 2016 x
// 1512, and a 1-pixel-high image stays 1 high. A null image or a factor of 0 or less answers a
// null image.
QImage compressForUpload(const QImage& image, double factor) {
    if (image.isNull() || factor <= 0) {
        return {};
    }
    const QSize size(std::max(1, qRound(image.width() * factor)), std::max(1, qRound(image.height() * factor)));
    QImage scaled = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The result reports scale 1 whatever the source's device pixel ratio.
    scaled.setDevicePixelRatio(1.0);
    return scaled;
}

// Encodes into an in-memory buffer. A failed write answers an empty array instead of whatever
// bytes were written.
QByteArray storedPictureJpeg(const QImage& image) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(80);
    // RGB32 drops any alpha channel before the JPEG encoding.
    if (!writer.write(compressForUpload(image, 0.5).convertToFormat(QImage::Format_RGB32))) {
        return {};
    }
    return jpeg;
}

PictureCapture::PictureCapture(ui::ViewController& presenter, QObject* parent)
    : QObject(parent), m_presenter(&presenter), m_cameraFactory([] { return device::makeCamera(); }) {}

PictureCapture::~PictureCapture() {
    if (m_fileDialog) {
        // A file dialog that is still there is scheduled for deletion together with the capture.
        m_fileDialog->deleteLater();
    }
}

std::shared_ptr<ui::AlertController> PictureCapture::showMenu(QWidget* anchor) {
    auto sheet = ui::AlertController::create(QString(), QString(), ui::AlertStyle::ActionSheet);
    sheet->addButton(
        LanguageSwitcher::get(QStringLiteral("BUSINESSCARD_LIBRARY"), QStringLiteral("Library for business card")));
    sheet->addButton(
        LanguageSwitcher::get(QStringLiteral("BUSINESSCARD_CAMERA"), QStringLiteral("Camera for business card")));
    sheet->addButton(LanguageSwitcher::get(QStringLiteral("DOCUMENT_LIBRARY"), QStringLiteral("Library for document")));
    sheet->addButton(LanguageSwitcher::get(QStringLiteral("DOCUMENT_CAMERA"), QStringLiteral("Camera for document")));
    sheet->addButton(LanguageSwitcher::get(QStringLiteral("CANCEL"), QStringLiteral("Cancel")),
                     ui::AlertButtonStyle::Cancel);
    if (anchor) {
        sheet->setAnchor(anchor);
    }
    // The sheet may answer after the capture is gone, and the QPointer turns that answer into
    // nothing. The Cancel button, added fifth, has index 4, which choose ignores.
    sheet->setCompletion([self = QPointer<PictureCapture>(this)](int index, const QStringList&) {
        if (self) {
            self->choose(index);
        }
    });
    sheet->show();
    return sheet;
}

void PictureCapture::choose(int index) {
    // Indexes 0 to 3 map by parity and half: even means a file, odd the camera, and below 2 a
    // business card. For example, 3 is the camera for a document.
    if (index < kCardLibrary || index > kDocumentCamera) {
        return;
    }
    if (sourceOf(index) == CaptureSource::Camera) {
        openCamera(kindOf(index));
    } else {
        openFileDialog(kindOf(index));
    }
}

void PictureCapture::openCamera(CaptureKind kind) {
    if (!m_presenter) {
        return;
    }
    // Each opening gets a new screen and a new camera from the factory. The completion dismisses
    // the screen first and delivers only when there is a picture, so a cancel delivers nothing.
    auto* screen = new CameraCaptureViewController(m_cameraFactory());
    screen->setKind(kind);
    screen->setCompletion([self = QPointer<PictureCapture>(this), kind](CameraCaptureViewController& done,
                                                                        const std::optional<QImage>& picture) {
        done.dismiss(true);
        if (self && picture) {
            self->deliver(*picture, kind);
        }
    });
    m_presenter->present(screen, ui::PresentationStyle::FullScreen, true);
}

void PictureCapture::openFileDialog(CaptureKind kind) {
    // Only one file dialog is kept: a previous one is scheduled for deletion before the new one
    // replaces it.
    if (m_fileDialog) {
        m_fileDialog->deleteLater();
    }
    QWidget* parent = m_presenter ? m_presenter->view() : nullptr;
    // The pictures folder where there is one; a folder that does not exist would be taken for a file name and stand,
    // in English, in the name field.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!QFileInfo(folder).isDir()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    }
    // The dialog is a child of the presenter's window when there is one, and top-level otherwise.
    m_fileDialog = new QFileDialog(
        parent ? parent->window() : nullptr,
        LanguageSwitcher::get(QStringLiteral("CHOOSE_PICTURE"), QStringLiteral("Choose a picture")), folder,
        LanguageSwitcher::get(QStringLiteral("PICTURE_FILES"), QStringLiteral("Pictures")) +
            QStringLiteral(" (*.jpg *.jpeg *.png *.heic *.bmp *.webp)"));
    m_fileDialog->setFileMode(QFileDialog::ExistingFile);
    // The filter reads as its word ("Pictures"); its patterns would not fit a phone's width.
    m_fileDialog->setOption(QFileDialog::HideNameFilterDetails);
    if (parent) {
        // Never wider or taller than the screen it is chosen from (a phone's is narrower than the dialog's own size).
        m_fileDialog->resize(m_fileDialog->sizeHint().boundedTo(parent->window()->size()));
    }
    // Only a selected file goes on, so closing the dialog without one delivers nothing. kind is
    // captured by value, so each dialog keeps the kind it was opened for.
    connect(m_fileDialog, &QFileDialog::fileSelected, this,
            [this, kind](const QString& path) { pickFile(path, kind); });
    // open() shows the dialog window-modal and returns at once; the answer arrives through
    // fileSelected.
    m_fileDialog->open();
}

bool PictureCapture::pickFile(const QString& path, CaptureKind kind) {
    Error error;
    const std::optional<QImage> image = device::readImageFile(path, &error);
    if (!image) {
        LOG_WARN(QStringLiteral("Picture not taken: %1").arg(error.logText()));
        // The reader's own words are for the log; the user learns what to do.
        const QString message =
            error.code == device::kImageTooLarge
                ? LanguageSwitcher::get(QStringLiteral("PICTURE_TOO_LARGE"),
                                        QStringLiteral("This picture is too large. Please choose a smaller one."))
                : LanguageSwitcher::get(
                      QStringLiteral("PICTURE_UNREADABLE"),
                      QStringLiteral("This file cannot be read as a picture. Please choose another one."));
        // The alert only informs: pickFile returns false without delivering, and the user can open
        // the menu again.
        auto alert = ui::AlertController::create(
            LanguageSwitcher::get(QStringLiteral("ERROR"), QStringLiteral("Error")), message);
        alert->addButton(LanguageSwitcher::get(QStringLiteral("OK"), QStringLiteral("Ok")),
                         ui::AlertButtonStyle::Cancel);
        alert->show();
        return false;
    }
    deliver(*image, kind);
    return true;
}

void PictureCapture::deliver(const QImage& image, CaptureKind kind) {
    // Scaling and encoding a camera's 12-megapixel picture takes long enough to stall the screen: it runs on a
    // worker, and the result comes back only while this capture (and so its form) is still there.
    ++m_pending;
    // The worker lambda holds its own copy of the image and the kind, and reaches the capture only
    // through the QPointer, which it reads only on the main queue.
    dispatch::globalQueue().async([self = QPointer<PictureCapture>(this), image, kind] {
        CapturedPicture picture{image, storedPictureJpeg(image), kind};
        dispatch::mainQueue().async([self, picture = std::move(picture)] {
            if (!self) {
                return;
            }
            --self->m_pending;
            if (self->m_handler) {
                self->m_handler(picture);
            }
            // Emitted after the handler, and also when no handler is set.
            emit self->pictureDelivered();
        });
    });
}

/*
 * Runs the QR-scanning screen: a camera session feeds a frame decoder, and the decoded signal, a
 * picture file read in the background and a typed text all end in handleResult. handleResult
 * passes on only the first result after each start, guarded by m_reported: it stops the camera,
 * tells the delegate and emits scanned. viewWillAppear and startScanning reset that guard.
 * updateControls reads the session's state to choose which buttons and hint to show, and
 * layoutScreen then divides the view into a preview above and a button panel below. Cancelling
 * stops scanning, tells the delegate and emits cancelled.
 */
#include "app/shell/locations/QRScannerViewController.h"

#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/theme/GradientButton.h"
#include "app/foundation/theme/ScreenControls.h"
#include "app/foundation/theme/Theme.h"
#include "platform/core/Dispatch.h"
#include "platform/device/Camera.h"
#include "platform/device/CameraView.h"
#include "platform/device/ImageInput.h"
#include "platform/device/QrDecoder.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"

#include <QFileDialog>
#include <QPainter>
#include <QPainterPath>

#include <memory>
#include <optional>

namespace {

using lang::text;

// Pixel sizes for the button panel: the margin around it, the gap between buttons and rows, and a
// button's height.
constexpr int kScannerMargin = 16;
constexpr int kScannerGap = 8;
constexpr int kScannerButtonHeight = 44;

// The square the code should be held in: corner marks in the theme's highlight colour over a veil that dims the
// rest of the picture, so the eye goes to the middle.
class ScannerViewfinder final : public QWidget {
public:
    // Takes no touches and paints no background, so the picture shows through and the preview
    // beneath it still gets input.
    explicit ScannerViewfinder(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    QRect finder() const {
        // A centred square three fifths of the shorter side: a 400×600 preview gives side 240 at
        // (80, 180).
        const int side = std::min(width(), height()) * 3 / 5;
        return QRect((width() - side) / 2, (height() - side) / 2, side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRect square = finder();
        QPainterPath veil;
        veil.addRect(rect());
        // Under the path's default odd-even fill, the rounded square becomes a hole in the
        // rectangle, so only the area outside it is dimmed.
        veil.addRoundedRect(square, 12, 12);
        painter.fillPath(veil, QColor(0, 0, 0, 90));
        QPen pen(Theme::activeTheme().highlightColor(), 5, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        // Each mark's arms are a sixth of the side: 40 px for a 240-px square.
        const int arm = square.width() / 6;
        const QPoint corners[] = {square.topLeft(), square.topRight(), square.bottomRight(), square.bottomLeft()};
        // Each direction points from its corner into the square; from the top-left that is right
        // and down.
        const QPoint directions[] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
        for (int i = 0; i < 4; ++i) {
            const QPoint c = corners[i];
            painter.drawLine(c, c + QPoint(directions[i].x() * arm, 0));
            painter.drawLine(c, c + QPoint(0, directions[i].y() * arm));
        }
    }
};

}  // namespace

QRScannerViewController::QRScannerViewController(std::unique_ptr<device::Camera> camera, dispatch::Clock& clock,
                                                 QObject* parent)
    : ui::ViewController(parent),
      m_session(std::move(camera)),
      m_decoder(std::make_unique<device::QrFrameDecoder>(clock)) {
    setObjectName(QStringLiteral("QRScannerViewController"));
    const QString title = text("SCAN_QR_CODE", "Scan QR code");
    setTitle(title);
    navigationItem()->setTitle(title);
    m_cancelItem = new ui::BarButtonItem(text("CANCEL", "Cancel"), this);
    m_cancelItem->setObjectName(QStringLiteral("cancelItem"));
    m_cancelItem->setAction([this] { touchCancelButton(); });
    m_cancelItem->setClosesScreen(true);
    navigationItem()->setLeftBarButtonItem(m_cancelItem);
    setPreferredContentSize(QSize(540, 620));

    // The scanner's own words for a camera it cannot use: they point to the other ways in.
    m_session.setUnavailableTexts(
        text("QR_NO_CAMERA", "This device has no camera. Choose a picture of the code or type it."),
        text("QR_CAMERA_FAILED", "The camera cannot be used now. Choose a picture of the code or type it."));
    // The decoder reads frames from the session's camera; its results go to handleResult, and
    // session changes go to updateControls.
    m_decoder->setCamera(&m_session.camera());
    connect(m_decoder.get(), &device::QrFrameDecoder::decoded, this, &QRScannerViewController::handleResult);
    connect(&m_session, &device::CameraSession::changed, this, [this] { updateControls(); });
}

QRScannerViewController::~QRScannerViewController() {
    // The dialog's parent is the window, not this controller, so it is removed here; deleteLater
    // defers the deletion to the event loop.
    if (m_fileDialog) {
        m_fileDialog->deleteLater();
    }
}

void QRScannerViewController::loadView() {
    const Theme& theme = Theme::activeTheme();
    QWidget* view =
        makeScreenView(QStringLiteral("scannerView"), theme.backgroundColorLight(), [this] { layoutScreen(); });

    device::CameraView* preview = m_session.makePreview(view, theme.backgroundColorDark());
    // The viewfinder and the hint are children of the preview, so they are placed in its
    // coordinates and move with it.
    m_viewfinder = new ScannerViewfinder(preview);

    m_status = makeHintLabel(QStringLiteral("statusLabel"), 3, preview);

    m_panel = new QWidget(view);
    m_panel->setObjectName(QStringLiteral("scannerPanel"));
    // Creates a panel button and wires its click to the given touch method through a member
    // pointer.
    const auto makeButton = [this](const QString& title, const char* name, void (QRScannerViewController::*touch)()) {
        GradientButton* button = makePanelButton(title, QString::fromLatin1(name), m_panel);
        connect(button, &QAbstractButton::clicked, this, touch);
        return button;
    };
    m_torch = makeButton(text("TORCH_ON", "Light on"), "torchButton", &QRScannerViewController::touchTorchButton);
    m_switch = makeButton(text("SWITCH_CAMERA", "Switch camera"), "switchCameraButton",
                          &QRScannerViewController::touchSwitchCameraButton);
    m_file = makeButton(text("QR_FROM_IMAGE_FILE", "From picture file"), "imageFileButton",
                        &QRScannerViewController::touchImageFileButton);
    m_type = makeButton(text("QR_TYPE_CODE", "Type the code"), "typeCodeButton",
                        &QRScannerViewController::touchTypeCodeButton);
    setView(view);
    // The session may already be usable or failed before the view exists, so the controls are set
    // from its state at once.
    updateControls();
}

void QRScannerViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // A screen shown again may report one more result.
    m_reported = false;
    updateControls();
    layoutScreen();
    // m_scansOnAppear decides whether the camera starts by itself.
    if (m_scansOnAppear) {
        startScanning();
    }
}

void QRScannerViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    // Leaving the screen stops decoding and the camera.
    stopScanning();
}

void QRScannerViewController::startScanning() {
    // Reset so that a restarted scan can report again.
    m_reported = false;
    m_decoder->start();
    m_session.start();
    updateControls();
}

void QRScannerViewController::stopScanning() {
    m_decoder->stop();
    m_session.stop();
    updateControls();
}

bool QRScannerViewController::isScanning() const {
    return m_decoder->isScanning();
}

GradientButton* QRScannerViewController::torchButton() {
    loadViewIfNeeded();
    return m_torch;
}

GradientButton* QRScannerViewController::switchCameraButton() {
    loadViewIfNeeded();
    return m_switch;
}

GradientButton* QRScannerViewController::imageFileButton() {
    loadViewIfNeeded();
    return m_file;
}

GradientButton* QRScannerViewController::typeCodeButton() {
    loadViewIfNeeded();
    return m_type;
}

ui::Label* QRScannerViewController::statusLabel() {
    loadViewIfNeeded();
    return m_status;
}

device::CameraView* QRScannerViewController::cameraView() {
    loadViewIfNeeded();
    return m_session.preview();
}

void QRScannerViewController::touchCancelButton() {
    // Stopped first, so the camera is off whatever the delegate then does.
    stopScanning();
    if (QRScannerViewControllerDelegate* delegate = m_delegate.get()) {
        delegate->qrScannerViewControllerDidCancel(*this);
    }
    emit cancelled();
}

void QRScannerViewController::touchTorchButton() {
    device::Camera& camera = m_session.camera();
    // Toggles the light; updateControls sets the button's title from isTorchOn.
    camera.setTorchOn(!camera.isTorchOn());
}

void QRScannerViewController::touchSwitchCameraButton() {
    m_session.camera().selectNextCamera();
    // The other camera may work where this one failed (busy, unplugged).
    if (m_session.camera().state() == device::Camera::State::Failed && !m_reported) {
        startScanning();
    }
}

void QRScannerViewController::touchImageFileButton() {
    // One dialog at a time: touching the button again brings the open dialog to the front.
    if (m_fileDialog) {
        m_fileDialog->raise();
        return;
    }
    // A window of its own, opened without a nested event loop; the app's own dialog (not the desktop's), so that it
    // looks and behaves the same everywhere, offscreen included.
    auto* dialog = new QFileDialog(view()->window(), text("QR_CHOOSE_PICTURE", "Choose a picture of the code"));
    dialog->setObjectName(QStringLiteral("qrImageFileDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(text("QR_PICTURE_FILES", "Pictures") +
                          QStringLiteral(" (*.png *.jpg *.jpeg *.bmp *.gif *.webp)"));
    // The filter reads as its word; its patterns would not fit a phone's width, nor would the dialog's own size.
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    // Kept no larger than the window it opens over.
    dialog->resize(dialog->sizeHint().boundedTo(view()->window()->size()));
    // A chosen file goes to scanImageFile; closing the dialog without a choice does nothing more.
    connect(dialog, &QFileDialog::fileSelected, this, &QRScannerViewController::scanImageFile);
    m_fileDialog = dialog;
    dialog->open();
}

void QRScannerViewController::touchTypeCodeButton() {
    auto alert = ui::AlertController::create(text("QR_TYPE_CODE", "Type the code"),
                                             text("QR_TYPE_CODE_MESSAGE", "Type the text printed under the code."));
    alert->addTextField(ui::AlertTextField{QString(), text("QR_CODE_PLACEHOLDER", "Code"), false});
    // The Cancel button's index is kept so the completion can tell it apart from Ok.
    const int cancel = alert->addButton(text("CANCEL", "Cancel"), ui::AlertButtonStyle::Cancel);
    alert->addButton(text("OK", "Ok"));
    QPointer<QRScannerViewController> self(this);
    alert->setCompletion([self, cancel](int index, const QStringList& fields) {
        // The first field holds the text; an empty text is dropped in submitTypedCode.
        if (self && index != cancel && !fields.isEmpty()) {
            self->submitTypedCode(fields.first());
        }
    });
    alert->show();
}

void QRScannerViewController::submitTypedCode(const QString& typed) {
    if (typed.isEmpty()) {
        return;
    }
    // acceptQrText gives no value for a text it refuses, and the status then says the code is too
    // long.
    const std::optional<QString> code = device::acceptQrText(typed);
    if (!code) {
        showStatus(text("QR_CODE_TOO_LONG", "This code is too long to be one of ours."));
        return;
    }
    // A typed code takes the same path as a decoded one.
    handleResult(*code);
}

void QRScannerViewController::scanImageFile(const QString& path) {
    showStatus(text("QR_READING_PICTURE", "Reading the picture…"));
    // Numbers each reading. Example: choosing file 1 (scan 1) and then file 2 (scan 2) before file
    // 1 is read means file 1's answer finds m_fileScans at 2 and is dropped.
    const quint64 scan = ++m_fileScans;
    QPointer<QRScannerViewController> self(this);
    // Reading and decoding run off the main thread, and the answer is handed back to the main
    // queue, where this controller's state is touched.
    dispatch::globalQueue(dispatch::Priority::High).async([self, path, scan] {
        std::optional<QString> code;
        // A file that cannot be read as an image ends the same way as one with no code.
        if (const std::optional<QImage> image = device::readImageFile(path)) {
            code = device::decodeQrCode(*image);
        }
        dispatch::mainQueue().async([self, scan, code] {
            // Only the answer to the newest file counts, and none after a code was already handed on.
            if (!self || scan != self->m_fileScans || self->m_reported) {
                return;
            }
            if (code) {
                self->handleResult(*code);
            } else {
                self->showStatus(text("QR_NO_CODE_IN_PICTURE", "No QR code was found in this picture."));
            }
        });
    });
}

void QRScannerViewController::handleResult(const QString& result) {
    // Set before anything else, so a frame decoded or a file read while the delegate runs is
    // ignored.
    if (m_reported) {
        return;
    }
    m_reported = true;
    // The delegate that receives the text logs it: one scan, one line.
    stopScanning();
    if (QRScannerViewControllerDelegate* delegate = m_delegate.get()) {
        delegate->qrScannerViewControllerDidScanResult(*this, result);
    }
    emit scanned(result);
}

void QRScannerViewController::showStatus(const QString& status) {
    // Before the view loads there is no label, and the message is dropped.
    if (!m_status) {
        return;
    }
    m_status->setText(status);
    layoutScreen();
}

void QRScannerViewController::updateControls() {
    if (!isViewLoaded()) {
        return;
    }
    const device::Camera& camera = m_session.camera();
    const bool showsPicture = m_session.isUsable();
    // showsPicture is whether the session can show the camera's picture; the frame is drawn only
    // over a picture.
    m_viewfinder->setVisible(showsPicture);
    // The hint lies on the dimmed picture (any colour, mostly dark), or on the plain background of the preview when
    // there is no picture.
    const Theme& theme = Theme::activeTheme();
    m_status->setTextColor(showsPicture ? theme.readableTextColor({theme.backgroundColorDark(), QColor(0, 0, 0)})
                                        : theme.readableTextColor({theme.backgroundColorDark()}));
    // The light needs a picture and a camera that supports it; switching needs more than one
    // camera.
    m_torch->setVisible(showsPicture && camera.isTorchSupported());
    m_torch->setTitle(camera.isTorchOn() ? text("TORCH_OFF", "Light off") : text("TORCH_ON", "Light on"));
    m_switch->setVisible(camera.hasCamera() && camera.cameras().size() > 1);
    // A picture file or the typed code stand in for the camera only where it shows no picture.
    m_file->setVisible(!showsPicture);
    m_type->setVisible(!showsPicture);
    // Without a picture the hint gives the session's reason. With a picture, the hold hint is set
    // when the hint is empty or the camera is active, unless a result was already reported or a
    // picture file has been chosen since construction, so a file's message is not overwritten.
    if (!showsPicture) {
        m_status->setText(m_session.unavailableText());
    } else if (m_status->text().isEmpty() || camera.state() == device::Camera::State::Active) {
        if (!m_reported && m_fileScans == 0) {
            m_status->setText(text("QR_HOLD_CODE", "Hold the code inside the frame."));
        }
    }
    layoutScreen();
}

void QRScannerViewController::layoutScreen() {
    if (!isViewLoaded()) {
        return;
    }
    ui::NavigationController* navigation = navigationController();
    // The navigation bar may cover the top of the view, and that band is left out.
    const int covered = navigation ? navigation->barOverlap(view()) : 0;
    const QRect all = view()->rect().adjusted(0, covered, 0, 0);

    // The panel below the picture: the camera's own controls on the first row (when there are any), the other ways
    // in on the second (when the camera shows no picture). On a narrow screen each row still holds two buttons side
    // by side.
    const bool cameraRow = m_torch->isVisibleTo(view()) || m_switch->isVisibleTo(view());
    // isVisibleTo is used so the layout is right even before the view is on screen.
    const bool standInRow = m_file->isVisibleTo(view());
    const int rows = (cameraRow ? 1 : 0) + (standInRow ? 1 : 0);
    // Example: two rows give 2×16 + 2×44 + 8 = 128 px, one row gives 76 px, and no rows give 0.
    const int panelHeight = rows == 0 ? 0 : kScannerMargin * 2 + rows * kScannerButtonHeight + (rows - 1) * kScannerGap;
    const QRect panel(all.left(), all.bottom() + 1 - panelHeight, all.width(), panelHeight);
    m_panel->setGeometry(panel);
    // Half a row's width: a 400-px panel gives (400 − 32 − 8) / 2 = 180 px per button.
    const int half = (panel.width() - 2 * kScannerMargin - kScannerGap) / 2;
    int y = kScannerMargin;
    if (cameraRow) {
        const bool both = m_torch->isVisibleTo(view()) && m_switch->isVisibleTo(view());
        if (both) {
            m_torch->setGeometry(kScannerMargin, y, half, kScannerButtonHeight);
            m_switch->setGeometry(kScannerMargin + half + kScannerGap, y, half, kScannerButtonHeight);
        } else {
            // A single camera button takes the full row.
            GradientButton* only = m_torch->isVisibleTo(view()) ? m_torch.data() : m_switch.data();
            only->setGeometry(kScannerMargin, y, panel.width() - 2 * kScannerMargin, kScannerButtonHeight);
        }
        y += kScannerButtonHeight + kScannerGap;
    }
    m_file->setGeometry(kScannerMargin, y, half, kScannerButtonHeight);
    m_type->setGeometry(kScannerMargin + half + kScannerGap, y, half, kScannerButtonHeight);

    // The preview takes all the height between the bar and the panel.
    const QRect preview(all.left(), all.top(), all.width(), panel.top() - all.top());
    m_session.preview()->setGeometry(preview);
    m_viewfinder->setGeometry(m_session.preview()->rect());
    const QRect square = static_cast<ScannerViewfinder*>(m_viewfinder.data())->finder();
    // The hint sits under the frame, or in the middle when there is no picture to frame.
    const int statusTop = m_viewfinder->isVisibleTo(view()) ? square.bottom() + kScannerGap : preview.height() / 2 - 40;
    // The hint is 80 px high, so starting 40 px above the middle centres it when there is no
    // picture.
    m_status->setGeometry(kScannerMargin, statusTop, preview.width() - 2 * kScannerMargin, 80);
}

#include "app/leads/capture/CameraCaptureViewController.h"

#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/theme/GradientButton.h"
#include "app/foundation/theme/Theme.h"
#include "platform/device/Camera.h"
#include "platform/device/CameraView.h"
#include "platform/log/Log.h"
#include "platform/ui/ContainerSupport.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"

namespace {

constexpr int kMargin = 16;
constexpr int kButtonHeight = 44;

}  // namespace

CameraCaptureViewController::CameraCaptureViewController(std::unique_ptr<device::Camera> camera, QObject* parent)
    : ui::ViewController(parent), m_camera(camera ? std::move(camera) : device::makeCamera()) {
    connect(m_camera.get(), &device::Camera::imageCaptured, this, [this](int request, const QImage& image) {
        if (request == m_request) {
            m_request = -1;
            finish(image);
        }
    });
    connect(m_camera.get(), &device::Camera::captureFailed, this, [this](int request, const Error& error) {
        if (request == m_request) {
            m_request = -1;
            LOG_WARN(QStringLiteral("Picture not taken: %1").arg(error.logText()));
            updateControls();
        }
    });
    connect(m_camera.get(), &device::Camera::stateChanged, this, [this] { updateControls(); });
}

CameraCaptureViewController::~CameraCaptureViewController() = default;

void CameraCaptureViewController::loadView() {
    auto* view = new ui::detail::LayoutWidget;
    view->setObjectName(QStringLiteral("cameraCaptureView"));
    view->setLayoutFunction([this] { layoutScreen(); });
    const Theme& theme = Theme::activeTheme();
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, theme.backgroundColorDark());
    view->setPalette(palette);

    m_preview = new device::CameraView(view);
    m_preview->setObjectName(QStringLiteral("cameraPreview"));
    m_preview->setBackgroundColor(theme.backgroundColorDark());
    m_preview->setCamera(m_camera.get());

    m_panel = new QWidget(view);
    m_panel->setObjectName(QStringLiteral("capturePanel"));
    m_hint = new ui::Label(m_panel);
    m_hint->setObjectName(QStringLiteral("captureHint"));
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setNumberOfLines(2);
    QFont font = m_hint->font();
    font.setPixelSize(15);
    m_hint->setFont(font);
    QPalette hintPalette = m_hint->palette();
    hintPalette.setColor(QPalette::WindowText, theme.readableTextColor({theme.backgroundColorDark()}));
    m_hint->setPalette(hintPalette);

    const auto makeButton = [this](const QString& title, const char* name,
                                   void (CameraCaptureViewController::*touch)()) {
        auto* button = new GradientButton(title, m_panel);
        button->setObjectName(QString::fromLatin1(name));
        QFont buttonFont = button->font();
        buttonFont.setPixelSize(17);
        button->setFont(buttonFont);
        connect(button, &QAbstractButton::clicked, this, touch);
        return button;
    };
    m_cancel = makeButton(LanguageSwitcher::get(QStringLiteral("CANCEL"), QStringLiteral("Cancel")), "cancelButton",
                          &CameraCaptureViewController::touchCancelButton);
    m_shutter = makeButton(LanguageSwitcher::get(QStringLiteral("TAKE_PICTURE"), QStringLiteral("Take picture")),
                           "shutterButton", &CameraCaptureViewController::touchShutterButton);
    setView(view);
    updateControls();
}

void CameraCaptureViewController::layoutScreen() {
    QWidget* root = view();
    if (!root || !m_preview) {
        return;
    }
    const QRect bounds = root->rect();
    const int panelHeight = kMargin + 40 + 8 + kButtonHeight + kMargin;
    m_preview->setGeometry(0, 0, bounds.width(), std::max(0, bounds.height() - panelHeight));
    m_panel->setGeometry(0, bounds.height() - panelHeight, bounds.width(), panelHeight);
    const int width = m_panel->width() - 2 * kMargin;
    m_hint->setGeometry(kMargin, kMargin, width, 40);
    // The shutter is the wider button, on the right where a right thumb finds it.
    const int cancelWidth = std::min(160, (width - 8) / 3);
    m_cancel->setGeometry(kMargin, kMargin + 48, cancelWidth, kButtonHeight);
    m_shutter->setGeometry(kMargin + cancelWidth + 8, kMargin + 48, width - cancelWidth - 8, kButtonHeight);
}

void CameraCaptureViewController::updateControls() {
    if (!m_hint) {
        return;
    }
    const bool card = m_kind == CaptureKind::BusinessCard;
    QString hint = card ? LanguageSwitcher::get(QStringLiteral("CAPTURE_CARD_HINT"),
                                                QStringLiteral("Hold the business card inside the picture."))
                        : LanguageSwitcher::get(QStringLiteral("CAPTURE_DOCUMENT_HINT"),
                                                QStringLiteral("Hold the document inside the picture."));
    if (!m_camera->hasCamera() || m_camera->state() == device::Camera::State::Failed) {
        hint =
            LanguageSwitcher::get(QStringLiteral("CAMERA_UNAVAILABLE"), QStringLiteral("The camera is not available."));
    }
    m_hint->setText(hint);
    m_shutter->setEnabled(m_camera->state() == device::Camera::State::Active && m_request < 0 && !m_finished);
}

void CameraCaptureViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    m_finished = false;
    layoutScreen();
    m_camera->start();
    updateControls();
}

void CameraCaptureViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    m_camera->stop();
}

void CameraCaptureViewController::touchShutterButton() {
    if (m_request >= 0 || m_finished) {
        return;
    }
    m_request = m_camera->capture();
    updateControls();
}

void CameraCaptureViewController::touchCancelButton() {
    finish(std::nullopt);
}

void CameraCaptureViewController::finish(const std::optional<QImage>& picture) {
    if (m_finished) {
        return;
    }
    m_finished = true;
    m_camera->stop();
    updateControls();
    if (m_completion) {
        m_completion(*this, picture);
    }
}

GradientButton* CameraCaptureViewController::shutterButton() {
    loadViewIfNeeded();
    return m_shutter;
}

GradientButton* CameraCaptureViewController::cancelButton() {
    loadViewIfNeeded();
    return m_cancel;
}

device::CameraView* CameraCaptureViewController::cameraView() {
    loadViewIfNeeded();
    return m_preview;
}

ui::Label* CameraCaptureViewController::hintLabel() {
    loadViewIfNeeded();
    return m_hint;
}

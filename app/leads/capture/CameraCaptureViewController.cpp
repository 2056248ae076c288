/*
 * Runs the camera screen that takes one picture. The constructor wires the camera's capture
 * results and the session's changes to the screen, and loadView builds the preview above a panel
 * that holds a hint and two buttons. The view-appearance hooks start and stop the session. A
 * shutter tap records the request id that capture() answers, and only a result carrying that id
 * ends the wait: a picture goes to finish, and a failure makes the shutter usable again. finish
 * acts once per showing, stops the session and hands the completion the picture or nothing, while
 * updateControls alone sets the hint text and the shutter's enabled state.
 */
#include "app/leads/capture/CameraCaptureViewController.h"

#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/theme/GradientButton.h"
#include "app/foundation/theme/ScreenControls.h"
#include "app/foundation/theme/Theme.h"
#include "platform/device/Camera.h"
#include "platform/device/CameraView.h"
#include "platform/log/Log.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"

namespace {

// Spacing around the panel's contents; layoutScreen builds the panel's height from it and from
// kButtonHeight.
constexpr int kMargin = 16;
constexpr int kButtonHeight = 44;

}  // namespace

CameraCaptureViewController::CameraCaptureViewController(std::unique_ptr<device::Camera> camera, QObject* parent)
    : ui::ViewController(parent), m_session(std::move(camera)) {
    const QString unavailable =
        LanguageSwitcher::get(QStringLiteral("CAMERA_UNAVAILABLE"), QStringLiteral("The camera is not available."));
    // Both of the session's unavailable texts get the same words.
    m_session.setUnavailableTexts(unavailable, unavailable);
    // Results are matched on the id from touchShutterButton, so a result with another id, or one
    // arriving after m_request was cleared, is ignored. m_request is cleared before finish so that
    // updateControls no longer counts a capture as waiting.
    connect(&m_session.camera(), &device::Camera::imageCaptured, this, [this](int request, const QImage& image) {
        if (request == m_request) {
            m_request = -1;
            finish(image);
        }
    });
    // A failed capture leaves the screen open: the reason goes only to the log, and clearing
    // m_request lets updateControls enable the shutter for another try.
    connect(&m_session.camera(), &device::Camera::captureFailed, this, [this](int request, const Error& error) {
        if (request == m_request) {
            m_request = -1;
            LOG_WARN(QStringLiteral("Picture not taken: %1").arg(error.logText()));
            updateControls();
        }
    });
    // The hint and the shutter both read the session's state, so any change of it refreshes them.
    connect(&m_session, &device::CameraSession::changed, this, [this] { updateControls(); });
}

CameraCaptureViewController::~CameraCaptureViewController() = default;

void CameraCaptureViewController::loadView() {
    const Theme& theme = Theme::activeTheme();
    QWidget* view =
        makeScreenView(QStringLiteral("cameraCaptureView"), theme.backgroundColorDark(), [this] { layoutScreen(); });

    // The whole picture the camera will take, not a crop of it: the card must be seen to lie inside it.
    m_session.makePreview(view, theme.backgroundColorDark())->setScaling(device::CameraView::Scaling::Fit);

    // updateControls returns early while m_hint is null, that is, until this method has run.
    m_panel = new QWidget(view);
    m_panel->setObjectName(QStringLiteral("capturePanel"));
    m_hint = makeHintLabel(QStringLiteral("captureHint"), 2, m_panel);
    QPalette hintPalette = m_hint->palette();
    hintPalette.setColor(QPalette::WindowText, theme.readableTextColor({theme.backgroundColorDark()}));
    m_hint->setPalette(hintPalette);

    // Each button is a child of the panel and calls the given member function on click;
    // cancelByEscape reaches touchCancelButton through this same connection.
    const auto makeButton = [this](const QString& title, const char* name,
                                   void (CameraCaptureViewController::*touch)()) {
        GradientButton* button = makePanelButton(title, QString::fromLatin1(name), m_panel);
        connect(button, &QAbstractButton::clicked, this, touch);
        return button;
    };
    m_cancel = makeButton(LanguageSwitcher::get(QStringLiteral("CANCEL"), QStringLiteral("Cancel")), "cancelButton",
                          &CameraCaptureViewController::touchCancelButton);
    m_shutter = makeButton(LanguageSwitcher::get(QStringLiteral("TAKE_PICTURE"), QStringLiteral("Take picture")),
                           "shutterButton", &CameraCaptureViewController::touchShutterButton);
    setView(view);
    // Runs once m_hint and m_shutter exist, so the first hint already matches the kind and the
    // session.
    updateControls();
}

void CameraCaptureViewController::layoutScreen() {
    QWidget* root = view();
    device::CameraView* preview = m_session.preview();
    if (!root || !preview) {
        return;
    }
    const QRect bounds = root->rect();
    // The panel is 16 + 40 (hint) + 8 + 44 (buttons) + 16 = 124 pixels tall. The preview takes the
    // rest, clamped at 0 when the root is shorter than the panel.
    const int panelHeight = kMargin + 40 + 8 + kButtonHeight + kMargin;
    preview->setGeometry(0, 0, bounds.width(), std::max(0, bounds.height() - panelHeight));
    m_panel->setGeometry(0, bounds.height() - panelHeight, bounds.width(), panelHeight);
    const int width = m_panel->width() - 2 * kMargin;
    m_hint->setGeometry(kMargin, kMargin, width, 40);
    // The shutter is the wider button, on the right where a right thumb finds it.
    const int cancelWidth = std::min(160, (width - 8) / 3);
    // Cancel takes a third of the row after the 8-pixel gap, at most 160. At a root width of 375,
    // width is 343 and cancel gets (343 - 8) / 3 = 111, so the shutter starts at x 135 and is 224
    // wide. At 1024, cancel stops at 160.
    m_cancel->setGeometry(kMargin, kMargin + 48, cancelWidth, kButtonHeight);
    m_shutter->setGeometry(kMargin + cancelWidth + 8, kMargin + 48, width - cancelWidth - 8, kButtonHeight);
}

void CameraCaptureViewController::updateControls() {
    if (!m_hint) {
        return;
    }
    // An unusable camera shows the session's unavailable text whatever the kind; otherwise the
    // kind picks the line, and Document is the remaining case.
    const bool card = m_kind == CaptureKind::BusinessCard;
    if (!m_session.isUsable()) {
        m_hint->setText(m_session.unavailableText());
    } else if (card) {
        m_hint->setText(LanguageSwitcher::get(QStringLiteral("CAPTURE_CARD_HINT"),
                                              QStringLiteral("Hold the business card inside the picture.")));
    } else if (m_kind == CaptureKind::Picture) {
        m_hint->setText(LanguageSwitcher::get(QStringLiteral("CAPTURE_PICTURE_HINT"),
                                              QStringLiteral("Take the picture for the drawing.")));
    } else {
        m_hint->setText(LanguageSwitcher::get(QStringLiteral("CAPTURE_DOCUMENT_HINT"),
                                              QStringLiteral("Hold the document inside the picture.")));
    }
    // The shutter works only with an active camera, no capture waiting for its result and the
    // screen not yet finished, so a second tap cannot start a second capture.
    m_shutter->setEnabled(m_session.camera().state() == device::Camera::State::Active && m_request < 0 && !m_finished);
}

void CameraCaptureViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Re-arms the screen on each showing, so a controller shown again after finish can take
    // another picture.
    m_finished = false;
    layoutScreen();
    m_session.start();
    updateControls();
}

void CameraCaptureViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    // Stops the camera whenever the screen goes away, including the case where no picture was
    // taken.
    m_session.stop();
}

void CameraCaptureViewController::touchShutterButton() {
    // Repeats the shutter's enabled conditions, except the camera state, for direct calls that
    // bypass the button.
    if (m_request >= 0 || m_finished) {
        return;
    }
    // The answered id is what the imageCaptured and captureFailed handlers wait for;
    // updateControls then disables the shutter until one of them arrives.
    m_request = m_session.camera().capture();
    updateControls();
}

void CameraCaptureViewController::touchCancelButton() {
    finish(std::nullopt);
}

bool CameraCaptureViewController::cancelByEscape() {
    if (!m_cancel) {
        return false;
    }
    // Clicking the button keeps Escape on the button's clicked path. Answers false before the view
    // is loaded, when there is no button yet.
    m_cancel->click();
    return true;
}

void CameraCaptureViewController::finish(const std::optional<QImage>& picture) {
    // Only the first picture or cancel reaches the completion. The shutter is turned off before
    // the completion runs, since the completion dismisses the screen.
    if (m_finished) {
        return;
    }
    m_finished = true;
    m_session.stop();
    updateControls();
    if (m_completion) {
        m_completion(*this, picture);
    }
}

GradientButton* CameraCaptureViewController::shutterButton() {
    // Each accessor loads the view first, so callers get the widgets even before the screen is
    // shown.
    loadViewIfNeeded();
    return m_shutter;
}

GradientButton* CameraCaptureViewController::cancelButton() {
    loadViewIfNeeded();
    return m_cancel;
}

device::CameraView* CameraCaptureViewController::cameraView() {
    loadViewIfNeeded();
    return m_session.preview();
}

ui::Label* CameraCaptureViewController::hintLabel() {
    loadViewIfNeeded();
    return m_hint;
}

/*
 * The login screen: it builds a form of name and password fields, login and skip buttons, offline
 * and save-password switches, and info, forgot-password and biometric buttons, then stacks them in
 * a centred column that is laid out again on every resize of the root view. viewDidLoad builds the
 * controls, sets their texts, fills the fields from the stored login and registers theme callbacks
 * that refresh images and colours once the theme has been set up. A login goes through loginUser,
 * which picks the online or the offline login in LoginManager. While it runs, a load view covers
 * the screen and the login controls are disabled; success hands over to LoginHandOver and failure
 * shows an alert. Focus that is chosen before the screen is visible waits in m_pendingFocus until
 * a Show event or viewDidAppear can apply it.
 */
#include "app/backend/LoginViewController.h"

#include "app/backend/InterfaceManager.h"
#include "app/backend/LoginHandOver.h"
#include "app/backend/LoginManager.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/account/KeychainBridge.h"
#include "app/foundation/alerts/AlertManager.h"
#include "app/foundation/alerts/ErrorWords.h"
#include "app/foundation/alerts/LoadView.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/settings/AppSettings.h"
#include "app/foundation/settings/SettingsManager.h"
#include "app/foundation/theme/Theme.h"
#include "app/foundation/theme/ThemeImageBuilder.h"
#include "platform/log/Log.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TapGestureRecognizer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

using lang::text;

// Starts from the application font so the family follows the platform; the size is set in pixels
// rather than points.
QFont fontOfSize(int pixels, bool semibold = false) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixels);
    if (semibold) {
        font.setWeight(QFont::DemiBold);
    }
    return font;
}

// The white, thinly framed button of the login form. It shows keyboard focus with a frame in the theme's
// highlight colour, since Tab reaches it from the password field.
class FormButton final : public ui::Button {
public:
    // StrongFocus lets both a click and Tab give the button focus, which paintEvent then shows.
    // The tint is fixed to black because the button face is always white, whatever the theme.
    explicit FormButton(QWidget* parent) : ui::Button(parent) {
        setFocusPolicy(Qt::StrongFocus);
        setTintColor(Qt::black);
        setFont(fontOfSize(17, true));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // The painter lives in an inner block so it is closed before the base class paints the title
    // on top, since a widget should have only one active painter at a time.
    void paintEvent(QPaintEvent* event) override {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            // The half-pixel inset puts the 1 px pen on whole pixels, so the antialiased frame is
            // not smeared across two pixel rows.
            const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
            painter.setPen(QPen(QColor(128, 128, 128), 1));
            painter.setBrush(Qt::white);
            painter.drawRoundedRect(frame, 2, 2);
            if (hasFocus()) {
                painter.setPen(QPen(Theme::activeTheme().highlightColor(), 2));
                painter.setBrush(Qt::NoBrush);
                // Inset by 1 px so the 2 px focus pen stays inside the widget's rectangle instead
                // of being clipped at its edges.
                painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 2, 2);
            }
        }
        ui::Button::paintEvent(event);
    }
};

// Selects a field's whole text when a click gives it the focus, as Tab already does, so that typing replaces a
// name left from the last login instead of adding to it. A drag that selects part of the text keeps its choice.
class SelectAllOnClickFocus final : public QObject {
public:
    // The field is the parent, so the filter is deleted together with the field; makeTextField
    // depends on this when it creates the filter with a bare new and keeps no pointer.
    explicit SelectAllOnClickFocus(QLineEdit* field) : QObject(field), m_field(field) {
        field->installEventFilter(this);
    }

protected:
    // The select-all waits for the mouse release because the press that gives the focus also
    // places the cursor, which would undo a selection made at focus-in. FocusIn arms the flag only
    // for mouse focus, and FocusOut disarms it so a later click inside the field is left alone.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_field) {
            if (event->type() == QEvent::FocusIn) {
                m_selectOnRelease = static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason;
            } else if (event->type() == QEvent::FocusOut) {
                m_selectOnRelease = false;
            } else if (event->type() == QEvent::MouseButtonRelease && m_selectOnRelease) {
                m_selectOnRelease = false;
                // A drag during the first click has already made a selection, and that selection
                // is kept.
                if (!m_field->hasSelectedText()) {
                    m_field->selectAll();
                }
            }
        }
        // Every event still goes on to the field; the filter only watches and never consumes
        // anything.
        return QObject::eventFilter(watched, event);
    }

private:
    QLineEdit* m_field;
    bool m_selectOnRelease = false;
};

// secure gives the password echo mode. Only the name field gets the input hints, so the keyboard
// does not capitalise or autocomplete the typed user name.
QLineEdit* makeTextField(QWidget* parent, bool secure) {
    auto* field = new QLineEdit(parent);
    new SelectAllOnClickFocus(field);
    field->setEchoMode(secure ? QLineEdit::Password : QLineEdit::Normal);
    field->setFont(fontOfSize(17));
    // Qt's own macOS focus ring is turned off because the style sheet below draws the focus
    // border. There the padding drops from 10 to 9 px as the border grows from 1 to 2 px, so the
    // text stays 11 px from the edge in both states.
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The same white, grey-framed look as the buttons below the fields, whatever the theme's background.
    field->setStyleSheet(QStringLiteral("QLineEdit { background: white; color: black; border: 1px solid #808080;"
                                        " border-radius: 2px; padding: 0 10px; }"
                                        "QLineEdit:focus { border: 2px solid %1; padding: 0 9px; }")
                             .arg(Theme::activeTheme().highlightColor().name()));
    field->setFrame(false);
    if (!secure) {
        field->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    }
    return field;
}

// Labels shrink their text to fit, because layoutControls may make them narrower than their text,
// as it does for the offline label beside the info button.
ui::Label* makeLabel(QWidget* parent, int size) {
    auto* label = new ui::Label(parent);
    label->setFont(fontOfSize(size));
    label->setAdjustsFontSizeToFitWidth(true);
    return label;
}

// The information mark: a ring with a dotted "i", drawn as a template image that the button tints.
QPixmap infoImage() {
    // Drawn at ratio 2 into a 44 × 44 pixel map that presents as 22 × 22. The painter keeps
    // logical coordinates, so every figure below is given in the 22-unit box.
    const qreal ratio = 2.0;
    QPixmap pixmap(QSize(22, 22) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1.6));
    painter.setBrush(Qt::NoBrush);
    // Ring: 1.5 + 19 + 1.5 fills the 22-unit box, and half the 1.6 pen (0.8) still fits inside the
    // 1.5 inset.
    painter.drawEllipse(QRectF(1.5, 1.5, 19, 19));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(QRectF(9.7, 5.2, 2.6, 2.6));
    painter.drawRoundedRect(QRectF(9.8, 9.2, 2.4, 8), 1, 1);
    return pixmap;
}

// Read fresh from the settings on each call, so a change made with the switch is seen by the next
// _restoreLogin.
bool savePasswordOn() {
    return SettingsManager::sharedInstance().boolSettingInGroup(settingkeys::kLoginGroup,
                                                                settingkeys::kLoginSavePassword);
}

}  // namespace

// The clock is held by reference and passed to the tap recognizer, the switches and the load view,
// so it must outlive this controller.
LoginViewController::LoginViewController(QObject* parent, dispatch::Clock& clock)
    : ui::ViewController(parent), m_clock(clock) {}

LoginViewController::~LoginViewController() = default;

// Order matters here: the controls must exist before switchUILanguage sets their texts, the
// save-password switch is set before _restoreLogin reads the same setting, and layoutControls runs
// last so the hidden rows are already left out.
void LoginViewController::viewDidLoad() {
    buildControls();
    switchUILanguage();

    // A tap anywhere ends typing in both fields. Mouse events still reach the controls under the tap.
    m_keyboardTap = new ui::TapGestureRecognizer(view(), m_clock);
    m_keyboardTap->setAction([this](ui::GestureRecognizer& recognizer) {
        if (recognizer.state() != ui::GestureState::Recognized) {
            return;
        }
        // Only a focused field loses focus, and only when the tap, mapped from root-view
        // coordinates into the field's own, falls outside it. A tap inside the focused field keeps
        // the cursor there.
        for (QLineEdit* field : {m_nameTextField.data(), m_passwordTextField.data()}) {
            if (field && field->hasFocus() &&
                !field->rect().contains(field->mapFrom(view(), recognizer.location().toPoint()))) {
                field->clearFocus();
            }
        }
    });

    m_versionLabel->setText(QStringLiteral("v%1").arg(QCoreApplication::applicationVersion()));
    applyThemeImages();
    applyThemeColors();

    m_offlineSwitch->setOn(InterfaceManager::isInOfflineMode());
    m_savePasswordSwitch->setOn(savePasswordOn());
    // Without a keyring the credentials last only as long as this run: a password cannot be saved, so the choice
    // is not offered.
    if (KeychainBridge::keepsCredentialsInMemoryOnly()) {
        // Hidden widgets drop out of the rows in layoutControls, so the column closes up around
        // them.
        m_savePasswordLabel->hide();
        m_savePasswordSwitch->hide();
    }

    // No biometric check exists on this platform, so the button only shows where the device reports one.
    if (AppSettings::biometricAuthEnabled() && BiometricAuthHelper::isFaceIDAvailable()) {
        m_biometricAuthButton->setImage(QPixmap::fromImage(ThemeImageBuilder::iconResource(QStringLiteral("face-id"))));
    } else if (AppSettings::biometricAuthEnabled() && BiometricAuthHelper::isTouchIDAvailable()) {
        m_biometricAuthButton->setImage(
            QPixmap::fromImage(ThemeImageBuilder::iconResource(QStringLiteral("touch-id"))));
    } else {
        m_biometricAuthButton->hide();
    }

    _restoreLogin();

    if (!AppSettings::skipLoginEnabled()) {
        m_skipButton->hide();
        // A height of zero is what makes layoutControls leave the skip row out.
        m_skipButtonHeight = 0;
    }

    // The QPointer makes the theme callbacks do nothing if the controller is destroyed before the
    // theme setup ends.
    QPointer<LoginViewController> self(this);
    // On success, images and colours are taken again from the set-up theme; on failure the current
    // look stays. Both paths mark the theme as settled.
    Theme::activeTheme().executeBlockAfterCompleteSetup([self] {
        if (self) {
            self->applyThemeImages();
            self->applyThemeColors();
            self->themeSettled();
        }
    });
    Theme::activeTheme().executeBlockAfterFailedSetup([self] {
        if (self) {
            self->themeSettled();
        }
    });
    Theme::activeTheme().setupAppearance();
    // Laid out after every hide above, so that only visible rows take space.
    layoutControls();
}

// The flag lets eventFilter log the first finished frame. update() asks for a repaint, so a Paint
// event arrives after the flag is set even if the screen has already been drawn.
void LoginViewController::themeSettled() {
    m_themeSettled = true;
    if (isViewLoaded()) {
        view()->update();
    }
}

void LoginViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // The password-reset setting is read again on each appearance, and the following relayout adds
    // or drops that row to match.
    m_forgotPassword->setVisible(AppSettings::passwordResetEnabled());
    layoutControls();
}

void LoginViewController::buildControls() {
    QWidget* root = view();
    // The root view's resize, show and paint events all reach eventFilter. The controls below are
    // children of the root, which owns them.
    root->installEventFilter(this);

    m_backgroundImageView = new ui::ImageView(root);
    m_backgroundImageView->setContentMode(ui::ContentMode::AspectFill);
    m_titleImageView = new ui::ImageView(root);
    m_titleImageView->setContentMode(ui::ContentMode::AspectFit);

    m_nameTextField = makeTextField(root, false);
    m_nameTextField->setObjectName(QStringLiteral("nameTextField"));
    m_passwordTextField = makeTextField(root, true);
    m_passwordTextField->setObjectName(QStringLiteral("passwordTextField"));
    // Return in the name field moves focus to the password field; Return in the password field
    // clicks login (see textFieldShouldReturn).
    connect(m_nameTextField, &QLineEdit::returnPressed, this, [this] { textFieldShouldReturn(m_nameTextField); });
    connect(m_passwordTextField, &QLineEdit::returnPressed, this,
            [this] { textFieldShouldReturn(m_passwordTextField); });

    m_loginButton = new FormButton(root);
    m_skipButton = new FormButton(root);
    connect(m_loginButton, &QAbstractButton::clicked, this, &LoginViewController::loginButtonTouched);
    connect(m_skipButton, &QAbstractButton::clicked, this, &LoginViewController::skipButtonTouched);

    m_offlineLabel = makeLabel(root, 17);
    m_offlineSwitch = new ui::Switch(root, m_clock);
    connect(m_offlineSwitch, &ui::Switch::valueChanged, this, &LoginViewController::offlineSwitchChanged);
    m_infoButton = new ui::Button(root);
    m_infoButton->setImage(infoImage());
    m_infoButton->setImageIsTemplate(true);
    connect(m_infoButton, &QAbstractButton::clicked, this, &LoginViewController::infoButtonTouched);

    m_savePasswordLabel = makeLabel(root, 17);
    m_savePasswordSwitch = new ui::Switch(root, m_clock);
    connect(m_savePasswordSwitch, &ui::Switch::valueChanged, this, &LoginViewController::savePasswordSwitchChanged);

    m_forgotPassword = new ui::Button(root);
    m_forgotPassword->setFont(fontOfSize(15));
    connect(m_forgotPassword, &QAbstractButton::clicked, this, &LoginViewController::forgotPasswordButtonTouched);

    m_biometricAuthButton = new ui::Button(root);
    m_biometricAuthButton->setImageIsTemplate(true);
    connect(m_biometricAuthButton, &QAbstractButton::clicked, this, &LoginViewController::biometricAuthButtonTouched);

    m_versionLabel = makeLabel(root, 13);
    m_versionLabel->setAlignment(Qt::AlignCenter);

    // Keyboard users go from the name to the password and on to the login button; the switches come after.
    for (QWidget* widget : std::initializer_list<QWidget*>{m_offlineSwitch, m_savePasswordSwitch, m_infoButton,
                                                           m_forgotPassword, m_biometricAuthButton}) {
        widget->setFocusPolicy(Qt::TabFocus);
    }
    QWidget::setTabOrder(m_nameTextField, m_passwordTextField);
    QWidget::setTabOrder(m_passwordTextField, m_loginButton);
    QWidget::setTabOrder(m_loginButton, m_skipButton);
    QWidget::setTabOrder(m_skipButton, m_offlineSwitch);
    QWidget::setTabOrder(m_offlineSwitch, m_savePasswordSwitch);
    QWidget::setTabOrder(m_savePasswordSwitch, m_forgotPassword);
}

void LoginViewController::switchUILanguage() {
    // Before the view has loaded, the controls do not exist yet, so the call does nothing;
    // viewDidLoad runs it once they do.
    if (!isViewLoaded()) {
        return;
    }
    m_nameTextField->setPlaceholderText(text("USERNAME", "Username"));
    m_passwordTextField->setPlaceholderText(text("PASSWORD", "Password"));
    m_offlineLabel->setText(text("OFFLINE", "Offline"));
    m_savePasswordLabel->setText(text("SAVE_PASSWORD", "Save password"));
    m_loginButton->setTitle(text("LOGIN", "Login"));
    m_skipButton->setTitle(text("SKIP", "Skip"));
    m_forgotPassword->setTitle(text("FORGOT_PASSWORD", "Forgot password"));
    m_infoButton->setToolTip(text("INFO", "Info"));
    // Relaid out because the width of the offline text decides where the info button sits.
    layoutControls();
}

void LoginViewController::applyThemeImages() {
    if (!isViewLoaded()) {
        return;
    }
    m_backgroundImageView->setImage(QPixmap::fromImage(ThemeImageBuilder::activeImageBuilder().loginBackgroundImage()));
    m_titleImageView->setImage(QPixmap::fromImage(Theme::activeTheme().loginLogoImage()));
}

void LoginViewController::applyThemeColors() {
    if (!isViewLoaded()) {
        return;
    }
    // The texts and marks lie on the login gradient, which a server theme may make as dark as its text colour.
    const Theme& theme = Theme::activeTheme();
    // One colour is chosen against all the gradient's colours and used for every label and tinted
    // button that lies directly on the background.
    const QColor text = theme.readableTextColor(theme.loginBackgroundColors());
    for (ui::Label* label : {m_offlineLabel.data(), m_savePasswordLabel.data(), m_versionLabel.data()}) {
        label->setTextColor(text);
    }
    for (ui::Button* button : {m_infoButton.data(), m_forgotPassword.data(), m_biometricAuthButton.data()}) {
        button->setTintColor(text);
    }
}

// Resize runs the layout again, Show applies any focus that is still waiting, and the first paint
// after the theme has settled is logged once. std::exchange returns the old flag and sets it, so
// only that first paint passes the check.
bool LoginViewController::eventFilter(QObject* watched, QEvent* event) {
    if (isViewLoaded() && watched == view() && event->type() == QEvent::Resize) {
        layoutControls();
    }
    if (isViewLoaded() && watched == view() && event->type() == QEvent::Show) {
        applyPendingFocus();
    }
    if (isViewLoaded() && watched == view() && event->type() == QEvent::Paint && m_themeSettled &&
        !std::exchange(m_finishedFrameNoted, true)) {
        // The screen's controls paint after it within the same frame: the frame is complete once that is done.
        QMetaObject::invokeMethod(
            this, [] { LOG_INFO(QStringLiteral("Login screen drawn with its look")); }, Qt::QueuedConnection);
    }
    return ui::ViewController::eventFilter(watched, event);
}

void LoginViewController::layoutControls() {
    // m_loginButton stays null until buildControls creates it, so a call made earlier, such as one
    // caused by a resize, does nothing.
    if (!isViewLoaded() || !m_loginButton) {
        return;
    }
    const QSize size = view()->size();
    m_backgroundImageView->setGeometry(QRect(QPoint(0, 0), size));

    // The available width is clamped at 0 on very narrow views. On a pad the form is capped at
    // kFormWidth and centred by left, while on a phone it fills the space between the margins.
    const int available = std::max(0, size.width() - 2 * kMargin);
    const int width = ui::Device::isPad() ? std::min(kFormWidth, available) : available;
    const int left = (size.width() - width) / 2;
    const int logoHeight = ui::Device::isPad() ? 120 : 96;
    const int versionHeight = 20;
    const int versionArea = versionHeight + 2 * kMargin;

    struct Row {
        QWidget* widget;
        int gapBefore;
        int height;
    };
    // Each row carries its gap above it and its height. With only these fixed rows and the offline
    // row visible, total = 96 + (32 + 8 + 16 + 16) + 5 × kControlHeight on a phone.
    std::vector<Row> rows = {{m_titleImageView, 0, logoHeight},
                             {m_nameTextField, 32, kControlHeight},
                             {m_passwordTextField, 8, kControlHeight},
                             {m_loginButton, 16, kControlHeight}};
    if (m_skipButtonHeight > 0) {
        rows.push_back({m_skipButton, 8, m_skipButtonHeight});
    }
    rows.push_back({m_offlineLabel, 16, kControlHeight});
    if (!m_savePasswordLabel->isHidden()) {
        // A gap of 0 puts the save-password row directly under the offline row, so the two switch
        // rows form one block.
        rows.push_back({m_savePasswordLabel, 0, kControlHeight});
    }
    if (!m_forgotPassword->isHidden()) {
        rows.push_back({m_forgotPassword, 8, kControlHeight});
    }
    if (!m_biometricAuthButton->isHidden()) {
        rows.push_back({m_biometricAuthButton, 8, kControlHeight});
    }
    int total = 0;
    for (const Row& row : rows) {
        total += row.gapBefore + row.height;
    }
    // Centred in the space above the version label, but never above the top margin.
    int y = std::max(kMargin, (size.height() - versionArea - total) / 2);
    for (const Row& row : rows) {
        y += row.gapBefore;
        const QRect frame(left, y, width, row.height);
        // On a switch row the switch is right-aligned and centred vertically, and the label takes
        // the rest of the row minus an 8 px gap.
        if (row.widget == m_offlineLabel || row.widget == m_savePasswordLabel) {
            auto* rowSwitch = row.widget == m_offlineLabel ? m_offlineSwitch.data() : m_savePasswordSwitch.data();
            const QSize switchSize = rowSwitch->sizeHint();
            rowSwitch->setGeometry(QRect(frame.right() + 1 - switchSize.width(),
                                         frame.top() + (frame.height() - switchSize.height()) / 2, switchSize.width(),
                                         switchSize.height()));
            int labelWidth = frame.width() - switchSize.width() - 8;
            if (row.widget == m_offlineLabel) {
                const int textWidth = QFontMetrics(m_offlineLabel->font()).horizontalAdvance(m_offlineLabel->text());
                // The info button sits 4 px after the end of the offline text, but no further
                // right than one control width plus 8 px before the switch. For example, with the
                // frame at left 20 and text 60 px wide, infoLeft is 84 unless the switch is closer
                // than that.
                const int infoLeft = std::min(frame.left() + textWidth + 4, rowSwitch->x() - 8 - kControlHeight);
                labelWidth = infoLeft - frame.left();
                m_infoButton->setGeometry(QRect(infoLeft, frame.top(), kControlHeight, kControlHeight));
            }
            row.widget->setGeometry(QRect(frame.topLeft(), QSize(std::max(0, labelWidth), frame.height())));
        } else if (row.widget == m_biometricAuthButton) {
            // The biometric button is a square of kControlHeight, centred in its row rather than
            // stretched across it.
            row.widget->setGeometry(
                QRect(frame.center().x() - kControlHeight / 2, frame.top(), kControlHeight, kControlHeight));
        } else {
            row.widget->setGeometry(frame);
        }
        y += row.height;
    }
    // The version label is pinned to the bottom margin, whatever the height of the column above
    // it.
    m_versionLabel->setGeometry(QRect(left, size.height() - kMargin - versionHeight, width, versionHeight));
}

void LoginViewController::_restoreLogin() {
    const QString current = AccountManager::currentUsername();
    // For the shared default user or the skip-login user the fields stay empty, so their
    // credentials are not shown. The emptiness check keeps an unset skip-login user from matching
    // an empty current name.
    if (current == AccountManager::defaultUsername() ||
        (!current.isEmpty() && current == AppSettings::skipLoginUser())) {
        return;
    }
    const QString stored = KeychainBridge::username();
    // The name kept in the keychain is preferred; the current account name is used only when the
    // keychain holds none.
    m_nameTextField->setText(stored.isEmpty() ? current : stored);
    if (savePasswordOn()) {
        m_passwordTextField->setText(KeychainBridge::password());
    } else {
        // Without a saved password, focus goes to the first field to fill: the name field when it
        // is empty, otherwise the password field. When the password is filled in, no focus is
        // chosen.
        m_pendingFocus = m_nameTextField->text().isEmpty() ? m_nameTextField : m_passwordTextField;
        applyPendingFocus();
    }
}

// Called from _restoreLogin, from the Show event and from viewDidAppear. The first call that finds
// the widget visible applies the focus and clears the pending choice, so the later calls do
// nothing.
void LoginViewController::applyPendingFocus() {
    // A widget that is not on screen yet loses the focus when its window is shown, so the choice waits until the
    // screen has appeared.
    if (m_pendingFocus && m_pendingFocus->isVisible()) {
        m_pendingFocus->setFocus(Qt::OtherFocusReason);
        m_pendingFocus = nullptr;
    }
}

void LoginViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    applyPendingFocus();
}

void LoginViewController::loginUser(const QString& username, const QString& password) {
    // The controls are disabled while a login runs; this also holds off a call that comes another way.
    if (LoginManager::isLoginRunning()) {
        return;
    }
    QPointer<LoginViewController> self(this);
    const auto succeeded = [self] {
        if (self) {
            self->loginSucceeded();
        }
    };
    showCheckLoginAnimation();
    // When the network is reachable the online login is used, and LoginManager itself falls back
    // to offline on a failed request. Otherwise only the offline login is tried.
    if (InterfaceManager::isReachable()) {
        LoginManager::loginWithUserName(username, password, succeeded, [self](const Error& error) {
            if (self) {
                self->loginFailedWithExplanation(error);
            }
        });
        return;
    }
    LoginManager::loginOfflineUserWithName(
        username, password, succeeded, [self, username, password](const Error& error) {
            if (!self) {
                return;
            }
            // The animation is hidden before the offline-mode alert, so the controls are usable
            // again while that alert is shown.
            self->hideCheckLoginAnimation();
            if (!InterfaceManager::isInOfflineMode()) {
                self->loginFailedWithExplanation(error);
                return;
            }
            InterfaceManager::sharedInstance().showOfflineModeAlertWithCompletionBlock(
                [self, username, password](bool declined) {
                    if (!self || declined) {
                        return;
                    }
                    // Accepting the alert turns the switch off and runs loginUser again with the
                    // same credentials, which shows the animation again and checks reachability
                    // afresh.
                    self->m_offlineSwitch->setOn(false, true);
                    self->loginUser(username, password);
                });
        });
}

void LoginViewController::loginSucceeded() {
    // The controls are re-enabled and the load view is removed before the hand-over, so nothing of
    // the busy state is left behind.
    hideCheckLoginAnimation();
    LoginHandOver::loginSucceeded();
}

void LoginViewController::loginFailedWithExplanation(const Error& error) {
    // A failed exchange is told in the interface language; its transport details (status, address) are for the log.
    const QString explanation = ErrorWords::forAlert(error);
    hideCheckLoginAnimation();
    // forceShowAlertWithTitle is used for each alert on this screen.
    AlertManager::sharedInstance().forceShowAlertWithTitle(text("LOGIN_FAILED", "Login failed"), explanation, nullptr,
                                                           text("DISMISS", "Dismiss"));
}

void LoginViewController::showCheckLoginAnimation() {
    // Loading the view first means a login started before the screen has loaded still has a view
    // to centre the load view in. The m_loadView check prevents a second overlay.
    loadViewIfNeeded();
    setLoginControlsEnabled(false);
    if (!m_loadView) {
        m_loadView = LoadView::showCentredIn(view(), m_clock);
    }
}

void LoginViewController::hideCheckLoginAnimation() {
    if (!isViewLoaded()) {
        return;
    }
    setLoginControlsEnabled(true);
    // The pointer is cleared so that the next showCheckLoginAnimation creates a fresh load view.
    LoadView::hideAndRemove(m_loadView);
    m_loadView = nullptr;
}

void LoginViewController::setLoginControlsEnabled(bool enabled) {
    // Every control that starts a login: one login runs at a time, and the screen shows which one is under way.
    for (ui::Button* button : {m_loginButton.data(), m_skipButton.data(), m_biometricAuthButton.data()}) {
        // The null checks allow this to run before buildControls has created every button.
        if (button) {
            button->setEnabled(enabled);
        }
    }
}

void LoginViewController::loginButtonTouched() {
    const QString name = m_nameTextField->text();
    const QString password = m_passwordTextField->text();
    // Both fields must be non-empty; otherwise an alert asks for the credentials and no login
    // starts.
    if (!name.isEmpty() && !password.isEmpty()) {
        loginUser(name, password);
        return;
    }
    AlertManager::sharedInstance().forceShowAlertWithTitle(text("ERROR", "Error"),
                                                           text("LOGIN_EMPTY_MSG", "Please type in your credentials"),
                                                           nullptr, text("CANCEL", "Cancel"));
}

void LoginViewController::skipButtonTouched() {
    // The configured skip credentials take the same loginUser path, so they get the same
    // running-login guard and the same online or offline choice.
    loginUser(AppSettings::skipLoginUser(), AppSettings::skipLoginPassword());
}

void LoginViewController::biometricAuthButtonTouched() {
    QPointer<LoginViewController> self(this);
    // The helper answers false on this platform. On success the fields are filled from the
    // keychain, keeping the typed name if the keychain holds none, and a click on the login button
    // then runs the normal empty-field check.
    BiometricAuthHelper::evaluateBiometricFeature([self](bool success) {
        if (!self || !success) {
            return;
        }
        const QString name = KeychainBridge::username();
        if (!name.isEmpty()) {
            self->m_nameTextField->setText(name);
        }
        self->m_passwordTextField->setText(KeychainBridge::password());
        self->m_loginButton->click();
    });
}

void LoginViewController::forgotPasswordButtonTouched() {
    auto dialog = ui::AlertController::create(text("FORGOT_PASSWORD", "Forgot password"),
                                              text("ENTER_USERNAME", "Please enter your username"));
    // The dialog's field starts with the name already typed on the login screen.
    dialog->addTextField({m_nameTextField->text(), text("USERNAME", "Username"), false});
    dialog->addButton(text("CANCEL", "Cancel"), ui::AlertButtonStyle::Cancel);
    // The index of the Reset button is captured, so the completion can tell Reset apart from
    // Cancel.
    const int reset = dialog->addButton(text("RESET", "Reset"));
    QPointer<LoginViewController> self(this);
    dialog->setCompletion([self, reset](int buttonIndex, const QStringList& fieldTexts) {
        if (!self || buttonIndex != reset) {
            return;
        }
        // The entered name is trimmed, and a name that is empty after trimming sends nothing.
        const QString username = fieldTexts.value(0).trimmed();
        if (!username.isEmpty()) {
            self->sendPasswordReset(username);
        }
    });
    dialog->show();
}

void LoginViewController::sendPasswordReset(const QString& username) {
    // The load view also disables the login controls while the reset request runs.
    showCheckLoginAnimation();
    QPointer<LoginViewController> self(this);
    // Both outcomes share this step: it hides the animation, then shows an alert with a single OK
    // button. Nothing happens if the controller is gone.
    const auto answer = [self](const char* titleKey, const char* titleDefault, const char* messageKey,
                               const char* messageDefault) {
        if (!self) {
            return;
        }
        self->hideCheckLoginAnimation();
        auto alert = ui::AlertController::create(text(titleKey, titleDefault), text(messageKey, messageDefault));
        alert->addButton(text("OK", "Ok"));
        alert->show();
    };
    InterfaceManager::sharedInstance().forgotPasswordForUser(
        username,
        [answer] {
            answer("SUCCESS", "Success", "PASSWORD_RESET_SUCCESS",
                   "Your password was reset successfully. A new password was sent to you via mail.");
        },
        [answer](const Error&) {
            answer("ERROR", "Error", "PASSWORD_RESET_ERROR",
                   "Could not reset your password. Please check your username and internet connection.");
        });
}

void LoginViewController::infoButtonTouched() {
    AlertManager::sharedInstance().forceShowAlertWithTitle(
        text("INFO", "Info"),
        text("OFFLINEMODE_INFO_TEXT",
             "Activate offline mode if you have a slow or no internet connection. In offline mode the app does not try "
             "to connect the server. Only synced data will be available in this mode."),
        nullptr, text("Ok", "Ok"));
}

void LoginViewController::offlineSwitchChanged() {
    // The offline mode follows the switch at once; loginUser reads it through InterfaceManager
    // when a login fails offline.
    InterfaceManager::sharedInstance().activeOfflineMode(m_offlineSwitch->isOn());
}

void LoginViewController::savePasswordSwitchChanged() {
    // Saved at once, and read back by savePasswordOn the next time _restoreLogin fills the fields.
    SettingsManager::sharedInstance().writeSettingInGroup(settingkeys::kLoginGroup, settingkeys::kLoginSavePassword,
                                                          m_savePasswordSwitch->isOn());
}

// Always returns true; the only effect is moving the focus or clicking login, depending on which
// field is passed.
bool LoginViewController::textFieldShouldReturn(QLineEdit* textField) {
    if (textField == m_nameTextField) {
        m_passwordTextField->setFocus(Qt::TabFocusReason);
    } else if (textField == m_passwordTextField) {
        m_loginButton->click();
    }
    return true;
}

bool LoginViewController::shouldAutorotate() const {
    // Only a pad rotates with the device.
    return ui::Device::isPad();
}

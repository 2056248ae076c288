#pragma once

#include "app/foundation/alerts/LoadView.h"
#include "platform/core/Clock.h"
#include "platform/core/Error.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/ViewController.h"

#include <QLineEdit>
#include <QPointer>
#include <QString>

// The screen of the personal login: user name and password, the shared skip-login user, offline mode, the
// save-password choice and the password reset. Every login goes through LoginManager; a successful one is handed
// to LoginHandOver, whose handler (the app delegate's post-login sequence) replaces this screen. The screen keeps
// no login state of its own: credentials live in the keychain and the settings.
//
// The form is a column centred on the themed background: at most kFormWidth wide on a tablet, the window width
// less the margins on a phone. Main thread only.
class LoginViewController : public ui::ViewController {
    Q_OBJECT

public:
    static constexpr int kFormWidth = 360;
    static constexpr int kMargin = 16;
    static constexpr int kControlHeight = 44;

    explicit LoginViewController(QObject* parent = nullptr, dispatch::Clock& clock = dispatch::Clock::system());
    ~LoginViewController() override;

    // Outlets; null until the view is loaded.
    QLineEdit* nameTextField() const { return m_nameTextField; }
    QLineEdit* passwordTextField() const { return m_passwordTextField; }
    ui::Button* loginButton() const { return m_loginButton; }
    ui::Button* skipButton() const { return m_skipButton; }
    // The height of the skip button's row: 0 while the deployment offers no skip login.
    int skipButtonHeight() const { return m_skipButtonHeight; }
    ui::Button* forgotPassword() const { return m_forgotPassword; }
    ui::Button* biometricAuthButton() const { return m_biometricAuthButton; }
    ui::Button* infoButton() const { return m_infoButton; }
    ui::Label* offlineLabel() const { return m_offlineLabel; }
    ui::Switch* offlineSwitch() const { return m_offlineSwitch; }
    ui::Label* savePasswordLabel() const { return m_savePasswordLabel; }
    ui::Switch* savePasswordSwitch() const { return m_savePasswordSwitch; }
    ui::Label* versionLabel() const { return m_versionLabel; }
    ui::ImageView* backgroundImageView() const { return m_backgroundImageView; }
    ui::ImageView* titleImageView() const { return m_titleImageView; }
    // The busy overlay while it is shown, else null.
    LoadView* loadView() const { return m_loadView; }

    // Logs in online, or offline while offline mode is on.
    void loginUser(const QString& username, const QString& password);
    // The busy state while a login runs (the busy view, the login controls disabled); the app delegate also shows it
    // while it tries the automatic re-login.
    void showCheckLoginAnimation();
    void hideCheckLoginAnimation();
    void loginFailedWithExplanation(const Error& error);
    // Sets the texts that depend on the UI language.
    void switchUILanguage();

    // Actions of the controls.
    void loginButtonTouched();
    void skipButtonTouched();
    void biometricAuthButtonTouched();
    void forgotPasswordButtonTouched();
    void infoButtonTouched();
    void offlineSwitchChanged();
    void savePasswordSwitchChanged();
    // Return in the name field moves to the password field; return in the password field presses login.
    bool textFieldShouldReturn(QLineEdit* textField);
    bool shouldAutorotate() const;

    // Fills the fields from the keychain for the user who logged in last.
    void _restoreLogin();

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void layoutControls();
    void applyThemeImages();
    void applyThemeColors();
    void loginSucceeded();
    void setLoginControlsEnabled(bool enabled);
    void sendPasswordReset(const QString& username);
    void applyPendingFocus();
    void themeSettled();

    dispatch::Clock& m_clock;
    QPointer<QLineEdit> m_nameTextField;
    QPointer<QLineEdit> m_passwordTextField;
    QPointer<ui::Button> m_loginButton;
    QPointer<ui::Button> m_skipButton;
    int m_skipButtonHeight = kControlHeight;
    QPointer<ui::Button> m_forgotPassword;
    QPointer<ui::Button> m_biometricAuthButton;
    QPointer<ui::Button> m_infoButton;
    QPointer<ui::Label> m_offlineLabel;
    QPointer<ui::Switch> m_offlineSwitch;
    QPointer<ui::Label> m_savePasswordLabel;
    QPointer<ui::Switch> m_savePasswordSwitch;
    QPointer<ui::Label> m_versionLabel;
    QPointer<ui::ImageView> m_backgroundImageView;
    QPointer<ui::ImageView> m_titleImageView;
    QPointer<ui::TapGestureRecognizer> m_keyboardTap;
    QPointer<LoadView> m_loadView;
    QPointer<QLineEdit> m_pendingFocus;
    // The server's look has arrived (or will not): the next frame drawn is the finished screen, which the log notes
    // once, so that the time from the start to it can be read from outside.
    bool m_themeSettled = false;
    bool m_finishedFrameNoted = false;
};

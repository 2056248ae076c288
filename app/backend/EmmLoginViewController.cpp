#include "app/backend/EmmLoginViewController.h"

#include "app/backend/InterfaceManager.h"
#include "app/backend/LoginHandOver.h"
#include "app/backend/LoginManager.h"
#include "app/foundation/alerts/LoadView.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/settings/AppSettings.h"
#include "app/foundation/theme/Theme.h"
#include "app/foundation/theme/ThemeImageBuilder.h"
#include "platform/device/EmmSdk.h"
#include "platform/log/Log.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TapGestureRecognizer.h"

#include <QEvent>
#include <QPixmap>

#include <algorithm>

EmmLoginViewController::EmmLoginViewController(QObject* parent, dispatch::Clock& clock)
    : ui::ViewController(parent), m_clock(clock) {}

EmmLoginViewController::~EmmLoginViewController() = default;

QString EmmLoginViewController::managedUsername() {
    // A configuration without "userid" gives "@<domain>", which the server refuses; the failure alert follows.
    const QString userId = device::EmmSdk::shared().configuration().value(QStringLiteral("userid")).toString();
    return userId + QLatin1Char('@') + QLatin1String(kManagedLoginDomain);
}

void EmmLoginViewController::viewDidLoad() {
    QWidget* root = view();
    root->installEventFilter(this);
    m_backgroundImageView = new ui::ImageView(root);
    m_backgroundImageView->setContentMode(ui::ContentMode::AspectFill);
    m_titleImageView = new ui::ImageView(root);
    m_titleImageView->setContentMode(ui::ContentMode::AspectFit);

    m_tapGesture = new ui::TapGestureRecognizer(root, m_clock);
    m_tapGesture->setAction([this](ui::GestureRecognizer& recognizer) {
        if (recognizer.state() == ui::GestureState::Recognized) {
            didTouchScreen();
        }
    });
    layoutImages();
}

void EmmLoginViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    applyThemeImages();
}

void EmmLoginViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    QPointer<EmmLoginViewController> self(this);
    Theme::activeTheme().executeBlockAfterCompleteSetup([self] {
        if (self) {
            self->applyThemeImages();
        }
    });
}

void EmmLoginViewController::applyThemeImages() {
    if (!isViewLoaded()) {
        return;
    }
    m_titleImageView->setImage(QPixmap::fromImage(Theme::activeTheme().loginLogoImage()));
    m_backgroundImageView->setImage(QPixmap::fromImage(ThemeImageBuilder::activeImageBuilder().loginBackgroundImage()));
}

bool EmmLoginViewController::eventFilter(QObject* watched, QEvent* event) {
    if (isViewLoaded() && watched == view() && event->type() == QEvent::Resize) {
        layoutImages();
    }
    return ui::ViewController::eventFilter(watched, event);
}

void EmmLoginViewController::layoutImages() {
    const QSize size = view()->size();
    m_backgroundImageView->setGeometry(QRect(QPoint(0, 0), size));
    // The logo at the size it has on the personal login screen, a little above the middle.
    const int margin = 16;
    const int width = ui::Device::isPad() ? std::min(360, size.width() - 2 * margin) : size.width() - 2 * margin;
    const int height = ui::Device::isPad() ? 120 : 96;
    m_titleImageView->setGeometry(
        QRect((size.width() - width) / 2, std::max(margin, size.height() * 2 / 5 - height / 2), width, height));
}

void EmmLoginViewController::didTouchScreen() {
    login();
}

void EmmLoginViewController::login() {
    // A tap while the agent's go-ahead (or an earlier tap) logs in starts nothing: the running login goes on.
    if (LoginManager::isLoginRunning()) {
        return;
    }
    const QString username = managedUsername();
    // The managed password is the same for every managed user of a deployment, so it is a deployment secret: it
    // comes from the deployment configuration and is never logged.
    const QString password = AppSettings::managedLoginPassword();
    if (password.isEmpty()) {
        LOG_WARN(QStringLiteral("The deployment configuration has no managed-login password"));
    }
    QPointer<EmmLoginViewController> self(this);
    // The user id is outside input and becomes the user part of a Basic credential, which ends at the first colon:
    // an id holding one (or a control character) would send another user and password than configured.
    const QString userId = username.left(username.lastIndexOf(QLatin1Char('@')));
    if (userId.contains(QLatin1Char(':')) ||
        std::any_of(userId.begin(), userId.end(), [](QChar c) { return c.category() == QChar::Other_Control; })) {
        LOG_ERROR(QStringLiteral("The managed user id is not usable for a login"));
        loginFailed();
        return;
    }
    const auto succeeded = [self] {
        if (self) {
            self->hideBusyView();
        }
        LoginHandOver::loginSucceeded();
    };
    const auto failed = [self](const Error&) {
        if (self) {
            self->hideBusyView();
            self->loginFailed();
        }
    };
    showBusyView();
    if (InterfaceManager::isReachable()) {
        LoginManager::corvaneLoginWithUsername(username, password, succeeded, failed);
    } else {
        LoginManager::loginOfflineUserWithName(username, password, succeeded, failed);
    }
}

void EmmLoginViewController::showBusyView() {
    if (isViewLoaded() && !m_loadView) {
        m_loadView = LoadView::showCentredIn(view(), m_clock);
    }
}

void EmmLoginViewController::hideBusyView() {
    LoadView::hideAndRemove(m_loadView);
    m_loadView = nullptr;
}

void EmmLoginViewController::loginFailed() {
    auto alert = ui::AlertController::create(
        LanguageSwitcher::get(QStringLiteral("LOGIN"), QStringLiteral("Login")),
        LanguageSwitcher::get(QStringLiteral("LOGIN_FAILED"), QStringLiteral("Login failed")));
    alert->addButton(LanguageSwitcher::get(QStringLiteral("OK"), QStringLiteral("Ok")));
    alert->show();
}

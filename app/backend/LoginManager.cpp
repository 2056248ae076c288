#include "app/backend/LoginManager.h"

#include "app/backend/InterfaceManager.h"
#include "app/backend/PasswordVerifier.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/account/KeychainBridge.h"
#include "app/foundation/account/UserSession.h"
#include "app/foundation/alerts/AlertView.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/services/SyncControl.h"
#include "app/foundation/settings/AppSettings.h"
#include "app/foundation/settings/SettingsManager.h"
#include "app/foundation/tracking/TrackEvent.h"
#include "platform/core/Clock.h"
#include "platform/core/UserDefaults.h"
#include "platform/log/Log.h"
#include "platform/net/HttpTypes.h"
#include "platform/store/ActiveRecord.h"

#include <QDateTime>

#include <atomic>
#include <memory>
#include <utility>

namespace {

std::atomic<dispatch::Clock*> gClock{nullptr};

dispatch::Clock& clock() {
    dispatch::Clock* set = gClock.load();
    return set ? *set : dispatch::Clock::system();
}

QDateTime now() {
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock().now().time_since_epoch()).count());
}

const QString kPagewise = QStringLiteral("Pagewise");

// The checks shared by the personal and the EMM-managed login; false after reporting the failure.
bool credentialsPresent(const QString& username, const QString& password, const LoginManager::FailBlock& fail) {
    QString problem;
    if (username.isEmpty()) {
        problem = QStringLiteral("Cannot login without username");
    } else if (password.isEmpty() && AppSettings::loginMode() != AppSettings::LoginMode::SharedDefaultUser) {
        problem = QStringLiteral("Cannot login without password");
    }
    if (problem.isEmpty()) {
        return true;
    }
    LOG_ERROR(problem);
    fail(Error(QStringLiteral("QVErrorDomain"), -100, problem));
    return false;
}

Error refusedOnline() {
    return Error(kPagewise, 0,
                 LanguageSwitcher::get(QStringLiteral("CHECK_USER"),
                                       QStringLiteral("Please check your username and password, that your account "
                                                      "has been activated and has sufficient rights.")));
}

// The completion of an online login request: with a token the login counts, without one the server refused.
InterfaceManager::TokenBlock onlineLoginCompletion(const QString& username, const QString& password,
                                                   LoginManager::SuccessBlock success, LoginManager::FailBlock fail) {
    return [username, password, success = std::move(success), fail = std::move(fail)](
               const std::optional<QString>& token, const std::optional<QString>& secret) {
        if (!token) {
            fail(refusedOnline());
            return;
        }
        LoginManager::_saveLastLoginDate();
        LoginManager::_saveUsername(username, password, token, secret);
        if (success) {
            success();
        }
    };
}

// The logins themselves, without the one-at-a-time check: they also call each other.
void onlineLogin(const QString& username, const QString& password, const LoginManager::SuccessBlock& success,
                 const LoginManager::FailBlock& fail);
void offlineLogin(const QString& username, const QString& password, const LoginManager::SuccessBlock& success,
                  const LoginManager::FailBlock& fail);

// A failed online login request. Only a server out of reach lets the offline login stand in; a server that
// refused the credentials refuses them, and any other answer ends the login with its error.
void onlineLoginFailed(const Error& error, const QString& username, const QString& password,
                       const LoginManager::SuccessBlock& success, const LoginManager::FailBlock& fail) {
    if (net::isTransportFailure(error)) {
        offlineLogin(username, password, success, fail);
        return;
    }
    if (error.httpStatus == 401 || error.httpStatus == 403) {
        fail(refusedOnline());
        return;
    }
    fail(error);
}

// An offline login keeps the stored token only when it is this user's own: another user's token must not go on
// under this user's name (the empty text clears it; nullopt keeps it).
std::optional<QString> tokenKeptFor(const QString& username) {
    return KeychainBridge::username() == username ? std::nullopt : std::optional<QString>(QString());
}

User* userNamed(const QString& username) {
    return store::records::findFirstByAttribute<User>(QStringLiteral("username"), username);
}

// One login at a time: a second one (a second tap, the skip button, the agent's go-ahead while a tap's login runs)
// would run the whole sequence after a login twice. A login counts as running until one of its blocks ran, or
// until every copy of them is gone, so a request dropped without an answer cannot hold later logins off for ever.
bool gLoginRunning = false;

class LoginRun {
public:
    LoginRun() { gLoginRunning = true; }
    ~LoginRun() { finish(); }
    LoginRun(const LoginRun&) = delete;
    LoginRun& operator=(const LoginRun&) = delete;

    void finish() {
        if (!m_finished) {
            m_finished = true;
            gLoginRunning = false;
        }
    }

private:
    bool m_finished = false;
};

// Starts a login run and gives the blocks that end it; nothing when one is running already.
std::optional<std::pair<LoginManager::SuccessBlock, LoginManager::FailBlock>> beginLogin(
    LoginManager::SuccessBlock success, LoginManager::FailBlock fail) {
    if (gLoginRunning) {
        LOG_INFO(QStringLiteral("A login is running already; the new one is not started"));
        return std::nullopt;
    }
    auto run = std::make_shared<LoginRun>();
    // Whatever login was asked before this one (a renewal still out, an earlier user's login) acts for nobody now.
    UserSession::loginStarted();
    return std::make_pair(
        [run, success = std::move(success)] {
            run->finish();
            UserSession::begin();
            if (success) {
                success();
            }
        },
        [run, fail = std::move(fail)](const Error& error) {
            run->finish();
            if (fail) {
                fail(error);
            }
        });
}

}  // namespace

QString LoginManager::lastLoginKey() {
    return QStringLiteral("LAST_LOGIN");
}

void LoginManager::setClock(dispatch::Clock* clockToUse) {
    gClock.store(clockToUse);
}

bool LoginManager::isLoggedIn() {
    return !KeychainBridge::token().isEmpty() && _checkLastLoginDate();
}

void LoginManager::_saveLastLoginDate() {
    core::UserDefaults::standard().setValue(lastLoginKey(), now());
}

bool LoginManager::_checkLastLoginDate() {
    const QVariant stored = core::UserDefaults::standard().value(lastLoginKey());
    const QDateTime lastLogin = stored.toDateTime();
    if (!stored.isValid() || !lastLogin.isValid()) {
        return false;
    }
    const double intervalMinutes =
        SettingsManager::sharedInstance().numberSettingInGroup(settingkeys::kLogoutGroup, settingkeys::kLogoutInterval);
    const qint64 elapsedMs = lastLogin.msecsTo(now());
    return static_cast<double>(elapsedMs) < intervalMinutes * 60.0 * 1000.0;
}

void LoginManager::_saveUsername(const QString& username, const QString& password, const std::optional<QString>& token,
                                 const std::optional<QString>& secret) {
    KeychainBridge::saveUsername(username, password, token);
    User* user = userNamed(username);
    if (!user) {
        user = store::records::create<User>();
        user->setUsername(username);
    }
    user->setPasswordHash(PasswordVerifier::create(password));
    if (secret) {
        user->setSecret(*secret);
    }
    if (const auto error = store::records::saveToStoreAndWait()) {
        LOG_ERROR(error->logText());
    }
    AccountManager::setCurrentUser(user);
}

bool LoginManager::isLoginRunning() {
    return gLoginRunning;
}

void LoginManager::loginWithUserName(const QString& username, const QString& password, SuccessBlock success,
                                     FailBlock fail) {
    if (auto blocks = beginLogin(std::move(success), std::move(fail))) {
        onlineLogin(username, password, blocks->first, blocks->second);
    }
}

void LoginManager::loginDefaultUserWithSuccessBlock(SuccessBlock success, FailBlock fail) {
    if (auto blocks = beginLogin(std::move(success), std::move(fail))) {
        AccountManager::useDefaultUser();
        onlineLogin(AccountManager::defaultUsername(), QString(), blocks->first, blocks->second);
    }
}

void LoginManager::corvaneLoginWithUsername(const QString& username, const QString& password, SuccessBlock success,
                                            FailBlock fail) {
    auto blocks = beginLogin(std::move(success), std::move(fail));
    if (!blocks || !credentialsPresent(username, password, blocks->second)) {
        return;
    }
    InterfaceManager::sharedInstance().corvaneLoginWithUsername(
        username, password, onlineLoginCompletion(username, password, blocks->first, blocks->second),
        [fail = blocks->second](const Error& error) {
            LOG_ERROR(error.logText());
            fail(error);
        });
}

void LoginManager::loginOfflineUserWithName(const QString& username, const QString& password, SuccessBlock success,
                                            FailBlock fail) {
    if (auto blocks = beginLogin(std::move(success), std::move(fail))) {
        offlineLogin(username, password, blocks->first, blocks->second);
    }
}

namespace {

void onlineLogin(const QString& username, const QString& password, const LoginManager::SuccessBlock& success,
                 const LoginManager::FailBlock& fail) {
    if (!credentialsPresent(username, password, fail)) {
        return;
    }
    auto completion = onlineLoginCompletion(username, password, success, fail);
    auto onError = [username, password, success, fail](const Error& error) {
        onlineLoginFailed(error, username, password, success, fail);
    };
    InterfaceManager& client = InterfaceManager::sharedInstance();
    if (AccountManager::isUsingDefaultUser()) {
        client.getTokenForDefaultUserWithCompletionBlock(std::move(completion), std::move(onError));
    } else {
        client.getTokenWithUsername(username, password, std::move(completion), std::move(onError));
    }
}

void offlineLogin(const QString& username, const QString& password, const LoginManager::SuccessBlock& success,
                  const LoginManager::FailBlock& fail) {
    User* user = username.isEmpty() ? nullptr : userNamed(username);
    const bool offline = InterfaceManager::isInOfflineMode();
    if (!user || !PasswordVerifier::matches(user->passwordHash(), password)) {
        fail(Error(kPagewise, 0,
                   offline
                       ? LanguageSwitcher::get(QStringLiteral("NO_CONNECTION"),
                                               QStringLiteral("The connection to the server could not be established."))
                       : LanguageSwitcher::get(QStringLiteral("CHECK_USER"),
                                               QStringLiteral("Please check your username and password, that your "
                                                              "account has been activated and has sufficient "
                                                              "rights."))));
        return;
    }
    if (offline) {
        // The user counts as current only while the keychain holds the name; after the stored login expired and its
        // credentials were dropped, making the user current alone would leave nobody current (and with nobody, no
        // content locale): the name and password are written as by any login, without a token.
        LoginManager::_saveUsername(username, password, tokenKeptFor(username), std::nullopt);
        if (success) {
            success();
        }
        return;
    }
    auto alert = std::make_shared<AlertView>(
        LanguageSwitcher::get(QStringLiteral("OFFLINE_MODE_TITLE"), QStringLiteral("Offline mode")),
        LanguageSwitcher::get(QStringLiteral("OFFLINE_MODE_LOGIN"),
                              QStringLiteral("Connection to the server could not be established. Do you want to "
                                             "activate offline mode?")),
        LanguageSwitcher::get(QStringLiteral("NO"), QStringLiteral("No")),
        QStringList{LanguageSwitcher::get(QStringLiteral("YES"), QStringLiteral("Yes"))},
        [username, password, success, fail, asked = UserSession::loginGeneration()](int buttonIndex) {
            // A logout or another login while the question was open: this login no longer decides anything.
            if (UserSession::loginSupersededSince(asked)) {
                LOG_INFO(QStringLiteral("The offline login was answered after a logout or another login; dropped"));
                fail(Error(QStringLiteral("QV"), InterfaceManager::kLoggedOutCode,
                           QStringLiteral("A logout or another login came since; the offline login was dropped.")));
                return;
            }
            if (buttonIndex == 1) {
                InterfaceManager::sharedInstance().activeOfflineMode(true);
            }
            LoginManager::_saveUsername(username, password, tokenKeptFor(username), std::nullopt);
            if (success) {
                success();
            }
        });
    alert->show();
}

}  // namespace

void LoginManager::checkLoginWithBlock(std::function<void(bool, const std::optional<Error>&)> block) {
    if (AppSettings::isEmmLogin() || !_checkLastLoginDate()) {
        block(false, std::nullopt);
        return;
    }
    const KeychainBridge::Credentials stored = KeychainBridge::credentials();
    // While a login runs, that login decides; this check has nothing to add.
    loginWithUserName(
        stored.username, stored.password, [block] { block(true, std::nullopt); },
        [block](const Error& error) {
            // Only a failure to reach the server keeps the login.
            block(net::isTransportFailure(error), error);
        });
}

void LoginManager::logout() {
    // A reset of the data under way stops too: it must not log out, or delete under, whoever logs in next.
    if (const auto sync = SyncControl::shared(); sync->isActive() || sync->isResettingData()) {
        sync->stop();
    }
    TrackEvent::eventWithType(TrackEvent::kLogout, QStringLiteral("logout"), std::nullopt, QStringLiteral("Tolmar"))
        .track();
    // Everything still running in the user's name stops before the logout goes out, so that no answer of it can
    // come back to renew the token the logout gives up; the logout request itself is the session's last.
    UserSession::end();
    InterfaceManager::sharedInstance().logoutWithCompletionBlock(nullptr, nullptr);
    core::UserDefaults::standard().remove(lastLoginKey());
}

bool BiometricAuthHelper::isBiometricIDAvailable() {
    return false;
}

bool BiometricAuthHelper::isTouchIDAvailable() {
    return false;
}

bool BiometricAuthHelper::isFaceIDAvailable() {
    return false;
}

void BiometricAuthHelper::evaluateBiometricFeature(const std::function<void(bool)>& block) {
    if (block) {
        block(false);
    }
}

/*
 * The REST client's request core. It builds token-carrying paths and sends them through
 * _sendRequest, which reads an empty 2xx answer as a refused token. It then either retries with a
 * newer stored token or joins a single token renewal, whose waiters are all retried, or all
 * failed, when it ends. Requests in a user's name go through sendForUser: their client ids are
 * kept in m_userRequests so that sessionEnded can cancel them. The session and reset generations
 * captured at send time turn late answers into dropped-answer errors.
 */
#include "app/backend/InterfaceManager.h"

#include "app/backend/DataResetFence.h"
#include "app/backend/HTTPSessionFactory.h"
#include "app/backend/JsonReply.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/account/KeychainBridge.h"
#include "app/foundation/account/UserSession.h"
#include "app/foundation/alerts/AlertView.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/locale/ContentScope.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/services/SyncControl.h"
#include "app/foundation/settings/AppSettings.h"
#include "app/foundation/settings/SettingsManager.h"
#include "app/foundation/settings/TimestampManager.h"
#include "platform/core/Dispatch.h"
#include "platform/core/NotificationCenter.h"
#include "platform/log/Log.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Reachability.h"
#include "platform/store/ActiveRecord.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

namespace {

// Every "token=" parameter is rewritten while its leading "?" or "&" is kept through the
// backreference. For example, "files/list/7?token=A&x=1" with "B" becomes
// "files/list/7?token=B&x=1". The new token is inserted as is, without escaping.
QString withTokenReplaced(const QString& path, const QString& token) {
    static const QRegularExpression tokenParameter(QStringLiteral("([?&])token=[^&#]*"));
    QString replaced = path;
    replaced.replace(tokenParameter, QStringLiteral("\\1token=") + token);
    return replaced;
}

// The value of the path's "token" query parameter.
std::optional<QString> tokenOf(const QString& path) {
    // Only the first match counts, and the value stops at "&" or "#". So "a?x=1&token=abc#f" gives
    // "abc", while "a?mytoken=1" gives nullopt because "token" must follow "?" or "&". A present
    // but empty parameter gives an empty string, not nullopt.
    static const QRegularExpression tokenParameter(QStringLiteral("[?&]token=([^&#]*)"));
    const QRegularExpressionMatch match = tokenParameter.match(path);
    return match.hasMatch() ? std::optional<QString>(match.captured(1)) : std::nullopt;
}

// A body that names the session (the push registration sends the token beside its data) names the new one on
// the retry: the server would otherwise bind the data to a token it has just refused.
std::optional<nlohmann::json> withBodyTokenReplaced(std::optional<nlohmann::json> body, const QString& path,
                                                    const QString& token) {
    // The body changes only when it is an object whose string "token" equals the token the path
    // carried. Any other body, or a path without a token, comes back untouched.
    const std::optional<QString> sent = tokenOf(path);
    if (body && body->is_object() && sent) {
        const auto found = body->find("token");
        if (found != body->end() && found->is_string() && QString::fromStdString(found->get<std::string>()) == *sent) {
            *found = token.toStdString();
        }
    }
    return body;
}

// What a request for a user who has logged out gets instead of an answer.
net::Result loggedOutResult() {
    // Only the error is set. Callers hand this result to a completion in place of a server answer,
    // and isLoggedOutError and isDroppedAnswerError recognise its code.
    net::Result result;
    result.error = Error(QStringLiteral("QV"), InterfaceManager::kLoggedOutCode,
                         QStringLiteral("The user logged out; the request was given up."));
    return result;
}

// What a request asked before a reset of the data began gets instead of its answer.
net::Result droppedByResetResult() {
    // Its code is one that isDroppedAnswerError counts as dropped, so callers stay silent about
    // it.
    net::Result result;
    result.error = Error(QStringLiteral("QV"), InterfaceManager::kDataResetCode,
                         QStringLiteral("The data were reset; the answer was dropped."));
    return result;
}

}  // namespace

// No characters are excluded from the encoding, so everything but the unreserved characters is
// escaped: "a/b c" becomes "a%2Fb%20c".
QString InterfaceManager::pathSegment(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

InterfaceManager& InterfaceManager::sharedInstance() {
    // The client's QObjects belong to the GUI thread, so it is made there even when a worker asks first.
    static InterfaceManager* const instance = [] {
        InterfaceManager* made = nullptr;
        // sync blocks the asking thread until the constructor has run on the main queue, so the
        // static is never seen half-made.
        dispatch::mainQueue().sync([&made] { made = new InterfaceManager(); });
        return made;
    }();
    return *instance;
}

InterfaceManager::InterfaceManager()
    : m_sessionManager(HTTPSessionFactory::defaultHttpSessionManager()),
      m_timestampManager(std::make_unique<TimestampManager>()) {
    // Until start-up installs the real screens through the setters, both hooks only log.
    m_loginScreenPresenter = [](bool emm) {
        LOG_WARN(QStringLiteral("A login is required, but no %1login screen is available")
                     .arg(emm ? QStringLiteral("EMM ") : QString()));
    };
    m_localeChooserPresenter = [] {
        LOG_WARN(QStringLiteral("Cannot ask for a locale: no locale chooser is available"));
    };
    setupReachabilityNotifications();
    // A logout anywhere reaches sessionEnded through this observer, which cancels this user's
    // requests and token renewal.
    core::NotificationCenter::defaultCenter().addObserver(this, UserSession::endNotification(),
                                                          [this](const core::Notification&) { sessionEnded(); });
    // Deleting a category also drops its sync stamp, which lives with this client.
    FileCategory::setTimestampManager(m_timestampManager.get());
}

InterfaceManager::~InterfaceManager() = default;

TimestampManager& InterfaceManager::timestampManager() {
    return *m_timestampManager;
}

net::HttpClient& InterfaceManager::sessionManager() {
    return *m_sessionManager;
}

// The setting is read on every call; nothing is cached, so a change takes effect at once.
bool InterfaceManager::isInOfflineMode() {
    return SettingsManager::sharedInstance().boolSettingInGroup(settingkeys::kOfflineGroup, settingkeys::kOfflineMode);
}

bool InterfaceManager::isReachable() {
    // No network probe: reachability is only the inverse of the user's offline setting.
    return !isInOfflineMode();
}

bool InterfaceManager::isReachableViaWLAN() {
    return isReachable();
}

void InterfaceManager::activeOfflineMode(bool on) {
    SettingsManager::sharedInstance().writeSettingInGroup(settingkeys::kOfflineGroup, settingkeys::kOfflineMode, on);
    // The setting is written first, so the confirmations sent here already see offline mode off.
    if (!on) {
        SyncControl::shared()->sendReadConfirmationForUnsyncedFiles();
    }
}

void InterfaceManager::showOfflineModeAlertWithCompletionBlock(std::function<void(bool declined)> block) {
    m_alertCompletionBlock = std::move(block);
    const bool offline = isInOfflineMode();
    // Tag 1 asks to leave offline mode; tag 2 asks to enter it after a failed connection. The tag
    // is captured in the button handler, so the action follows the question that was shown.
    const int tag = offline ? 1 : 2;
    const QString title = offline
                              ? LanguageSwitcher::get(QStringLiteral("Offlinemode"), QStringLiteral("Offlinemode"))
                              : LanguageSwitcher::get(QStringLiteral("No connection"), QStringLiteral("No connection"));
    const QString message =
        offline
            ? LanguageSwitcher::get(QStringLiteral("ALERT_ACTIVE_OFFLINEMODE"),
                                    QStringLiteral("The App is in currently in offline mode. The offline mode can be "
                                                   "disabled in settings. Do you want to disable it now?"))
            : LanguageSwitcher::get(QStringLiteral("ALERT_NO_CONNECTION"),
                                    QStringLiteral("Connection to the server could not be established. Please check "
                                                   "your internet connectivity. Do you want to enable offline mode?"));
    auto alert = std::make_shared<AlertView>(
        title, message, LanguageSwitcher::get(QStringLiteral("NO"), QStringLiteral("No")),
        QStringList{LanguageSwitcher::get(QStringLiteral("YES"), QStringLiteral("Yes"))}, [this, tag](int buttonIndex) {
            m_offlineAlert.reset();
            // The block is taken out and cleared before it runs, so a block that asks a new
            // question installs its own block without it being cleared afterwards.
            auto kept = std::move(m_alertCompletionBlock);
            m_alertCompletionBlock = nullptr;
            const bool accepted = buttonIndex == 1;
            if (accepted) {
                // "Yes" is index 1. With tag 1 this turns offline mode off; with tag 2 it turns it
                // on. The block gets true for "No".
                activeOfflineMode(tag == 2);
            }
            if (kept) {
                kept(!accepted);
            }
        });
    alert->setTag(tag);
    m_offlineAlert = alert;
    // Showing is posted to the main queue, so this may be called from any thread; m_offlineAlert
    // is already set before the alert appears.
    dispatch::mainQueue().async([alert] { alert->show(); });
}

void InterfaceManager::setBaseURL(const QString& baseUrl) {
    // Exchanges still running on the old client finish there; it goes away once the event loop is free.
    m_sessionManager.release()->deleteLater();
    // The watched host is read again from AppSettings::cmsUrl(), not taken from baseUrl.
    m_sessionManager = HTTPSessionFactory::sessionManagerWithBaseURLString(baseUrl);
    setupReachabilityNotifications();
}

bool InterfaceManager::isValidIPAddress(const QString& text) {
    QHostAddress address;
    return !text.isEmpty() && address.setAddress(text);
}

void InterfaceManager::setupReachabilityNotifications() {
    const QString host = QUrl(AppSettings::cmsUrl()).host();
    LOG_INFO(QStringLiteral("SETUP REACHABILITY FOR HOST: %1").arg(host));
    m_watchedHost = host;
    m_watchesAddress = isValidIPAddress(host);
    // The monitor is made once. Later calls, such as those from setBaseURL, only update the
    // watched host and the address flag.
    if (!m_reachability) {
        setReachabilityMonitor(std::make_unique<net::SystemReachability>());
    }
}

void InterfaceManager::setReachabilityMonitor(std::unique_ptr<net::ReachabilityMonitor> monitor) {
    // The old monitor is destroyed here, and its Qt connection with it. A null monitor leaves
    // nothing watching.
    m_reachability = std::move(monitor);
    if (!m_reachability) {
        return;
    }
    connect(m_reachability.get(), &net::ReachabilityMonitor::reachabilityChanged, this, [](bool reachable) {
        // Only a change to reachable acts; losing the connection does nothing here.
        if (reachable) {
            LOG_INFO(QStringLiteral("started from reachability change"));
            SyncControl::shared()->sendReadConfirmationForUnsyncedFiles();
        }
    });
}

void InterfaceManager::setLoginScreenPresenter(std::function<void(bool emm)> presenter) {
    m_loginScreenPresenter = std::move(presenter);
}

void InterfaceManager::setLocaleChooserPresenter(VoidBlock presenter) {
    m_localeChooserPresenter = std::move(presenter);
}

QString InterfaceManager::_pathForRestMethod(const QString& method, const QString& controller,
                                             const QStringList& parameters) {
    // The controller comes before the method. For example, ("list", "files", {"7"}) with token T
    // gives "files/list/7?token=T". The token comes from the keychain at build time, unescaped.
    QStringList segments{pathSegment(controller), pathSegment(method)};
    for (const QString& parameter : parameters) {
        segments.append(pathSegment(parameter));
    }
    const QString path = segments.join(QLatin1Char('/'));
    return path + (path.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + QStringLiteral("token=") +
           KeychainBridge::token();
}

void InterfaceManager::_sendRequest(const QString& path, JsonBlock completion, ErrorBlock failure,
                                    std::optional<nlohmann::json> body, OnRefusedToken onRefusedToken) {
    net::Request request;
    request.path = path;
    // A request is a POST exactly when it has a body, and the body is serialised as compact JSON.
    request.method = body ? net::Method::Post : net::Method::Get;
    if (body) {
        request.body = net::Body::fromBytes(QByteArray::fromStdString(body->dump()), "application/json");
    }
    request.headers = HTTPSessionFactory::plainRequestHeaders() +
                      net::HeaderList{{QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
    request.options.acceptedContentTypes = {QStringLiteral("application/json")};
    const QUrl absolute = m_sessionManager->resolve(path);
    LOG_INFO(QStringLiteral("URL: %1").arg(absolute.toString()));

    auto answered = [this, path, absolute, completion = std::move(completion), failure = std::move(failure),
                     body = std::move(body), onRefusedToken](const net::Result& result) mutable {
        nlohmann::json answer;
        const std::optional<Error> error = parseJsonReply(result, &answer);
        if (error) {
            LOG_ERROR(QStringLiteral("Error while requesting: %1").arg(absolute.toString()));
            LOG_ERROR(error->logText());
            if (failure) {
                failure(*error);
            }
            return;
        }
        // Only an answer that parsed without error reaches this point; an empty body here is the
        // server's word for an unknown token.
        if (result.response.emptyBody) {
            if (onRefusedToken == OnRefusedToken::Finish) {
                if (completion) {
                    completion(nlohmann::json());
                }
                return;
            }
            if (onRefusedToken == OnRefusedToken::Fail) {
                if (failure) {
                    failure(Error(QStringLiteral("QV"), kTokenRefreshFailedCode,
                                  QStringLiteral("It was not possible to refresh the token.")));
                }
                return;
            }
            // Sent before a renewal that has finished since: the new token is tried without renewing again.
            const QString current = KeychainBridge::token();
            const std::optional<QString> sent = tokenOf(path);
            // For example, a request sent with token "A" after a renewal has since stored "B" is
            // resent with "B" in Fail mode, so a second empty answer fails instead of logging in
            // again. While a renewal runs, the request falls through and joins it instead.
            if (!m_renewingToken && !current.isEmpty() && sent && *sent != current) {
                _sendRequest(withTokenReplaced(path, current), std::move(completion), std::move(failure),
                             withBodyTokenReplaced(std::move(body), path, current), OnRefusedToken::Fail);
                return;
            }
            _refreshTokenAndPerformPath(path, std::move(body), std::move(completion), std::move(failure));
            return;
        }
        if (completion) {
            completion(answer);
        }
    };
    // The request that ends a session is that session's last word: it goes out after the logout has stopped
    // everything else.
    if (onRefusedToken == OnRefusedToken::Finish) {
        // Finish bypasses sendForUser, so the logged-out check and the cancel list do not apply to
        // it.
        m_sessionManager->send(std::move(request), std::move(answered));
        return;
    }
    sendForUser(std::move(request), std::move(answered));
}

void InterfaceManager::_refreshTokenAndPerformPath(const QString& path, std::optional<nlohmann::json> body,
                                                   JsonBlock completion, ErrorBlock failure) {
    // The stored credentials are those of the user who logged out: they open no session again.
    if (UserSession::isLoggedOut()) {
        if (failure) {
            failure(*loggedOutResult().error);
        }
        return;
    }
    // Each waiter holds its own copies of path and body, since the lambda is stored. The retry
    // uses Fail mode, so each request repeats at most once after a renewal.
    m_tokenWaiters.push_back({[this, path, body, completion, failure](const QString& token) {
                                  _sendRequest(withTokenReplaced(path, token), completion, failure,
                                               withBodyTokenReplaced(body, path, token), OnRefusedToken::Fail);
                              },
                              failure});
    // Only the first refused request starts a login; later ones only wait in the list.
    if (m_renewingToken) {
        return;
    }
    m_renewingToken = true;
    LOG_INFO(QStringLiteral("Invalid token. Try to refresh the token."));
    // The generation is captured now so that the answer can tell whether a logout came in between;
    // sessionEnded has then already failed the waiters and cleared the flag.
    const std::uint64_t generation = UserSession::generation();
    auto onToken = [this, generation](const std::optional<QString>& token, const std::optional<QString>&) {
        // The user logged out while the renewal ran: its waiters were ended then, and the token is not kept.
        if (UserSession::endedSince(generation)) {
            return;
        }
        if (!token || token->isEmpty()) {
            reloginFailed();
            return;
        }
        // The token is stored before the retries, so requests built afterwards by
        // _pathForRestMethod carry it too.
        KeychainBridge::saveUsername(KeychainBridge::username(), KeychainBridge::password(), *token);
        m_renewingToken = false;
        // The list is emptied before any retry runs, so a retry that meets another refusal starts
        // from a fresh list rather than from the one being walked.
        for (const TokenWaiter& waiter : std::exchange(m_tokenWaiters, {})) {
            waiter.retry(*token);
        }
    };
    auto onError = [this, generation](const Error& error) {
        if (UserSession::endedSince(generation)) {
            return;
        }
        if (isDroppedAnswerError(error)) {
            // Another login began while it ran (or the data were reset): the requests it held were asked for the
            // login before, and end quietly; the new login decides what comes next.
            m_renewingToken = false;
            for (const TokenWaiter& waiter : std::exchange(m_tokenWaiters, {})) {
                if (waiter.failure) {
                    waiter.failure(error);
                }
            }
            return;
        }
        // Any other failure counts as a refused login and ends in the login screen.
        reloginFailed();
    };
    // askedNow(true) marks the login as a renewal, which a logout cancels. The default user and
    // stored credentials take different token requests.
    const LoginAsked asked = askedNow(true);
    if (AccountManager::isUsingDefaultUser()) {
        requestDefaultUserToken(asked, std::move(onToken), std::move(onError));
    } else {
        const KeychainBridge::Credentials stored = KeychainBridge::credentials();
        requestPersonalToken(asked, stored.username, stored.password, std::move(onToken), std::move(onError));
    }
}

void InterfaceManager::reloginFailed() {
    LOG_ERROR(QStringLiteral("The token could not be renewed; a new login is required"));
    // The flag and the list are taken before the presenter runs, so a request started from the
    // login screen starts a new renewal instead of joining this failed one.
    m_renewingToken = false;
    const std::vector<TokenWaiter> waiters = std::exchange(m_tokenWaiters, {});
    if (m_loginScreenPresenter) {
        m_loginScreenPresenter(AppSettings::isEmmLogin());
    }
    // Each waiter gets the same kLoginRequiredCode error, with its localised text.
    const Error loginRequired(QStringLiteral("QV"), kLoginRequiredCode,
                              LanguageSwitcher::get(QStringLiteral("LOGIN_REQUIRED"),
                                                    QStringLiteral("Your login has expired. Please log in again.")));
    for (const TokenWaiter& waiter : waiters) {
        if (waiter.failure) {
            waiter.failure(loginRequired);
        }
    }
}

void InterfaceManager::sendDirect(net::Request request, std::function<void(const net::Result&)> completion) {
    // The login calls and the theme carry no token: they belong to no user's session.
    if (tokenOf(request.path)) {
        sendForUser(std::move(request), std::move(completion));
        return;
    }
    m_sessionManager->send(std::move(request), std::move(completion));
}

bool InterfaceManager::isLoggedOutError(const Error& error) {
    return error.domain == QLatin1String("QV") && error.code == kLoggedOutCode;
}

Error InterfaceManager::localeSwitchedError() {
    return Error(QStringLiteral("QV"), kLocaleSwitchedCode,
                 QStringLiteral("The content locale changed; the answer was not imported."));
}

bool InterfaceManager::answerOfLocaleLeft(std::uint64_t scope) {
    if (!ContentScope::changedSince(scope)) {
        return false;
    }
    LOG_INFO(QStringLiteral("The content locale changed while an answer was on its way; the answer was dropped"));
    return true;
}

Error InterfaceManager::categoryGoneError() {
    return Error(QStringLiteral("QV"), kCategoryGoneCode,
                 QStringLiteral("The category is not one of the current content locale."));
}

bool InterfaceManager::isCategoryGoneError(const Error& error) {
    return error.domain == QLatin1String("QV") && error.code == kCategoryGoneCode;
}

bool InterfaceManager::isDroppedAnswerError(const Error& error) {
    // kCategoryGoneCode is not part of this set: that error is meant to be heard.
    return isLoggedOutError(error) ||
           (error.domain == QLatin1String("QV") && (error.code == kDataResetCode || error.code == kLocaleSwitchedCode));
}

void InterfaceManager::sendForUser(net::Request request, std::function<void(const net::Result&)> completion) {
    if (UserSession::isLoggedOut()) {
        LOG_INFO(QStringLiteral("Not sent after the logout: %1").arg(m_sessionManager->resolve(request.path).path()));
        // The completion is posted rather than called, so it still runs on the main queue after
        // this call returns.
        dispatch::mainQueue().async([completion = std::move(completion)] {
            if (completion) {
                completion(loggedOutResult());
            }
        });
        return;
    }
    // The id is known only once send() returns, and a request refused at once may complete inside it.
    struct Flight {
        quint64 id = 0;
        bool done = false;
    };
    // The shared flight lets the callback and the code after send() agree whether the request
    // already ended.
    auto flight = std::make_shared<Flight>();
    const std::uint64_t generation = UserSession::generation();
    const std::uint64_t resets = DataResetFence::generation();
    // QPointer guards the erase in case the manager is gone when the answer arrives.
    const QPointer<InterfaceManager> self(this);
    flight->id = m_sessionManager->send(
        std::move(request),
        [self, flight, generation, resets, completion = std::move(completion)](const net::Result& result) {
            flight->done = true;
            if (self) {
                // When the callback runs inside send(), the id is still 0, so nothing is erased,
                // and done stops the insert below.
                self->m_userRequests.erase(flight->id);
            }
            if (!completion) {
                return;
            }
            // An answer for the user who left is not handed on: it could be imported under the next user. Nor is
            // one asked for before a reset of the data: it would be written into the store being emptied.
            if (UserSession::endedSince(generation)) {
                completion(loggedOutResult());
            } else if (DataResetFence::resetSince(resets)) {
                completion(droppedByResetResult());
            } else {
                completion(result);
            }
        });
    if (!flight->done) {
        m_userRequests.insert(flight->id);
    }
}

void InterfaceManager::sessionEnded() {
    // The sync is cancelled first, so its queued imports start no new requests while the running
    // ones are cancelled.
    cancelAllFilesSync();
    // Cancelling completes each of them on the spot or soon after; the set is copied first.
    const std::set<quint64> running = std::exchange(m_userRequests, {});
    for (const quint64 id : running) {
        // Each cancelled request's callback finds the session ended and hands on loggedOutResult,
        // not the server's answer.
        m_sessionManager->cancel(id);
    }
    // A renewal still out would log the user in again; its waiters end now.
    if (m_renewingToken) {
        m_renewingToken = false;
        for (const TokenWaiter& waiter : std::exchange(m_tokenWaiters, {})) {
            if (waiter.failure) {
                // Waiters exist only while a renewal runs. The renewal's own answer is later
                // ignored by its endedSince check.
                waiter.failure(*loggedOutResult().error);
            }
        }
    }
}

void InterfaceManager::_showLocaleSelectionWithCompletionBlock(VoidBlock completion, ErrorBlock failure) {
    LocaleManager::getLocaleWithCompletionBlock(
        [this, completion = std::move(completion)] {
            const std::vector<Locale*> locales = store::records::findAll<Locale>();
            // With one locale it becomes current at once; with several the chooser opens if a
            // presenter is set; with none nothing happens. In each case the completion follows
            // without waiting for a choice.
            if (locales.size() == 1) {
                LocaleManager::setCurrentLocale(locales.front());
            } else if (locales.size() > 1 && m_localeChooserPresenter) {
                m_localeChooserPresenter();
            }
            if (completion) {
                completion();
            }
        },
        std::move(failure));
}

// The login and account requests of the REST client. They are direct sends: an empty answer is a plain
// success without body, never a reason to renew the token.
#include "app/backend/AnswerReaders.h"
#include "app/backend/HTTPSessionFactory.h"
#include "app/backend/InterfaceManager.h"
#include "app/backend/JsonReply.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/account/KeychainBridge.h"
#include "app/foundation/account/UserSession.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/settings/AppSettings.h"
#include "app/foundation/values/JsonText.h"
#include "platform/core/Dispatch.h"
#include "platform/log/Log.h"
#include "platform/net/HttpClient.h"
#include "platform/store/ActiveRecord.h"

#include <QUrl>

namespace {

// 200..299 and the given statuses: the login calls read a refusal's JSON answer instead of failing on it.
QList<int> successStatusesAnd(std::initializer_list<int> extra) {
    QList<int> statuses;
    for (int status = 200; status < 300; ++status) {
        statuses.append(status);
    }
    statuses.append(QList<int>(extra));
    return statuses;
}

net::Request jsonGet(const QString& path) {
    net::Request request;
    request.method = net::Method::Get;
    request.path = path;
    request.options.acceptedContentTypes = {kJsonContentType};
    return request;
}

net::HeaderList deviceHeaders() {
    return {{QByteArrayLiteral("X-Uid"), AccountManager::UID().toUtf8()},
            {QByteArrayLiteral("X-App-Secret"), AppSettings::loginSecret().toUtf8()}};
}

// Every login request goes out in the plain request form, which names the app's version.
net::Request loginRequest(net::Method method, const QString& path) {
    net::Request request = jsonGet(path);
    request.method = method;
    request.headers = HTTPSessionFactory::plainRequestHeaders();
    return request;
}

// Only a server that says the new login does not exist gets the old one, which puts the password in its path;
// any other failure of the probe (a server error, no answer) is no reason to send the password that way.
bool newLoginMissing(const net::Result& probe) {
    return probe.error && probe.error->code == net::kStatusNotAccepted &&
           (probe.error->httpStatus == 404 || probe.error->httpStatus == 405);
}

// A refusal (no token) may still name a user: the name typed, or whoever the server took the request for. It opens
// no session, so nothing of it is stored and nobody is made current by it; only an answer with a token is.
bool acceptedLogin(const LoginAnswer& answer) {
    return answer.token.has_value();
}

// What a login answer that came too late gets instead: nobody waits for it any more.
net::Result supersededLoginResult() {
    net::Result result;
    result.error = Error(QStringLiteral("QV"), InterfaceManager::kLoggedOutCode,
                         QStringLiteral("A logout or another login came since; the login answer was dropped."));
    return result;
}

// Puts the login answer's "userId" on the user the login was for, named `username`: the id is the server's word
// about that login, whoever else is current or was before.
void storeUserIdOn(const QString& username, const std::optional<qint64>& userId) {
    if (!userId) {
        return;
    }
    dispatch::mainQueue().sync([&] {
        User::userWithID(userId, username);
        if (const auto error = store::records::saveToStoreAndWait()) {
            LOG_ERROR(error->logText());
        }
    });
}

// The answer of a login whose user is known before it answers (the shared default user, the managed identity,
// named `username`): its "userId" goes on that user, and the caller gets token and secret.
std::function<void(const net::Result&)> knownUserLoginHandler(const QString& username,
                                                              InterfaceManager::TokenBlock completion,
                                                              InterfaceManager::ErrorBlock failure,
                                                              bool logAsLoginFailure) {
    return [username, completion = std::move(completion), failure = std::move(failure),
            logAsLoginFailure](const net::Result& result) {
        nlohmann::json answer;
        if (const auto error = parseJsonReply(result, &answer)) {
            if (logAsLoginFailure && !InterfaceManager::isLoggedOutError(*error)) {
                LOG_ERROR(QStringLiteral("Could not get Token"));
            }
            reportFailure(*error, failure);
            return;
        }
        if (!completion) {
            return;
        }
        const LoginAnswer read = readLoginAnswer(answer);
        if (acceptedLogin(read)) {
            storeUserIdOn(username, read.userId);
        }
        completion(read.token, read.secret);
    };
}

// The server refused a personal login. When it refused the password kept in the keychain for that user, the kept
// password is wrong now and goes: nothing logs in with it again. A typed password that was refused was never kept.
void forgetRefusedPassword(const QString& username, const QString& password) {
    dispatch::mainQueue().sync([&] {
        const KeychainBridge::Credentials kept = KeychainBridge::credentials();
        if (kept.username == username && !kept.password.isEmpty() && kept.password == password) {
            LOG_INFO(QStringLiteral("The server refused the kept password; it is removed"));
            KeychainBridge::saveUsername(std::nullopt, QString(), std::nullopt);
        }
    });
}

bool isRefusal(const Error& error) {
    return error.httpStatus == 401 || error.httpStatus == 403;
}

// An answer that says "success" false: the server read the credentials and refused them.
bool saysRefused(const nlohmann::json& answer) {
    if (!answer.is_object()) {
        return false;
    }
    const auto success = answer.find("success");
    return success != answer.end() && success->is_boolean() && !success->get<bool>();
}

}  // namespace

InterfaceManager::LoginAsked InterfaceManager::askedNow(bool renewal) {
    return LoginAsked{UserSession::loginGeneration(), renewal};
}

void InterfaceManager::sendLogin(net::Request request, const LoginAsked& asked,
                                 std::function<void(const net::Result&)> completion) {
    auto fenced = [generation = asked.generation, completion = std::move(completion)](const net::Result& result) {
        if (UserSession::loginSupersededSince(generation)) {
            LOG_INFO(QStringLiteral("A login answer came after a logout or another login; it was dropped"));
            completion(supersededLoginResult());
            return;
        }
        completion(result);
    };
    if (!asked.renewal) {
        // A login asked at the login screen belongs to no session yet: no logout cancels it, only its fence acts.
        m_sessionManager->send(std::move(request), std::move(fenced));
        return;
    }
    // A renewal is work in the user's name, tracked on the main thread with the rest of it.
    auto send = [this, request = std::move(request), fenced = std::move(fenced)]() mutable {
        // Checked here as well, so that the path of the old login, which holds the password, is never logged.
        if (UserSession::isLoggedOut()) {
            LOG_INFO(QStringLiteral("A renewal of the token was not sent after the logout"));
            dispatch::mainQueue().async([fenced = std::move(fenced)] { fenced(supersededLoginResult()); });
            return;
        }
        sendForUser(std::move(request), std::move(fenced));
    };
    if (dispatch::MainQueue::isCurrent()) {
        send();
    } else {
        dispatch::mainQueue().async(std::move(send));
    }
}

void InterfaceManager::getTokenWithUsername(const QString& username, const QString& password, TokenBlock completion,
                                            ErrorBlock failure) {
    requestPersonalToken(askedNow(false), username, password, std::move(completion), std::move(failure));
}

void InterfaceManager::requestPersonalToken(const LoginAsked& asked, const QString& username, const QString& password,
                                            TokenBlock completion, ErrorBlock failure) {
    if (AppSettings::loginMode() == AppSettings::LoginMode::SharedDefaultUser) {
        requestDefaultUserToken(asked, std::move(completion), std::move(failure));
        return;
    }
    net::Request probe = loginRequest(net::Method::Head, QStringLiteral("auth/loginv2"));
    probe.options.acceptedContentTypes.clear();
    sendLogin(std::move(probe), asked,
              [this, asked, username, password, completion = std::move(completion),
               failure = std::move(failure)](const net::Result& result) mutable {
                  if (result.error && !newLoginMissing(result)) {
                      if (!isLoggedOutError(*result.error)) {
                          LOG_ERROR(QStringLiteral("Could not get Token"));
                      }
                      reportFailure(*result.error, failure);
                      return;
                  }
                  performPersonalLogin(asked, result.ok(), username, password, std::move(completion),
                                       std::move(failure));
              });
}

void InterfaceManager::performPersonalLogin(const LoginAsked& asked, bool useNewLogin, const QString& username,
                                            const QString& password, TokenBlock completion, ErrorBlock failure) {
    if (!useNewLogin) {
        // The old login carries the credentials in its path; each is escaped as one segment so that a "/",
        // "?" or "#" in a password cannot change which path is asked for.
        net::Request request = loginRequest(
            net::Method::Get, QStringLiteral("auth/login/%1/%2/%3/%4")
                                  .arg(pathSegment(username), pathSegment(password), pathSegment(AccountManager::UID()),
                                       pathSegment(AppSettings::loginSecret())));
        request.pathHasSecrets = true;
        sendLogin(std::move(request), asked,
                  [username, password, completion = std::move(completion),
                   failure = std::move(failure)](const net::Result& result) {
                      nlohmann::json answer;
                      if (const auto error = parseJsonReply(result, &answer)) {
                          if (!isLoggedOutError(*error)) {
                              LOG_ERROR(QStringLiteral("Could not get Token"));
                          }
                          if (isRefusal(*error)) {
                              forgetRefusedPassword(username, password);
                          }
                          reportFailure(*error, failure);
                          return;
                      }
                      if (saysRefused(answer)) {
                          forgetRefusedPassword(username, password);
                      }
                      if (completion) {
                          completion(_getTokenFromLoginResponse(answer), std::nullopt);
                      }
                  });
        return;
    }

    net::Request request = loginRequest(net::Method::Get, QStringLiteral("auth/loginv2"));
    request.headers += deviceHeaders();
    request.basicAuth = net::BasicCredentials{username, password};
    request.options.acceptedStatuses = successStatusesAnd({403, 401});
    sendLogin(std::move(request), asked,
              [username, password, completion = std::move(completion),
               failure = std::move(failure)](const net::Result& result) {
                  nlohmann::json answer;
                  if (const auto error = parseJsonReply(result, &answer)) {
                      if (!isLoggedOutError(*error)) {
                          LOG_ERROR(QStringLiteral("Could not get Token"));
                      }
                      reportFailure(*error, failure);
                      return;
                  }
                  const LoginAnswer read = readLoginAnswer(answer);
                  const std::optional<QString>& token = read.token;
                  if (saysRefused(answer)) {
                      forgetRefusedPassword(username, password);
                  }
                  if (!completion) {
                      return;
                  }
                  if (const std::optional<qint64>& userId = read.userId; userId && acceptedLogin(read)) {
                      dispatch::mainQueue().sync([&] {
                          KeychainBridge::saveUsername(username, password, token);
                          User* user = User::userWithID(userId, username);
                          AccountManager::setCurrentUser(user);
                          if (const auto saveError = store::records::saveToStoreAndWait()) {
                              LOG_ERROR(saveError->logText());
                          }
                      });
                  }
                  completion(token, read.secret);
              });
}

void InterfaceManager::getTokenForDefaultUserWithCompletionBlock(TokenBlock completion, ErrorBlock failure) {
    requestDefaultUserToken(askedNow(false), std::move(completion), std::move(failure));
}

void InterfaceManager::requestDefaultUserToken(const LoginAsked& asked, TokenBlock completion, ErrorBlock failure) {
    net::Request request = loginRequest(
        net::Method::Get, QStringLiteral("auth/register/%1/%2")
                              .arg(pathSegment(AccountManager::UID()), pathSegment(AppSettings::loginSecret())));
    request.pathHasSecrets = true;
    request.options.acceptedStatuses = successStatusesAnd({403});
    sendLogin(
        std::move(request), asked,
        knownUserLoginHandler(AccountManager::defaultUsername(), std::move(completion), std::move(failure), false));
}

void InterfaceManager::corvaneLoginWithUsername(const QString& username, const QString& password, TokenBlock completion,
                                                ErrorBlock failure) {
    net::Request request = loginRequest(net::Method::Get, QStringLiteral("auth/corvaneLogin"));
    request.headers += deviceHeaders();
    request.basicAuth = net::BasicCredentials{username, password};
    request.options.acceptedStatuses = successStatusesAnd({403});
    sendLogin(std::move(request), askedNow(false),
              knownUserLoginHandler(username, std::move(completion), std::move(failure), true));
}

void InterfaceManager::renewTokenWithUsername(const QString& username, const QString& password, TokenBlock completion,
                                              ErrorBlock failure) {
    const Error loggedOut(QStringLiteral("QV"), kLoggedOutCode,
                          QStringLiteral("The user logged out; the token is not renewed."));
    if (UserSession::isLoggedOut()) {
        dispatch::mainQueue().async([failure = std::move(failure), loggedOut] {
            if (failure) {
                failure(loggedOut);
            }
        });
        return;
    }
    const std::uint64_t generation = UserSession::generation();
    requestPersonalToken(
        askedNow(true), username, password,
        [generation, completion = std::move(completion), failure, loggedOut](const std::optional<QString>& token,
                                                                             const std::optional<QString>& secret) {
            if (UserSession::endedSince(generation)) {
                if (failure) {
                    failure(loggedOut);
                }
                return;
            }
            if (completion) {
                completion(token, secret);
            }
        },
        [generation, failure, loggedOut](const Error& error) {
            if (failure) {
                failure(UserSession::endedSince(generation) ? loggedOut : error);
            }
        });
}

void InterfaceManager::logoutWithCompletionBlock(VoidBlock completion, ErrorBlock failure) {
    // Its answer may come after the user has logged in again; renewing or repeating it then would end (or fail)
    // the new session instead of the one it was sent for.
    _sendRequest(
        _pathForRestMethod(QStringLiteral("logout"), QStringLiteral("auth")),
        [completion = std::move(completion)](const nlohmann::json&) {
            if (completion) {
                completion();
            }
        },
        std::move(failure), std::nullopt, OnRefusedToken::Finish);
}

void InterfaceManager::forgotPasswordForUser(const QString& username, VoidBlock completion, ErrorBlock failure) {
    net::Request request;
    request.method = net::Method::Post;
    request.path = QStringLiteral("auth/forgot");
    request.headers = HTTPSessionFactory::plainRequestHeaders() + deviceHeaders();
    request.body = net::Body::fromForm({{QStringLiteral("username"), username}});
    request.options.acceptedContentTypes = {kJsonContentType};
    // The password reset lives under the older API root.
    HTTPSessionFactory::sendOnce(
        HTTPSessionFactory::sessionManagerWithBaseURLString(HTTPSessionFactory::legacyBaseURLString()),
        std::move(request),
        [completion = std::move(completion), failure = std::move(failure)](const net::Result& result) {
            nlohmann::json answer;
            if (const std::optional<Error> error = parseJsonReply(result, &answer)) {
                reportFailure(*error, failure);
                return;
            }
            if (completion) {
                completion();
            }
        });
}

void InterfaceManager::checkMinAppVersionForCms(std::function<void(bool, const QString&)> block) {
    if (isInOfflineMode()) {
        if (block) {
            dispatch::mainQueue().async([block] { block(false, QString()); });
        }
        return;
    }
    net::Request request;
    request.method = net::Method::Post;
    request.path = _pathForRestMethod(QStringLiteral("check"), QStringLiteral("clientversion"));
    const nlohmann::json body = {{"version", HTTPSessionFactory::appVersion().toStdString()}};
    request.body = net::Body::fromBytes(QByteArray::fromStdString(body.dump()), "application/json");
    request.options.acceptedContentTypes = {kJsonContentType};
    sendDirect(std::move(request), [block = std::move(block)](const net::Result& result) {
        if (!block) {
            return;
        }
        const auto [updateRequired, minimumVersion] = readMinAppVersionReply(result);
        block(updateRequired, minimumVersion);
    });
}

void InterfaceManager::checkMaintenance(std::function<void(bool)> block) {
    if (isInOfflineMode()) {
        if (block) {
            dispatch::mainQueue().async([block] { block(false); });
        }
        return;
    }
    net::Request request = jsonGet(_pathForRestMethod(QStringLiteral("check"), QStringLiteral("maintenance")));
    sendDirect(std::move(request), [block = std::move(block)](const net::Result& result) {
        if (!block) {
            return;
        }
        block(readMaintenanceReply(result));
    });
}

void InterfaceManager::getAPIVersionWithCompletionBlock(std::function<void(const QString&)> completion,
                                                        ErrorBlock failure) {
    if (m_apiVersion) {
        if (completion) {
            dispatch::mainQueue().async([completion, version = *m_apiVersion] { completion(version); });
        }
        return;
    }
    net::Request probe;
    probe.method = net::Method::Head;
    probe.path = QStringLiteral("version");
    probe.headers = HTTPSessionFactory::plainRequestHeaders();
    sendDirect(std::move(probe), [this, completion = std::move(completion),
                                  failure = std::move(failure)](const net::Result& probed) mutable {
        if (probed.error) {
            reportFailure(*probed.error, failure);
            return;
        }
        net::Request request = jsonGet(QStringLiteral("version"));
        request.headers = HTTPSessionFactory::plainRequestHeaders();
        sendDirect(std::move(request),
                   [this, completion = std::move(completion), failure = std::move(failure)](const net::Result& result) {
                       nlohmann::json answer;
                       if (const auto error = parseJsonReply(result, &answer)) {
                           reportFailure(*error, failure);
                           return;
                       }
                       LOG_DEBUG(QStringLiteral("resp: %1").arg(jsontext::excerpt(answer)));
                       m_apiVersion = readApiVersionAnswer(answer);
                       if (completion) {
                           completion(*m_apiVersion);
                       }
                   });
    });
}

/*
 * Reads parsed server answers or raw request results and returns only the values taken from them.
 * The login readers share one success check, loginSucceeded. Only the token read goes through it
 * and logs; the secret read repeats the check silently, and the user id read skips it.
 * readSucceeded gates the favourite and share-link readers.
 */
#include "app/backend/AnswerReaders.h"

#include "app/backend/JsonReply.h"
#include "app/foundation/values/NumberFromString.h"
#include "platform/log/Log.h"
#include "platform/net/HttpTypes.h"

namespace {

using nlohmann::json;

// Example: an answer that is not an object, or one without "success", is logged and refused.
// "success": false, or a non-boolean such as 1, is refused without a log.
bool loginSucceeded(const json& answer) {
    if (!answer.is_object() || !answer.contains("success")) {
        LOG_ERROR(QStringLiteral("Could not retrieve token from json!"));
        return false;
    }
    const json& success = answer["success"];
    return success.is_boolean() && success.get<bool>();
}

// The key is read only after a successful login; a value that is not a string, such as a number,
// counts as absent.
std::optional<QString> textMember(const json& answer, const char* key) {
    if (!loginSucceeded(answer)) {
        return std::nullopt;
    }
    const auto found = answer.find(key);
    if (found == answer.end() || !found->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(found->get<std::string>());
}

}  // namespace

std::optional<QString> _getTokenFromLoginResponse(const json& answer) {
    return textMember(answer, "token");
}

std::optional<QString> _getSecretFromLoginResponse(const json& answer) {
    // Read quietly: the token read of the same answer already logged a malformed one.
    if (!answer.is_object() || !answer.contains("success") || !answer["success"].is_boolean() ||
        !answer["success"].get<bool>()) {
        return std::nullopt;
    }
    const auto found = answer.find("secret");
    if (found == answer.end() || !found->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(found->get<std::string>());
}

// Unlike the token and secret, the user id is read whatever "success" says.
std::optional<qint64> _getUserIdFromLoginResponse(const json& answer) {
    if (!answer.is_object()) {
        return std::nullopt;
    }
    const auto found = answer.find("userId");
    if (found == answer.end()) {
        return std::nullopt;
    }
    // The rule of every other server id: a text padded with spaces or signed with "+" names no user, rather than
    // one the server may not mean.
    return NumberFromString::numberWithString(*found);
}

LoginAnswer readLoginAnswer(const json& answer) {
    LoginAnswer read;
    read.token = _getTokenFromLoginResponse(answer);
    read.secret = _getSecretFromLoginResponse(answer);
    read.userId = _getUserIdFromLoginResponse(answer);
    return read;
}

// Example: a 404 gives false; any other failure is logged and gives true; a null answer gives
// true. {"maintenance": 0} gives false, and 2.5 gives true. A string "1", or an answer that is not
// an object, gives false.
bool readMaintenanceReply(const net::Result& result) {
    json answer;
    if (const auto error = parseJsonReply(result, &answer)) {
        if (error->httpStatus == 404) {
            return false;
        }
        LOG_ERROR(error->logText());
        return true;
    }
    if (answer.is_null()) {
        return true;
    }
    const json maintenance = answer.is_object() ? answer.value("maintenance", json()) : nullptr;
    return maintenance.is_boolean() ? maintenance.get<bool>()
                                    : (maintenance.is_number() ? maintenance.get<double>() != 0 : false);
}

// Only an error carrying status 426 counts; its body is decoded as UTF-8.
std::pair<bool, QString> readMinAppVersionReply(const net::Result& result) {
    if (result.error && result.error->httpStatus == 426) {
        return {true, QString::fromUtf8(result.error->body)};
    }
    return {false, QString()};
}

// Example: "1.2" stays "1.2", the number 3 becomes "3", and a missing version becomes an empty
// text.
QString readApiVersionAnswer(const json& answer) {
    const json version = answer.is_object() ? answer.value("version", json()) : nullptr;
    return version.is_string() ? QString::fromStdString(version.get<std::string>())
                               : QString::fromStdString(version.is_null() ? std::string() : version.dump());
}

// The items are returned as they are, of any JSON type.
json readLeadItemsAnswer(const json& answer) {
    return answer.is_object() && answer.contains("items") ? answer["items"] : json();
}

std::optional<qint64> readRegisteredContactID(const json& answer) {
    // Only a text id counts: a number would be a malformed answer, and binding uploads to a guessed contact is worse
    // than sending none.
    return answer.is_object() && answer.contains("id") ? NumberFromString::numberWithString(answer["id"])
                                                       : std::nullopt;
}

// Strictly boolean: "success": 1 or "true" counts as failure.
bool readSucceeded(const json& answer) {
    if (!answer.is_object()) {
        return false;
    }
    const auto found = answer.find("success");
    return found != answer.end() && found->is_boolean() && found->get<bool>();
}

std::optional<qint64> readCreatedFavoriteID(const json& answer) {
    return readSucceeded(answer) ? NumberFromString::numberWithString(answer.value("id", json())) : std::nullopt;
}

// A numeric id is refused; only a string id is returned.
std::optional<QString> readCreatedShareLinkID(const json& answer) {
    const json id = answer.is_object() ? answer.value("id", json()) : json();
    if (!readSucceeded(answer) || !id.is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(id.get<std::string>());
}

bool readShareLinkReadState(const json& answer) {
    // Only a text counts: the server sends "1" or "0", and anything else reads as not opened.
    const std::optional<qint64> read =
        answer.is_object() ? NumberFromString::numberWithString(answer.value("read", json())) : std::nullopt;
    // An absent or unreadable "read" counts as 0, so it reads as not opened.
    return read.value_or(0) != 0;
}

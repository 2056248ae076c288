/*
 * Turns a finished network exchange into either parsed JSON or a single Error, and gives callers
 * one shared way to log and pass on failures. parseJsonReply checks in order: a transport error,
 * then an empty body, then parsing under the jsontext depth and value limits. reportFailure is the
 * failure path the theme request uses after parsing.
 */
#include "app/backend/JsonReply.h"

#include "app/foundation/values/JsonText.h"
#include "platform/log/Log.h"
#include "platform/net/HttpTypes.h"

std::optional<Error> parseJsonReply(const net::Result& result, nlohmann::json* answer) {
    *answer = nullptr;
    if (result.error) {
        return result.error;
    }
    if (result.response.emptyBody) {
        return std::nullopt;
    }
    const QByteArray& body = result.response.body;
    jsontext::Problem problem = jsontext::Problem::NotJson;
    std::optional<nlohmann::json> parsed = jsontext::parse(body, &problem);
    if (!parsed) {
        // The error for too many values carries no body, while the other parse errors attach the
        // raw body to their error.
        if (problem == jsontext::Problem::TooManyValues) {
            // Built into a tree, such an answer would take many times its own size; none of it is kept.
            return Error(QStringLiteral("net"), net::kReplyTooLarge,
                         QStringLiteral("The reply is too large: more than %1 values").arg(jsontext::kMaxValues),
                         result.response.status);
        }
        const QString description =
            problem == jsontext::Problem::TooDeep
                ? QStringLiteral("The answer nests deeper than %1 levels").arg(jsontext::kMaxDepth)
                : QStringLiteral("The answer is not JSON");
        return Error(QStringLiteral("net"), net::kInvalidJson, description, result.response.status, body);
    }
    *answer = std::move(*parsed);
    return std::nullopt;
}

// The error is logged even when no failure block was given.
void reportFailure(const Error& error, const std::function<void(const Error&)>& failure) {
    LOG_ERROR(error.logText());
    if (failure) {
        failure(error);
    }
}

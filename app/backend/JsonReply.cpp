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
        const QString description =
            problem == jsontext::Problem::TooDeep
                ? QStringLiteral("The answer nests deeper than %1 levels").arg(jsontext::kMaxDepth)
                : QStringLiteral("The answer is not JSON");
        return Error(QStringLiteral("net"), net::kInvalidJson, description, result.response.status, body);
    }
    *answer = std::move(*parsed);
    return std::nullopt;
}

void reportFailure(const Error& error, const std::function<void(const Error&)>& failure) {
    LOG_ERROR(error.logText());
    if (failure) {
        failure(error);
    }
}

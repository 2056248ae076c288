#include "app/backend/JsonReply.h"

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
    nlohmann::json parsed = nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (parsed.is_discarded()) {
        return Error(QStringLiteral("net"), net::kInvalidJson, QStringLiteral("The answer is not JSON"),
                     result.response.status, body);
    }
    *answer = std::move(parsed);
    return std::nullopt;
}

void reportFailure(const Error& error, const std::function<void(const Error&)>& failure) {
    LOG_ERROR(error.logText());
    if (failure) {
        failure(error);
    }
}

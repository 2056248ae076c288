#pragma once

#include "platform/core/Error.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace net {
struct Result;
}

// The media type the server's JSON answers and bodies carry.
inline const QString kJsonContentType = QStringLiteral("application/json");

// The parsed JSON of an accepted answer, or null for an empty one. A failed exchange, or a body that is not JSON,
// nests deeper than jsontext::kMaxDepth or holds more than jsontext::kMaxValues values (net::kReplyTooLarge), gives
// the error instead (the answer is then null).
std::optional<Error> parseJsonReply(const net::Result& result, nlohmann::json* answer);

// Logs the error (error level) and hands it to `failure` when there is one.
void reportFailure(const Error& error, const std::function<void(const Error&)>& failure);

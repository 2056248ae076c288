#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// Reading one field of a server object the way every mapper reads it. Shared by the entity mappers and the importers
// that read the same answers.
namespace jsonfields {

// The value under `key`; null when the key is missing or `object` is not an object.
const nlohmann::json& field(const nlohmann::json& object, const char* key);

// Text as it came; numbers and booleans by their JSON spelling; a null QString for anything else.
QString text(const nlohmann::json& object, const char* key);

// The 64-bit value of a text or a number (Conversion::int64Value); 0 when missing or null. Not for ids.
qint64 integer(const nlohmann::json& object, const char* key);
// The same held at the 32-bit limits (Conversion::int32Value), for values that are 32-bit by nature: page numbers.
qint32 integer32(const nlohmann::json& object, const char* key);

// A server id given as text or as a JSON integer (Conversion::serverID); nullopt when missing or not a whole
// number within the stored range, with a log line in the latter case.
std::optional<qint64> serverID(const nlohmann::json& object, const char* key);

// A server date text in the device's time zone; an invalid date for a missing, null, empty or malformed value.
QDateTime date(const nlohmann::json& object, const char* key);

}  // namespace jsonfields

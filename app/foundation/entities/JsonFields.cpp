/*
 * Reads single fields of server JSON objects with one shared set of fallbacks. field() underlies
 * every other reader. It yields a static null value for a missing key or a non-object input, so
 * the readers always get a valid reference and fall back instead of throwing.
 */
#include "app/foundation/entities/JsonFields.h"

#include "app/foundation/values/Conversion.h"
#include "app/foundation/values/DateString.h"
#include "platform/log/Log.h"

#include <nlohmann/json.hpp>

namespace jsonfields {

// kAbsent is a default-constructed json, which is null. Being static, the reference returned to it
// stays valid for the whole run.
const nlohmann::json& field(const nlohmann::json& object, const char* key) {
    static const nlohmann::json kAbsent;
    if (!object.is_object()) {
        return kAbsent;
    }
    const auto found = object.find(key);
    return found == object.end() ? kAbsent : *found;
}

QString text(const nlohmann::json& object, const char* key) {
    const nlohmann::json& value = field(object, key);
    if (value.is_string()) {
        return QString::fromStdString(value.get_ref<const std::string&>());
    }
    if (value.is_number() || value.is_boolean()) {
        // dump() gives the JSON spelling, for example 12 gives "12", 1.5 gives "1.5" and true
        // gives "true".
        return QString::fromStdString(value.dump());
    }
    return {};
}

qint64 integer(const nlohmann::json& object, const char* key) {
    return Conversion::int64Value(field(object, key));
}

qint32 integer32(const nlohmann::json& object, const char* key) {
    return Conversion::int32Value(field(object, key));
}

std::optional<qint64> serverID(const nlohmann::json& object, const char* key) {
    const nlohmann::json& value = field(object, key);
    const std::optional<qint64> id = Conversion::serverID(value);
    // A missing key and an explicit null both yield nullopt without a log line. Only a value that
    // is present but refused gets logged.
    if (!id && !value.is_null()) {
        LOG_WARN(QStringLiteral("Ignoring the server id %1 under \"%2\": not a whole number within range")
                     .arg(Conversion::describeRefusedID(value), QString::fromLatin1(key)));
    }
    return id;
}

QDateTime date(const nlohmann::json& object, const char* key) {
    // A failed parse becomes QDateTime(), which is invalid.
    return DateString::dateFromString(field(object, key)).value_or(QDateTime());
}

}  // namespace jsonfields

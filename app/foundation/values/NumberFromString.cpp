/*
 * Reads a server id only from JSON text, through Conversion's strict text rule, and logs each
 * refusal except a null value.
 */
#include "app/foundation/values/NumberFromString.h"

#include "app/foundation/values/Conversion.h"
#include "platform/log/Log.h"

#include <nlohmann/json.hpp>

std::optional<qint64> NumberFromString::numberWithString(const nlohmann::json& value) {
    std::optional<qint64> id;
    if (value.is_string()) {
        id = Conversion::serverIDFromText(value.get_ref<const std::string&>());
    }
    // A JSON number is refused here too, since only strings are parsed.
    if (!id && !value.is_null()) {
        LOG_WARN(QStringLiteral("Ignoring the server id %1: not a whole decimal text within range")
                     .arg(Conversion::describeRefusedID(value)));
    }
    return id;
}

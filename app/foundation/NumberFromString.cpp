/*
 * Reads a number only from a JSON string value; any other JSON type gives std::nullopt.
 */
#include "app/foundation/NumberFromString.h"

#include "app/foundation/Conversion.h"

#include <nlohmann/json.hpp>

std::optional<qint64> NumberFromString::numberWithString(const nlohmann::json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    return Conversion::int32Value(value);
}

#include "app/foundation/values/NumberFromString.h"

#include "app/foundation/values/Conversion.h"

#include <nlohmann/json.hpp>

std::optional<qint64> NumberFromString::numberWithString(const nlohmann::json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    return Conversion::int32Value(value);
}

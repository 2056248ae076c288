#pragma once

#include <QtGlobal>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// Reads the server's ids, which the lists send as text. Only text counts: an id sent as a JSON number is
// treated as missing, so that a malformed answer cannot bind records by accident.
class NumberFromString {
public:
    NumberFromString() = delete;

    // A text gives its 32-bit integer value (0 when it does not start with digits); anything else, a number
    // included, gives nullopt.
    static std::optional<qint64> numberWithString(const nlohmann::json& value);
};

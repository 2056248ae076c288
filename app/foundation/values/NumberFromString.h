#pragma once

#include <QtGlobal>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// Reads the server's ids, which the lists send as text. Only text counts: an id sent as a JSON number is
// treated as missing, so that a malformed answer cannot bind records by accident.
class NumberFromString {
public:
    NumberFromString() = delete;

    // A text that is a whole decimal number within the stored range gives its value (Conversion::serverID);
    // anything else gives nullopt, with a log line unless the value is missing (null). A text such as "77abc"
    // is no id at all rather than id 77.
    static std::optional<qint64> numberWithString(const nlohmann::json& value);
};

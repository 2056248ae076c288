#pragma once

#include <QString>
#include <QVariantList>

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

// Turns what the server sends, with numbers sometimes quoted and sometimes not, into plain numbers.
class Conversion {
public:
    Conversion() = delete;

    // A server id as the store keeps it (a signed 64-bit integer). Accepted are a text that is a whole decimal
    // number (digits, a leading minus allowed, nothing else) and a JSON integer, both within the qint64 range;
    // anything else gives nullopt. Nothing is clamped or read by its leading digits: "77abc" taken as 77, or two
    // huge ids clamped to one value, would merge distinct records.
    static std::optional<qint64> serverID(const nlohmann::json& value);
    // The text rule of serverID alone.
    static std::optional<qint64> serverIDFromText(std::string_view text);

    // The server ids of a list, as qint64 in the list's order (serverID); every other element is left out with a
    // log line. Anything but an array gives an empty list.
    static QVariantList stringToNumber(const nlohmann::json& list);

    // A short description of a value that was refused as an id, for log lines: a text quoted and cut to a few
    // dozen characters, anything else by its JSON type.
    static QString describeRefusedID(const nlohmann::json& value);

    // The server's integer fields that are no ids (sizes, positions, flags), which arrive as text or as numbers:
    // a text gives its leading integer (leading whitespace and a sign allowed, 0 without digits), a number its
    // integer part, true and false 1 and 0, all clamped to the 64-bit range; null, a missing value and anything
    // else give 0. The store keeps every integer in 64 bits, so a size of several gigabytes stays whole.
    static qint64 int64Value(const nlohmann::json& value);
    // The same reading held at the 32-bit limits, for the values that are 32-bit by nature: page numbers, beacon
    // numbers, the 32-bit ids of the lead reports.
    static qint32 int32Value(const nlohmann::json& value);
};

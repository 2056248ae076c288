#pragma once

#include <QVariantList>

#include <nlohmann/json.hpp>

// Turns lists that the server sends with numbers sometimes quoted and sometimes not into plain numbers.
class Conversion {
public:
    Conversion() = delete;

    // A new list in the same order: a text becomes the qint64 value of its leading integer (leading
    // whitespace and a sign allowed, 0 without digits, clamped to the qint64 range); a number is kept as
    // it is (qint64, quint64 beyond the qint64 range, or double); every other value is left out. Anything
    // but an array gives an empty list.
    static QVariantList stringToNumber(const nlohmann::json& list);

    // The server's integer fields, which arrive as text or as numbers: a text gives its leading integer as
    // above, a number its integer part, true and false 1 and 0, both clamped to the 32-bit range; null, a
    // missing value and anything else give 0.
    static qint32 int32Value(const nlohmann::json& value);
};

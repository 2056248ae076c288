#include "app/foundation/values/Conversion.h"

#include "platform/core/Numbers.h"
#include "platform/log/Log.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

// Written out rather than calling strtoll, whose whitespace set follows the process's C locale and whose
// overflow report goes through errno.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

qint64 leadingInteger(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulating the magnitude as unsigned lets the most negative value be reached without overflow.
    constexpr std::uint64_t kMaxPositive = std::numeric_limits<qint64>::max();
    const std::uint64_t limit = negative ? kMaxPositive + 1 : kMaxPositive;
    std::uint64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        if (magnitude > (limit - digit) / 10) {
            return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
        }
        magnitude = magnitude * 10 + digit;
    }
    if (negative) {
        // 0 - magnitude in unsigned arithmetic is the two's complement negation, defined for the limit too.
        return static_cast<qint64>(std::uint64_t{0} - magnitude);
    }
    return static_cast<qint64>(magnitude);
}

}  // namespace

std::optional<qint64> Conversion::serverIDFromText(std::string_view text) {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) {
        ++i;
    }
    if (i == text.size()) {
        return std::nullopt;
    }
    // Accumulating the magnitude as unsigned lets the most negative value be reached without overflow.
    constexpr std::uint64_t kMaxPositive = std::numeric_limits<qint64>::max();
    const std::uint64_t limit = negative ? kMaxPositive + 1 : kMaxPositive;
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        if (magnitude > (limit - digit) / 10) {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + digit;
    }
    // 0 - magnitude in unsigned arithmetic is the two's complement negation, defined for the limit too.
    return negative ? static_cast<qint64>(std::uint64_t{0} - magnitude) : static_cast<qint64>(magnitude);
}

std::optional<qint64> Conversion::serverID(const nlohmann::json& value) {
    if (value.is_string()) {
        return serverIDFromText(value.get_ref<const std::string&>());
    }
    if (value.is_number_unsigned()) {
        // The JSON parser stores every non-negative integer as unsigned.
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return static_cast<qint64>(number);
    }
    if (value.is_number_integer()) {
        return static_cast<qint64>(value.get<std::int64_t>());
    }
    return std::nullopt;
}

QString Conversion::describeRefusedID(const nlohmann::json& value) {
    if (value.is_string()) {
        constexpr qsizetype kShown = 40;
        const QString text = QString::fromStdString(value.get_ref<const std::string&>());
        return QStringLiteral("\"%1\"").arg(text.size() > kShown ? text.left(kShown) + QStringLiteral("...") : text);
    }
    if (value.is_number()) {
        // A number prints short; JSON numbers beyond 64 bits arrive as floating point.
        return QString::fromStdString(value.dump());
    }
    return QString::fromUtf8(value.type_name());
}

QVariantList Conversion::stringToNumber(const nlohmann::json& list) {
    QVariantList result;
    if (!list.is_array()) {
        return result;
    }
    result.reserve(static_cast<qsizetype>(list.size()));
    for (const nlohmann::json& value : list) {
        if (const std::optional<qint64> id = serverID(value)) {
            result.append(QVariant::fromValue(*id));
        } else {
            LOG_WARN(QStringLiteral("Ignoring %1 in a list of server ids: not a whole number within range")
                         .arg(describeRefusedID(value)));
        }
    }
    return result;
}

qint64 Conversion::int64Value(const nlohmann::json& value) {
    constexpr qint64 kHigh = std::numeric_limits<qint64>::max();
    if (value.is_string()) {
        return leadingInteger(value.get_ref<const std::string&>());
    }
    if (value.is_number_unsigned()) {
        return static_cast<qint64>(std::min<std::uint64_t>(value.get<std::uint64_t>(), kHigh));
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        // Beyond the range (infinity included) it ends at the limit like a huge text does; NaN reads as 0.
        return core::clampedWholeNumber<qint64>(value.get<double>());
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? 1 : 0;
    }
    return 0;
}

qint32 Conversion::int32Value(const nlohmann::json& value) {
    return static_cast<qint32>(
        std::clamp<qint64>(int64Value(value), std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

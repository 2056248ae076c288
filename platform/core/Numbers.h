#pragma once

#include <QMetaType>
#include <QVariant>

#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

// Numbers that come from outside (property lists, JSON answers, scripts, headers) become integers only through these
// helpers. Converting a floating-point number to an integer type that cannot hold its whole part is undefined
// behaviour, and a file may hold <real>1e300</real> where a small id belongs: every such conversion checks the range
// first, here.
namespace core {

// The whole part of `number` as T when T holds it; nothing for NaN, the infinities and numbers beyond T's range.
template <typename T>
std::optional<T> wholeNumber(double number) {
    static_assert(std::is_integral_v<T>);
    if (std::isnan(number) || std::isinf(number)) {
        return std::nullopt;
    }
    const double whole = std::trunc(number);
    // 2^digits is exactly representable, where T's highest value itself may round up to it.
    const double above = std::ldexp(1.0, std::numeric_limits<T>::digits);
    const double lowest = std::is_signed_v<T> ? -above : 0.0;
    if (whole < lowest || whole >= above) {
        return std::nullopt;
    }
    return static_cast<T>(whole);
}

// `number` as T, ending at T's limits when it lies beyond them (an infinity too); 0 for NaN.
template <typename T>
T clampedWholeNumber(double number) {
    if (std::isnan(number)) {
        return 0;
    }
    if (const std::optional<T> whole = wholeNumber<T>(number)) {
        return *whole;
    }
    return number < 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
}

// A number held by `value` (as a property list or JSON reader gives it: any integer type, a double, a bool) as T;
// nothing when it is no number or T cannot hold it. Texts are the caller's to parse.
template <typename T>
std::optional<T> integerValue(const QVariant& value) {
    static_assert(std::is_integral_v<T>);
    switch (value.typeId()) {
        case QMetaType::Bool:
            return static_cast<T>(value.toBool() ? 1 : 0);
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::Short:
        case QMetaType::LongLong: {
            const qlonglong number = value.toLongLong();
            if (number < qlonglong(std::numeric_limits<T>::min()) ||
                (number > 0 &&
                 static_cast<qulonglong>(number) > static_cast<qulonglong>(std::numeric_limits<T>::max()))) {
                return std::nullopt;
            }
            return static_cast<T>(number);
        }
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::UShort:
        case QMetaType::ULongLong: {
            const qulonglong number = value.toULongLong();
            if (number > static_cast<qulonglong>(std::numeric_limits<T>::max())) {
                return std::nullopt;
            }
            return static_cast<T>(number);
        }
        case QMetaType::Double:
        case QMetaType::Float:
            return wholeNumber<T>(value.toDouble());
        default:
            return std::nullopt;
    }
}

}  // namespace core

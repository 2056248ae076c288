/*
 * Checks the numeric conversions in core. wholeNumber turns a double into the target integer type
 * by dropping the fraction toward zero, and gives nothing when the result falls outside that
 * type's range or the input is NaN or infinite. clampedWholeNumber saturates at the type's limits
 * instead, and integerValue applies the same range rules to numeric and boolean QVariants.
 */
#include "platform/core/Numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

TEST(Numbers, WholeNumbersOnlyWithinTheTargetsRange) {
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    // Each case gives the expected result for three targets; nullopt marks a value outside that
    // target's range.
    struct Case {
        double number;
        std::optional<qint64> asInt64;
        std::optional<int> asInt;
        std::optional<quint32> asUInt32;
    };
    // Truncation goes toward zero: -0.5 becomes 0, which even quint32 holds, while -7.9 becomes
    // -7, which quint32 cannot hold.
    const Case cases[] = {
        {0.0, 0, 0, 0u},
        {7.9, 7, 7, 7u},
        {-7.9, -7, -7, std::nullopt},
        {-0.5, 0, 0, 0u},
        {2147483647.0, 2147483647, 2147483647, 2147483647u},
        {2147483648.0, 2147483648, std::nullopt, 2147483648u},
        {-2147483648.0, -2147483648LL, std::numeric_limits<int>::min(), std::nullopt},
        {4294967296.0, 4294967296, std::nullopt, std::nullopt},
        // 2^63 itself is the first double past the highest 64-bit integer.
        {9223372036854775808.0, std::nullopt, std::nullopt, std::nullopt},
        {-9223372036854775808.0, std::numeric_limits<qint64>::min(), std::nullopt, std::nullopt},
        {1e300, std::nullopt, std::nullopt, std::nullopt},
        {-1e300, std::nullopt, std::nullopt, std::nullopt},
        {kInfinity, std::nullopt, std::nullopt, std::nullopt},
        {kNaN, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(core::wholeNumber<qint64>(c.number), c.asInt64);
        EXPECT_EQ(core::wholeNumber<int>(c.number), c.asInt);
        EXPECT_EQ(core::wholeNumber<quint32>(c.number), c.asUInt32);
    }
    // 1e300 saturates to the qint64 maximum and negative infinity to the minimum; NaN clamps to 0.
    EXPECT_EQ(core::clampedWholeNumber<qint64>(1e300), std::numeric_limits<qint64>::max());
    EXPECT_EQ(core::clampedWholeNumber<qint64>(-kInfinity), std::numeric_limits<qint64>::min());
    EXPECT_EQ(core::clampedWholeNumber<int>(kNaN), 0);
}

TEST(Numbers, ValuesOfEveryNumberType) {
    EXPECT_EQ(core::integerValue<int>(QVariant(12)), 12);
    // 2^40 is stored as a qint64 yet does not fit an int, so the range is checked against the
    // target type, not the stored one.
    EXPECT_EQ(core::integerValue<int>(QVariant(qint64(1) << 40)), std::nullopt);
    EXPECT_EQ(core::integerValue<qint64>(QVariant::fromValue(std::numeric_limits<quint64>::max())), std::nullopt);
    EXPECT_EQ(core::integerValue<quint32>(QVariant(-1)), std::nullopt);
    EXPECT_EQ(core::integerValue<qint64>(QVariant(1e300)), std::nullopt);
    // A double is truncated (3.7 to 3) and a bool counts as 1 or 0, but a string gives nothing
    // even when its text is a number.
    EXPECT_EQ(core::integerValue<int>(QVariant(3.7)), 3);
    EXPECT_EQ(core::integerValue<int>(QVariant(true)), 1);
    EXPECT_EQ(core::integerValue<int>(QVariant(QStringLiteral("5"))), std::nullopt);
    EXPECT_EQ(core::integerValue<int>(QVariant()), std::nullopt);
}

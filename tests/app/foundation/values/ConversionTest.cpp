#include "app/foundation/values/Conversion.h"

#include <QMetaType>
#include <QVariant>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// Compares type and value, so that a number that turned into text or changed width is caught.
void expectLongLong(const QVariant& actual, qint64 expected) {
    EXPECT_EQ(actual.metaType().id(), QMetaType::LongLong) << actual.typeName();
    EXPECT_EQ(actual.value<qint64>(), expected);
}

TEST(ConversionTest, TextBecomesItsLeadingInteger) {
    struct Case {
        std::string text;
        qint64 expected;
    };
    const Case cases[] = {
        {"12", 12},
        {"0", 0},
        {" 42", 42},
        {"\t\n\v\f\r 7", 7},
        {"-5", -5},
        {"+3", 3},
        {"007", 7},
        {"12abc", 12},
        {"12.9", 12},
        {"1 2", 1},
        {"x", 0},
        {"", 0},
        {"-", 0},
        {"+-3", 0},
        {"- 3", 0},
        {"0x1A", 0},
        {"9223372036854775807", kMax},
        {"9223372036854775808", kMax},
        {"99999999999999999999999", kMax},
        {"-9223372036854775808", kMin},
        {"-9223372036854775809", kMin},
        {"-99999999999999999999999", kMin},
        {std::string{'5', '\0', '6'}, 5},  // JSON text may hold a NUL; it ends the digits like any other character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        const QVariantList result = Conversion::stringToNumber(nlohmann::json::array({c.text}));
        ASSERT_EQ(result.size(), 1);
        expectLongLong(result[0], c.expected);
    }
}

TEST(ConversionTest, NumbersKeepTheirValueAndKind) {
    // Parsed text stores non-negative integers as unsigned, literals as signed: both must come out signed.
    const nlohmann::json list = nlohmann::json::parse(R"([7, -7, 0, 9223372036854775807, -9223372036854775808])");
    const QVariantList fromText = Conversion::stringToNumber(list);
    ASSERT_EQ(fromText.size(), 5);
    expectLongLong(fromText[0], 7);
    expectLongLong(fromText[1], -7);
    expectLongLong(fromText[2], 0);
    expectLongLong(fromText[3], kMax);
    expectLongLong(fromText[4], kMin);

    const QVariantList fromLiterals = Conversion::stringToNumber(nlohmann::json::array({7, -7, std::uint64_t{8}}));
    ASSERT_EQ(fromLiterals.size(), 3);
    expectLongLong(fromLiterals[0], 7);
    expectLongLong(fromLiterals[1], -7);
    expectLongLong(fromLiterals[2], 8);

    // Too large for qint64: kept unchanged rather than wrapped to a negative number.
    const QVariantList huge = Conversion::stringToNumber(nlohmann::json::parse("[18446744073709551615]"));
    ASSERT_EQ(huge.size(), 1);
    EXPECT_EQ(huge[0].metaType().id(), QMetaType::ULongLong);
    EXPECT_EQ(huge[0].value<quint64>(), std::numeric_limits<quint64>::max());

    const QVariantList floats = Conversion::stringToNumber(nlohmann::json::parse("[1.5, -0.25, 3.0, 1e300]"));
    ASSERT_EQ(floats.size(), 4);
    const double expectedFloats[] = {1.5, -0.25, 3.0, 1e300};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(floats[i].metaType().id(), QMetaType::Double);
        EXPECT_EQ(floats[i].toDouble(), expectedFloats[i]);
    }
}

TEST(ConversionTest, LeavesOutOtherValuesAndKeepsOrder) {
    const nlohmann::json list = nlohmann::json::array({"12", 7, nlohmann::json::object({{"a", 1}}), "x"});
    const QVariantList result = Conversion::stringToNumber(list);
    ASSERT_EQ(result.size(), 3);
    expectLongLong(result[0], 12);
    expectLongLong(result[1], 7);
    expectLongLong(result[2], 0);

    const nlohmann::json mixed = nlohmann::json::parse(R"([true, "3", null, [4], false, 2.5, {"5": 5}, "-1"])");
    const QVariantList kept = Conversion::stringToNumber(mixed);
    ASSERT_EQ(kept.size(), 3);
    expectLongLong(kept[0], 3);
    EXPECT_EQ(kept[1].toDouble(), 2.5);
    expectLongLong(kept[2], -1);
}

TEST(ConversionTest, NonArrayGivesEmptyList) {
    const nlohmann::json values[] = {
        nullptr, "12", 12, 1.5, true, nlohmann::json::object({{"list", {1, 2}}}), nlohmann::json::array(),
    };
    for (const nlohmann::json& value : values) {
        SCOPED_TRACE(value.dump());
        EXPECT_TRUE(Conversion::stringToNumber(value).isEmpty());
    }
}

}  // namespace

/*
 * Checks the Conversion helpers that turn JSON values into numbers. serverID and serverIDFromText
 * accept only exact decimal integers in the signed 64-bit range and give nullopt otherwise.
 * stringToNumber maps a JSON array to a QVariantList of LongLong ids and drops every refused
 * entry. int32Value and int64Value read a leading integer leniently and clamp it. One case table,
 * idCases, drives both the single-id test and the list test, so a new id rule is written once and
 * checked on both paths.
 */
#include "app/foundation/values/Conversion.h"

#include <QMetaType>
#include <QVariant>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

// These are the last accepted ids at each end; one past either end must be refused, not clamped.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// Compares type and value, so that a number that turned into text or changed width is caught.
void expectLongLong(const QVariant& actual, qint64 expected) {
    // value<qint64>() alone can convert from a string or a narrower integer, so only the type id
    // check fails on those.
    EXPECT_EQ(actual.metaType().id(), QMetaType::LongLong) << actual.typeName();
    EXPECT_EQ(actual.value<qint64>(), expected);
}

// Server ids: only whole decimal texts and JSON integers within the stored range; nothing is clamped or read by
// its leading digits, so two distinct ids never become one.
struct IdCase {
    const char* label;
    nlohmann::json value;
    // nullopt means every id reader must refuse the value; a present value is the exact id
    // expected.
    std::optional<qint64> expected;
};

// Returned by value, so each test gets a fresh table. The innerNul text is built from single chars
// so the NUL stays inside the std::string; a string literal would end at it.
std::vector<IdCase> idCases() {
    return {
        {"plain", "12", 12},
        {"zero", "0", 0},
        {"leadingZeros", "007", 7},
        {"negative", "-5", -5},
        {"beyond32Bits", "3000000000", 3000000000LL},
        {"otherBeyond32Bits", "4000000000", 4000000000LL},
        {"largest", "9223372036854775807", kMax},
        {"smallest", "-9223372036854775808", kMin},
        {"oneTooLarge", "9223372036854775808", std::nullopt},
        {"farTooLarge", "99999999999999999999999", std::nullopt},
        {"oneTooSmall", "-9223372036854775809", std::nullopt},
        {"trailingLetters", "77abc", std::nullopt},
        {"letters", "abc", std::nullopt},
        {"empty", "", std::nullopt},
        {"signOnly", "-", std::nullopt},
        {"plusSign", "+3", std::nullopt},
        {"leadingSpace", " 42", std::nullopt},
        {"trailingSpace", "42 ", std::nullopt},
        {"fraction", "12.9", std::nullopt},
        {"exponent", "1e3", std::nullopt},
        {"hex", "0x1A", std::nullopt},
        {"innerSpace", "1 2", std::nullopt},
        {"innerNul", std::string{'5', '\0', '6'}, std::nullopt},
        {"number", 7, 7},
        {"negativeNumber", -7, -7},
        {"parsedLargest", nlohmann::json::parse("9223372036854775807"), kMax},
        {"parsedSmallest", nlohmann::json::parse("-9223372036854775808"), kMin},
        {"unsignedBeyondRange", nlohmann::json::parse("18446744073709551615"), std::nullopt},
        {"numberBeyond64Bits", nlohmann::json::parse("99999999999999999999999"), std::nullopt},
        {"floatingPoint", 3.0, std::nullopt},
        {"flag", true, std::nullopt},
        {"null", nullptr, std::nullopt},
        {"list", nlohmann::json::array({"7"}), std::nullopt},
        {"object", nlohmann::json::object({{"id", "7"}}), std::nullopt},
    };
}

TEST(ConversionTest, ServerIdsAreWholeNumbersWithinTheStoredRange) {
    for (const IdCase& c : idCases()) {
        // One test body loops over all cases, so the label names the failing one.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Conversion::serverID(c.value), c.expected);
        // Only string cases have a text form; get<std::string>() throws on a non-string JSON
        // value, so the guard is required.
        if (c.value.is_string()) {
            EXPECT_EQ(Conversion::serverIDFromText(c.value.get<std::string>()), c.expected);
        }
    }
}

TEST(ConversionTest, ListsKeepOnlyServerIds) {
    for (const IdCase& c : idCases()) {
        SCOPED_TRACE(c.label);
        // Wraps each single case in a one-element array, so the list path is checked against
        // exactly the same accept/refuse table.
        const QVariantList result = Conversion::stringToNumber(nlohmann::json::array({c.value}));
        if (c.expected) {
            // ASSERT returns from the whole test on a size mismatch, so result[0] is never read
            // from an empty list.
            ASSERT_EQ(result.size(), 1);
            expectLongLong(result[0], *c.expected);
        } else {
            // gtest builds the streamed message only when the check fails, that is when result is
            // non-empty, so result[0] exists whenever it is read.
            EXPECT_TRUE(result.isEmpty()) << result[0].toString().toStdString();
        }
    }
}

TEST(ConversionTest, LeavesOutOtherValuesAndKeepsOrder) {
    // A numeric text, a JSON integer, an object, a non-numeric text and a negative text; 12, 7 and
    // -1 must come out in input order, with the JSON integer also stored as LongLong.
    const nlohmann::json list = nlohmann::json::array({"12", 7, nlohmann::json::object({{"a", 1}}), "x", "-1"});
    const QVariantList result = Conversion::stringToNumber(list);
    ASSERT_EQ(result.size(), 3);
    expectLongLong(result[0], 12);
    expectLongLong(result[1], 7);
    expectLongLong(result[2], -1);
}

TEST(ConversionTest, IntegerFieldsTakeTheLeadingIntegerWithin32Bits) {
    struct Case {
        nlohmann::json value;
        qint32 expected;
    };
    // Leading space and a plus sign are allowed, trailing letters are ignored, text without digits
    // gives 0, a value too large clamps to the qint32 maximum, a double is truncated toward zero
    // (-2.75 gives -2) and true reads as 1.
    const Case cases[] = {
        {"12", 12},    {" 42", 42}, {"+3", 3},
        {"12abc", 12}, {"x", 0},    {"99999999999", std::numeric_limits<qint32>::max()},
        {-2.75, -2},   {true, 1},   {nullptr, 0},
    };
    for (const Case& c : cases) {
        // Case has no name, so the JSON dump labels it.
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(Conversion::int32Value(c.value), c.expected);
    }
}

// Sizes and the other stored numbers that are no ids: the same reading as the 32-bit one, within the 64 bits the
// store keeps, so that a document of some gigabytes keeps its size.
TEST(ConversionTest, WideIntegerFieldsTakeTheLeadingIntegerWithin64Bits) {
    struct Case {
        nlohmann::json value;
        qint64 expected;
    };
    // 5368709120 needs more than 32 bits; as text, int, unsigned or double it reads the same, and
    // the double's fraction is dropped. Texts and doubles past the range clamp to kMax or kMin,
    // infinity clamps to kMax, and NaN, non-numeric text, false, null and an array read as 0.
    const Case cases[] = {
        {"12", 12},
        {"5368709120", 5368709120},
        {" -5368709120 bytes", -5368709120},
        {5368709120, 5368709120},
        {std::uint64_t{5368709120}, 5368709120},
        {5368709120.9, 5368709120},
        {"99999999999999999999", kMax},
        {"-99999999999999999999", kMin},
        {std::numeric_limits<std::uint64_t>::max(), kMax},
        {1e300, kMax},
        {-1e300, kMin},
        {std::numeric_limits<double>::infinity(), kMax},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {"x", 0},
        {false, 0},
        {nullptr, 0},
        {nlohmann::json::array({1}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(Conversion::int64Value(c.value), c.expected);
        // The 32-bit reading is the same value, held at the 32-bit limits.
        EXPECT_EQ(Conversion::int32Value(c.value), std::clamp<qint64>(c.expected, std::numeric_limits<qint32>::min(),
                                                                      std::numeric_limits<qint32>::max()));
    }
}

TEST(ConversionTest, NonArrayGivesEmptyList) {
    // Every non-array value gives an empty list, including a bare numeric text and an object
    // holding a list; so does an empty array.
    const nlohmann::json values[] = {
        nullptr, "12", 12, 1.5, true, nlohmann::json::object({{"list", {1, 2}}}), nlohmann::json::array(),
    };
    for (const nlohmann::json& value : values) {
        SCOPED_TRACE(value.dump());
        EXPECT_TRUE(Conversion::stringToNumber(value).isEmpty());
    }
}

}  // namespace

/*
 * Checks jsontext::parse, which turns bytes into JSON but refuses input that is not exactly one
 * JSON value, nests deeper than kMaxDepth or holds more values than a budget, and reports the
 * reason through a Problem out-parameter. It also checks jsontext::excerpt, which gives a value's
 * compact dump cut at a byte length with "..." appended. Accepted texts must equal nlohmann's own
 * parse, so the limits change nothing about valid input. Excerpts are also tried on values deeper
 * than parse allows, since excerpt can be given JSON built elsewhere.
 */
#include "app/foundation/values/JsonText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// Puts depth brackets around leaf; depth 2 gives [[1]].
std::string nestedArrays(int depth, const std::string& leaf = "1") {
    return std::string(std::size_t(depth), '[') + leaf + std::string(std::size_t(depth), ']');
}

// Each level adds one object with the key "k"; depth 2 gives {"k":{"k":true}}.
std::string nestedObjects(int depth) {
    std::string text;
    for (int level = 0; level < depth; ++level) {
        text += R"({"k":)";
    }
    return text + "true" + std::string(std::size_t(depth), '}');
}

struct ParseCase {
    const char* name;
    std::string text;
    std::optional<jsontext::Problem> problem;  // nullopt: accepted
};

TEST(JsonTextTest, ParseRefusesTextsThatAreNotJsonOrNestTooDeep) {
    // kMaxDepth levels pass and one more fails, for arrays and objects alike. A deep value inside
    // an otherwise normal document, and an unclosed run of brackets, are both reported as TooDeep
    // rather than NotJson.
    const std::vector<ParseCase> cases = {
        {"a number", "42", std::nullopt},
        {"a text", R"("Pr\u00e4sentation")", std::nullopt},
        {"null", "null", std::nullopt},
        {"a list", R"({"items":[{"id":"1","metatags":["a","b"]}],"timestamp":"7"})", std::nullopt},
        {"arrays at the limit", nestedArrays(jsontext::kMaxDepth), std::nullopt},
        {"objects at the limit", nestedObjects(jsontext::kMaxDepth), std::nullopt},
        {"arrays one level deeper", nestedArrays(jsontext::kMaxDepth + 1), jsontext::Problem::TooDeep},
        {"objects one level deeper", nestedObjects(jsontext::kMaxDepth + 1), jsontext::Problem::TooDeep},
        {"100000 arrays", nestedArrays(100000), jsontext::Problem::TooDeep},
        {"100000 objects", nestedObjects(100000), jsontext::Problem::TooDeep},
        {"deep inside one item", R"({"items":[{"id":"1"},{"id":"2","tags":)" + nestedArrays(100000) + "}]}",
         jsontext::Problem::TooDeep},
        {"deep and cut off", std::string(100000, '['), jsontext::Problem::TooDeep},
        {"empty", "", jsontext::Problem::NotJson},
        {"cut off", R"({"items":[)", jsontext::Problem::NotJson},
        {"two values", "1 2", jsontext::Problem::NotJson},
        {"not JSON at all", "<html>maintenance</html>", jsontext::Problem::NotJson},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        jsontext::Problem problem = jsontext::Problem::NotJson;
        const std::optional<json> parsed = jsontext::parse(QByteArray::fromStdString(c.text), &problem);
        // ASSERT stops the test on a mismatch, so *c.problem is never dereferenced when it is
        // empty.
        ASSERT_EQ(parsed.has_value(), !c.problem.has_value());
        if (parsed) {
            // Reached only for accepted texts, which are shallow enough for the unbounded parser.
            EXPECT_EQ(*parsed, json::parse(c.text));
        } else {
            EXPECT_EQ(problem, *c.problem);
        }
    }
}

// Every number, text, literal, array and object counts against the budget; keys do not.
TEST(JsonTextTest, ParseRefusesTextsWithMoreValuesThanTheBudget) {
    struct Case {
        const char* name;
        std::string text;
        qint64 maxValues;
        bool accepted;
    };
    // Traced counts: [1,2,3] is the array plus three numbers, 4 values. The nested object is the
    // outer object, the array, 1, the inner object, null and "d", 6 values. [[1,2],[3,[4]]] is 7
    // values, over the budget of 4.
    const std::vector<Case> cases = {
        {"a list of three at four values", "[1,2,3]", 4, true},
        {"a list of three at three values", "[1,2,3]", 3, false},
        {"nested containers at the budget", R"({"a":[1,{"b":null}],"c":"d"})", 6, true},
        {"nested containers over the budget", R"({"a":[1,{"b":null}],"c":"d"})", 5, false},
        {"one scalar", "true", 1, true},
        {"nested lists over the budget", "[[1,2],[3,[4]]]", 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        jsontext::Problem problem = jsontext::Problem::NotJson;
        const std::optional<json> parsed = jsontext::parse(QByteArray::fromStdString(c.text), &problem, c.maxValues);
        EXPECT_EQ(parsed.has_value(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(problem, jsontext::Problem::TooManyValues);
        }
    }
}

struct ExcerptCase {
    const char* name;
    json value;
    qsizetype length;
    std::string expected;
};

TEST(JsonTextTest, ExcerptIsTheCompactDumpCutAtTheLength) {
    // One value serves the whole, exact-fit, one-short and cut-inside cases. nlohmann::json orders
    // object keys, so its dump starts with "a".
    const json list = {{"b", json::array({1, json{{"c", nullptr}}})}, {"a", "x\"y\n"}, {"d", 1.5}};
    // Lengths count bytes of the dump. An exact fit adds no "...", one byte short cuts and appends
    // it, and 0 leaves only "...". A long text cut at 8 keeps the quote and seven x's. An invalid
    // byte becomes U+FFFD instead of failing the dump.
    const std::vector<ExcerptCase> cases = {
        {"null", nullptr, 200, "null"},
        {"a number", -3, 200, "-3"},
        {"a text with escapes", "x\"y\n", 200, R"("x\"y\n")"},
        {"empty containers", json{{"a", json::array()}, {"b", json::object()}}, 200, R"({"a":[],"b":{}})"},
        {"a whole list", list, 200, list.dump()},
        {"exactly fitting", list, qsizetype(list.dump().size()), list.dump()},
        {"one byte short", list, qsizetype(list.dump().size()) - 1,
         list.dump().substr(0, list.dump().size() - 1) + "..."},
        {"cut inside", list, 10, list.dump().substr(0, 10) + "..."},
        {"a long text", std::string(10000, 'x'), 8, "\"xxxxxxx..."},
        {"a long key", json{{std::string(10000, 'k'), 1}}, 6, "{\"kkkk..."},
        {"no length", list, 0, "..."},
        // Not split inside a character: "é" is two bytes, so seven bytes keep three of them.
        {"two-byte characters", "\u00e9\u00e9\u00e9\u00e9\u00e9", 8, "\"\u00e9\u00e9\u00e9..."},
        {"invalid UTF-8", std::string("a\xff"), 200, "\"a\xef\xbf\xbd\""},
    };
    for (const ExcerptCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jsontext::excerpt(c.value, c.length).toStdString(), c.expected);
    }
}

TEST(JsonTextTest, ExcerptOfAnyDepthStopsAtTheLength) {
    // Built by the unbounded parser, as a value could be that never went through jsontext::parse.
    const json arrays = json::parse(nestedArrays(100000));
    // With no length given, the cut is at kExcerptLength, so the expected text is exactly that
    // many '[' followed by "...".
    EXPECT_EQ(jsontext::excerpt(arrays).toStdString(), std::string(std::size_t(jsontext::kExcerptLength), '[') + "...");
    const json objects = json::parse(nestedObjects(100000));
    // {"k":{"k":{" is exactly 12 bytes: two 5-byte {"k": openings plus {".
    const std::string shown = jsontext::excerpt(objects, 12).toStdString();
    EXPECT_EQ(shown, R"({"k":{"k":{"...)");
}

}  // namespace

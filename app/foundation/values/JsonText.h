#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// JSON text from outside the app: read with a bound on nesting, and described for log lines in bounded space.
//
// The JSON library reads without recursion, but copying, comparing, printing and converting a value each recurse
// once per level; a value nested tens of thousands of levels deep exhausts the stack in whatever touches it
// next. So such a text is refused before its value exists, and every other operation may then recurse freely.
namespace jsontext {

// Deeper nesting than any answer or resource the app reads; the same bound the property-list reader keeps.
inline constexpr int kMaxDepth = 256;

// More values (each number, text, literal, array and object) than any answer or resource the app reads holds: the
// file lists of 5,000 documents hold about 170,000. Each value costs its node in the tree on top of its bytes in the
// text, so a text of short values built into a tree takes many times its own size.
inline constexpr qint64 kMaxValues = 4 * 1024 * 1024;

// What a log line shows of a value at most, in bytes of UTF-8.
inline constexpr qsizetype kExcerptLength = 200;

enum class Problem { NotJson, TooDeep, TooManyValues };

// The value of `text`, or nullopt when it is not one JSON value, nests more than kMaxDepth arrays and objects inside
// each other or holds more than `maxValues` values; `problem` (when given) then tells which. A refused text is never
// built into a value (of a text with too many values, no more than `maxValues` are built).
std::optional<nlohmann::json> parse(const QByteArray& text, Problem* problem = nullptr, qint64 maxValues = kMaxValues);

// The compact JSON form of `value` (as nlohmann's dump() writes it) cut after `maxLength` bytes, with "..." when
// it goes on. Written without recursion and stopped once the length is reached (every level opened writes a
// byte), so a value of any depth or size costs about that much, however it was made.
QString excerpt(const nlohmann::json& value, qsizetype maxLength = kExcerptLength);

}  // namespace jsontext

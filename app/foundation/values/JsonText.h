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

// What a log line shows of a value at most, in bytes of UTF-8.
inline constexpr qsizetype kExcerptLength = 200;

enum class Problem { NotJson, TooDeep };

// The value of `text`, or nullopt when it is not one JSON value or nests more than kMaxDepth arrays and objects
// inside each other; `problem` (when given) then tells which. A refused text is never built into a value.
std::optional<nlohmann::json> parse(const QByteArray& text, Problem* problem = nullptr);

// The compact JSON form of `value` (as nlohmann's dump() writes it) cut after `maxLength` bytes, with "..." when
// it goes on. Written without recursion and stopped once the length is reached (every level opened writes a
// byte), so a value of any depth or size costs about that much, however it was made.
QString excerpt(const nlohmann::json& value, qsizetype maxLength = kExcerptLength);

}  // namespace jsontext

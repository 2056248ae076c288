/*
 * Turns property-list bytes into QVariant trees for propertylist::fromData. fromBinary lets
 * BinaryPlistReader check and index the file, then converts its objects into a table indexed by
 * object reference. fromXml streams elements with QXmlStreamReader onto a stack of open
 * containers. Both use the Limits they are given and dateValue, so a date the writers could not
 * write back becomes an invalid QVariant, which the enclosing container leaves out. On failure
 * they return nullopt and report the reason through `problem`.
 */
#include "platform/core/PropertyListReading.h"

#include "platform/core/BinaryPlistReader.h"
#include "platform/core/Numbers.h"

#include <QDateTime>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <vector>

namespace propertylist::reading {
namespace {

// `seconds` counts from 2001-01-01T00:00:00Z, as binary dates are stored. For example, 1.5 rounds
// to 1500 ms and gives kReferenceDateMs + 1500; NaN and infinities give an invalid date.
QVariant dateFromReferenceSeconds(double seconds) {
    // Far beyond any date that can be kept; checked first so that the conversion below cannot overflow.
    constexpr double kFarBeyond = 1e14;
    if (!std::isfinite(seconds) || std::fabs(seconds) > kFarBeyond) {
        return {};
    }
    // Ends at the limits of a date's milliseconds, far beyond any date a file means.
    constexpr qint64 kLimitMs = qint64(1) << 52;
    // Clamping to ±2^52 ms keeps the sum with kReferenceDateMs well inside qint64; dateValue then
    // refuses anything outside the writable range.
    return dateValue(kReferenceDateMs +
                     std::clamp(core::clampedWholeNumber<qint64>(std::round(seconds * 1000)), -kLimitMs, kLimitMs));
}

// A null `problem` is allowed for callers that only need success or failure.
void setProblem(QString* problem, const QString& reason) {
    if (problem != nullptr) {
        *problem = reason;
    }
}

// Hex is read as unsigned 64-bit and kept as its bits, so "0xFFFFFFFFFFFFFFFF" gives -1, as does
// the decimal "18446744073709551615" through the fallback below.
std::optional<qint64> parseInteger(const QString& text) {
    bool ok = false;
    if (text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("0X"))) {
        const quint64 value = text.mid(2).toULongLong(&ok, 16);
        return ok ? std::optional<qint64>(qint64(value)) : std::nullopt;
    }
    const qint64 value = text.toLongLong(&ok);
    if (ok) {
        return value;
    }
    // Unsigned values above the qint64 range read as their bits, as binary lists store them.
    const quint64 unsignedValue = text.toULongLong(&ok);
    return ok ? std::optional<qint64>(qint64(unsignedValue)) : std::nullopt;
}

std::optional<double> parseReal(const QString& text) {
    bool ok = false;
    // QString::toDouble ignores the locale: "1.5" is one and a half under any of them.
    const double value = text.toDouble(&ok);
    if (ok) {
        return value;
    }
    // The special values are compared in lower case, so "NaN", "Infinity" and "-INF" are all
    // accepted.
    const QString lower = text.toLower();
    if (lower == QLatin1String("nan")) {
        return std::nan("");
    }
    if (lower == QLatin1String("infinity") || lower == QLatin1String("+infinity") || lower == QLatin1String("inf")) {
        return HUGE_VAL;
    }
    if (lower == QLatin1String("-infinity") || lower == QLatin1String("-inf")) {
        return -HUGE_VAL;
    }
    return std::nullopt;
}

}  // namespace

std::optional<QVariant> fromBinary(const QByteArray& data, const Limits& limits, QString* problem) {
    archive::BinaryPlistReader::Limits readerLimits;
    readerLimits.maxDepth = limits.maxDepth;
    // Limits::maxValues becomes the reader's count of expanded values, so shared objects count at
    // each place they stand, as in the XML reader.
    readerLimits.maxExpandedValues = uint64_t(limits.maxValues);
    const std::optional<archive::BinaryPlistReader> reader =
        archive::BinaryPlistReader::read(data, readerLimits, problem);
    if (!reader) {
        return std::nullopt;
    }
    using Kind = archive::BinaryPlistReader::Kind;
    // Each object is converted once, after everything it holds; a shared object's value is shared too (Qt's
    // containers are implicitly shared), so the work and memory follow the file, not the tree it spells out.
    std::vector<QVariant> values(reader->objectCount());
    // values[item] below is only read for objects already visited, which this order guarantees; a
    // slot left invalid would make its entry vanish from the container.
    for (const archive::BinaryPlistReader::Ref ref : reader->bottomUp()) {
        QVariant& value = values[ref];
        switch (reader->kind(ref)) {
            case Kind::Bool:
                value = reader->boolValue(ref);
                break;
            case Kind::Integer:
                value = QVariant::fromValue(reader->integer(ref));
                break;
            case Kind::Real:
                value = reader->real(ref);
                break;
            case Kind::Date:
                value = dateFromReferenceSeconds(reader->real(ref));
                break;
            case Kind::Data:
                value = reader->data(ref).toByteArray();
                break;
            case Kind::String:
                value = reader->string(ref);
                break;
            case Kind::Uid:
                // Object references of keyed archives; nothing here resolves them, so they stay numbers.
                value = QVariant::fromValue(quint64(reader->uid(ref)));
                break;
            case Kind::Array: {
                QVariantList list;
                list.reserve(qsizetype(reader->count(ref)));
                for (uint64_t i = 0; i < reader->count(ref); ++i) {
                    const QVariant& item = values[reader->item(ref, i)];
                    // Invalid items (dates outside the writable range) are skipped, so the array
                    // shrinks: [date 4001-01-01, 1] reads as [1].
                    if (item.isValid()) {
                        list.append(item);
                    }
                }
                value = list;
                break;
            }
            case Kind::Dictionary: {
                QVariantMap map;
                for (uint64_t i = 0; i < reader->count(ref); ++i) {
                    const QVariant& item = values[reader->value(ref, i)];
                    if (item.isValid()) {
                        // QVariantMap::insert replaces an earlier equal key, so with duplicate
                        // keys the last one wins.
                        map.insert(reader->string(reader->key(ref, i)), item);
                    }
                }
                value = map;
                break;
            }
        }
    }
    return values[reader->top()];
}

// Iterative: the containers being read stand on an explicit stack, bounded by the depth limit.
std::optional<QVariant> fromXml(const QByteArray& data, const Limits& limits, QString* problem) {
    // Between a <key> and its value, `key` holds the text and `hasKey` is set; `isDictionary`
    // decides whether `map` or `list` is filled.
    struct Container {
        bool isDictionary = false;
        QVariantList list;
        QVariantMap map;
        QString key;
        bool hasKey = false;
    };
    std::vector<Container> open;
    std::optional<QVariant> result;
    bool sawPlist = false;
    // Counts every placed value, containers included, which are counted when they close.
    qint64 valueCount = 0;
    QString failure;
    QXmlStreamReader xml(data);

    // Puts a finished value into the container being read, or makes it the result.
    const auto place = [&](QVariant value) {
        if (++valueCount > limits.maxValues) {
            failure = QStringLiteral("more than %1 values").arg(limits.maxValues);
            return;
        }
        if (open.empty()) {
            // A second top-level value sets the failure; the loop stops before the result is used.
            if (result) {
                failure = QStringLiteral("more than one value at the top");
            }
            result = std::move(value);
            return;
        }
        Container& container = open.back();
        if (container.isDictionary) {
            if (!container.hasKey) {
                failure = QStringLiteral("a dictionary value without a key");
                return;
            }
            container.hasKey = false;
            // An invalid value still uses up its key, so a key whose date is out of range is left
            // out of the map.
            if (value.isValid()) {
                container.map.insert(container.key, std::move(value));
            }
        } else if (value.isValid()) {
            container.list.append(std::move(value));
        }
    };

    // The first failure ends the loop; a QXmlStreamReader error ends it through atEnd and is
    // picked up after it.
    while (failure.isEmpty() && !xml.atEnd()) {
        switch (xml.readNext()) {
            case QXmlStreamReader::DTD:
                // Entities are the one way a small XML file can spell out a huge text.
                if (!xml.entityDeclarations().isEmpty()) {
                    failure = QStringLiteral("the document declares entities");
                }
                break;
            case QXmlStreamReader::Characters:
                if (!xml.isWhitespace()) {
                    failure = QStringLiteral("text outside a value");
                }
                break;
            case QXmlStreamReader::StartElement: {
                const QStringView name = xml.name();
                if (name == QLatin1String("plist")) {
                    // The <plist> wrapper is optional but may appear once, before any value; its
                    // end tag is ignored below.
                    if (sawPlist || !open.empty() || result) {
                        failure = QStringLiteral("a misplaced <plist>");
                    }
                    sawPlist = true;
                    break;
                }
                // With maxDepth 256, a container may still open when 256 are open, making the top
                // one plus 256 below it; any further element, value or container, then fails.
                if (qsizetype(open.size()) > limits.maxDepth) {
                    failure = QStringLiteral("nested deeper than %1 levels").arg(limits.maxDepth);
                    break;
                }
                if (name == QLatin1String("array") || name == QLatin1String("dict")) {
                    open.push_back({name == QLatin1String("dict"), {}, {}, {}, false});
                    break;
                }
                if (name == QLatin1String("key")) {
                    if (open.empty() || !open.back().isDictionary || open.back().hasKey) {
                        failure = QStringLiteral("a misplaced <key>");
                        break;
                    }
                    // readElementText fails with a reader error if the key holds an element, which
                    // ends the loop.
                    open.back().key = xml.readElementText();
                    open.back().hasKey = true;
                    break;
                }
                const QString element = name.toString();
                // readElementText consumes up to the element's end tag, so scalar ends never reach
                // the EndElement case; <true/> and <false/> give empty text.
                const QString text = xml.readElementText();
                if (xml.hasError()) {
                    break;
                }
                if (element == QLatin1String("string")) {
                    place(text);
                } else if (element == QLatin1String("true") || element == QLatin1String("false")) {
                    place(element == QLatin1String("true"));
                } else if (element == QLatin1String("integer")) {
                    const std::optional<qint64> number = parseInteger(text.trimmed());
                    // The void cast lets one branch call place and the other set the failure
                    // inside a single conditional.
                    number ? place(QVariant::fromValue(*number)) : void(failure = QStringLiteral("a bad integer"));
                } else if (element == QLatin1String("real")) {
                    const std::optional<double> number = parseReal(text.trimmed());
                    number ? place(*number) : void(failure = QStringLiteral("a bad real"));
                } else if (element == QLatin1String("date")) {
                    // Qt::ISODateWithMs takes text such as "2001-01-01T00:00:00Z", which gives
                    // 978307200000 ms; a date outside the range becomes invalid and is dropped by
                    // its container.
                    const QDateTime date = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
                    date.isValid() ? place(dateValue(date.toMSecsSinceEpoch()))
                                   : void(failure = QStringLiteral("a bad date"));
                } else if (element == QLatin1String("data")) {
                    QByteArray base64 = text.toLatin1();
                    // XML wraps base64 across lines and indents it; only these whitespace
                    // characters are stripped, and any other stray character then aborts the
                    // decoding.
                    base64.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
                    const QByteArray::FromBase64Result bytes =
                        QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
                    bytes ? place(*bytes) : void(failure = QStringLiteral("bad base64 data"));
                } else {
                    failure = QStringLiteral("an unknown element <%1>").arg(element);
                }
                break;
            }
            case QXmlStreamReader::EndElement: {
                const QStringView name = xml.name();
                if (name != QLatin1String("array") && name != QLatin1String("dict")) {
                    break;
                }
                // Well-formed XML pairs this end tag with the start that pushed the container, so
                // `open` is not empty here.
                Container done = std::move(open.back());
                open.pop_back();
                if (done.hasKey) {
                    failure = QStringLiteral("a dictionary key without a value");
                    break;
                }
                place(done.isDictionary ? QVariant(std::move(done.map)) : QVariant(std::move(done.list)));
                break;
            }
            default:
                break;
        }
    }
    // A failure of our own is reported in preference to the reader's error.
    if (failure.isEmpty() && xml.hasError()) {
        failure = xml.errorString();
    }
    // Covers an empty document or a <plist/> with nothing inside.
    if (failure.isEmpty() && !result) {
        failure = QStringLiteral("no value");
    }
    if (!failure.isEmpty()) {
        setProblem(problem, failure);
        return std::nullopt;
    }
    return result;
}

}  // namespace propertylist::reading

/*
 * Turns the OCR service's business-card XML into a list of typed fields, then copies those fields
 * into the form's empty contact fields. readBusinessCardResult reads the XML as a stream and
 * tracks element depth instead of recursing. It keeps only those children of the first
 * businessCard element that have a type attribute and a child element. applyBusinessCardResult
 * maps each field type to one CardFields member through fillIfEmpty, which cleans the text with
 * cleanedValue and never overwrites a filled member. The reader does no cleaning, and the applier
 * does no parsing.
 */
#include "app/leads/ocr/BusinessCardResult.h"

#include <QStringList>
#include <QXmlStreamReader>

namespace {

// A card's result is a few kilobytes with a dozen fields; these caps leave room for any real card.
constexpr qsizetype kMaxResultBytes = 1024 * 1024;
constexpr qsizetype kMaxFields = 256;
// Applied to both the type attribute and the value text, counted in UTF-16 code units; longer text
// is cut, not refused.
constexpr qsizetype kMaxValueLength = 4096;

}  // namespace

// Oversized input is refused before any parsing; well-formedness is judged only by the reader's
// error state after the loop.
std::optional<BusinessCardResult> readBusinessCardResult(const QByteArray& xml) {
    if (xml.size() > kMaxResultBytes) {
        return std::nullopt;
    }
    BusinessCardResult result;
    QXmlStreamReader reader(xml);
    // Depth 1 is the root, 2 the card, 3 a field, 4 a field's value element.
    int depth = 0;
    // inCard holds only between the start and end of the accepted businessCard element; cardSeen
    // stays set afterwards, so a second businessCard sibling is ignored.
    bool inCard = false;
    bool cardSeen = false;
    // The field being built for the current depth-3 element; left empty when that element has no
    // type attribute, so its content is ignored.
    std::optional<BusinessCardField> field;
    // valueTaken marks that the current field has had its first child element, so later depth-4
    // siblings add nothing; inValue holds only inside that first child.
    bool valueTaken = false;
    bool inValue = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
            case QXmlStreamReader::StartElement:
                ++depth;
                // Only a depth-2 element named businessCard counts; the root's name is never
                // checked, and other depth-2 elements are skipped with their subtrees.
                if (depth == 2 && !cardSeen && reader.name() == QLatin1String("businessCard")) {
                    inCard = true;
                    cardSeen = true;
                } else if (inCard && depth == 3) {
                    field.reset();
                    valueTaken = false;
                    const QStringView type = reader.attributes().value(QLatin1String("type"));
                    if (!type.isEmpty()) {
                        // An empty or missing type leaves field unset, so the whole element is
                        // dropped at its end.
                        field = BusinessCardField{type.left(kMaxValueLength).toString(), {}};
                    }
                } else if (inCard && depth == 4 && field && !valueTaken) {
                    valueTaken = true;
                    inValue = true;
                }
                break;
            case QXmlStreamReader::Characters:
                // Text may arrive in several Characters tokens, and each is appended up to the
                // cap: with 4000 units stored and a 200-unit token, left(96) brings the value to
                // exactly 4096. Text of elements nested inside the value element is appended too,
                // because inValue stays set until the depth-4 end.
                if (inValue && field->value.size() < kMaxValueLength) {
                    field->value += reader.text().left(kMaxValueLength - field->value.size());
                }
                break;
            case QXmlStreamReader::EndElement:
                // Depth is compared before the decrement, so an end element sees the same depth as
                // its start element.
                if (inCard && depth == 4) {
                    inValue = false;
                } else if (inCard && depth == 3) {
                    // A field needs both a type and a value element; an empty value element still
                    // yields a field. Past kMaxFields, further fields are dropped without error.
                    if (field && valueTaken && result.fields.size() < kMaxFields) {
                        result.fields.append(*field);
                    }
                    field.reset();
                } else if (depth == 2) {
                    inCard = false;
                }
                --depth;
                break;
            default:
                break;
        }
    }
    // Malformed or truncated XML yields nullopt even when fields were collected before the error.
    if (reader.hasError()) {
        return std::nullopt;
    }
    return result;
}

namespace {

// True for Unicode's bidirectional embedding, override and isolate controls and for the
// directional marks.
bool isBidiControl(char16_t u) {
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F || u == 0x061C;
}

// A value goes into a line edit: a tab becomes a space, and what no keyboard types there (control characters, line
// and paragraph separators, the invisible marks that reorder text or make it read backwards, halves of a character) is
// dropped; the ends are trimmed.
QString cleanedValue(const QString& value) {
    QString cleaned;
    cleaned.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A proper surrogate pair is copied whole and i skips its low half. A surrogate not paired
        // this way falls through to isSurrogate below and is dropped.
        if (c.isHighSurrogate() && i + 1 < value.size() && value.at(i + 1).isLowSurrogate()) {
            cleaned.append(c);
            cleaned.append(value.at(++i));
        } else if (c == QLatin1Char('\t')) {
            cleaned.append(QLatin1Char(' '));
        } else if (c.isSurrogate() || c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
                   c == QChar::ParagraphSeparator || isBidiControl(c.unicode())) {
            continue;
        } else {
            cleaned.append(c);
        }
    }
    return cleaned.trimmed();
}

// Cleans before testing, so a value of only spaces or controls counts as empty. Returns true only
// when it writes.
bool fillIfEmpty(QString& target, const QString& raw) {
    const QString value = cleanedValue(raw);
    if (!target.isEmpty() || value.isEmpty()) {
        return false;
    }
    target = value;
    return true;
}

}  // namespace

// Fields are applied in result order and never overwrite, so Mobile then Phone puts the mobile
// number in phone. Unknown types are ignored.
bool applyBusinessCardResult(const BusinessCardResult& result, CardFields& fields) {
    bool changed = false;
    for (const BusinessCardField& field : result.fields) {
        const QString& type = field.type;
        if (type == QLatin1String("Phone") || type == QLatin1String("Mobile")) {
            changed |= fillIfEmpty(fields.phone, field.value);
        } else if (type == QLatin1String("Name")) {
            // The whole cleaned name goes to lastname; it is not split.
            changed |= fillIfEmpty(fields.lastname, field.value);
        } else if (type == QLatin1String("Job")) {
            changed |= fillIfEmpty(fields.department, field.value);
        } else if (type == QLatin1String("Email")) {
            changed |= fillIfEmpty(fields.mail, field.value);
        } else if (type == QLatin1String("Company")) {
            changed |= fillIfEmpty(fields.company, field.value);
        } else if (type == QLatin1String("Web")) {
            changed |= fillIfEmpty(fields.homepage, field.value);
        } else if (type == QLatin1String("Address") && fields.street.isEmpty() && fields.place.isEmpty()) {
            // Used only while both street and place are empty, so after one address has filled
            // street, later Address fields are skipped.
            QStringList lines;
            // Splitting must come before cleaning, because cleanedValue drops '\n' as a control
            // character. For "A\n\nB\nC" the lines are A and B; the loop stops there and C is
            // never looked at.
            for (const QString& raw : field.value.split(QLatin1Char('\n'))) {
                const QString line = cleanedValue(raw);
                if (!line.isEmpty()) {
                    lines << line;
                }
                if (lines.size() == 2) {
                    break;
                }
            }
            if (!lines.isEmpty()) {
                changed |= fillIfEmpty(fields.street, lines.at(0));
            }
            // A one-line address fills only the street.
            if (lines.size() > 1) {
                changed |= fillIfEmpty(fields.place, lines.at(1));
            }
        }
    }
    return changed;
}

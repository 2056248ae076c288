#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// One recognised field of a business card: its type ("Name", "Phone", "Address", ...) and its text.
struct BusinessCardField {
    QString type;
    QString value;

    friend bool operator==(const BusinessCardField&, const BusinessCardField&) = default;
};

// What the OCR service read from a card, in the order of its result.
struct BusinessCardResult {
    QList<BusinessCardField> fields;
};

// Reads the service's business-card XML: the "businessCard" element of the root, and in it each child element's
// "type" attribute and the text of its first child element (an element lacking either is skipped). nullopt when the
// bytes are not well-formed XML or too large for a card; an empty result when there is no "businessCard" element.
// Bounded: the input size, the number of fields and each value's length are capped, and nesting is walked without
// recursion.
std::optional<BusinessCardResult> readBusinessCardResult(const QByteArray& xml);

// The contact fields of the lead form that a card reading may fill.
struct CardFields {
    QString lastname;
    QString department;
    QString street;
    QString place;
    QString phone;
    QString mail;
    QString homepage;
    QString company;

    friend bool operator==(const CardFields&, const CardFields&) = default;
};

// Writes the recognised values into the fields that are still empty, in the result's order, so that the first of
// "Mobile" and "Phone" wins. An address fills street and place only when both are empty: it is split into lines at
// "\n", empty lines skipped, the first line to the street, the second to the place. Every value is cleaned as typed
// text is: tabs become spaces; control characters, line separators, bidirectional marks and overrides and lone halves
// of a character are dropped; the ends are trimmed. A value left empty fills nothing. Answers whether anything
// changed.
bool applyBusinessCardResult(const BusinessCardResult& result, CardFields& fields);

#pragma once

// Internals shared by the predicate's SQL compiler and its in-memory evaluation; not for use outside
// platform/store. Both readings convert and compare values only through these rules, which is what
// makes them agree row for row.

#include "platform/store/Predicate.h"
#include "platform/store/Schema.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <utility>
#include <vector>

namespace store {

// A value as SQLite holds it: one of its storage classes.
struct Scalar {
    enum class Kind { Null, Integer, Real, Text, Blob };

    Kind kind = Kind::Null;
    qint64 integer = 0;
    double real = 0;
    QString text;
    QByteArray blob;

    static Scalar ofInteger(qint64 number) {
        Scalar scalar;
        scalar.kind = Kind::Integer;
        scalar.integer = number;
        return scalar;
    }
    static Scalar ofReal(double number) {
        Scalar scalar;
        scalar.kind = Kind::Real;
        scalar.real = number;
        return scalar;
    }
    static Scalar ofText(QString string) {
        Scalar scalar;
        scalar.kind = Kind::Text;
        scalar.text = std::move(string);
        return scalar;
    }
    static Scalar ofBlob(QByteArray bytes) {
        Scalar scalar;
        scalar.kind = Kind::Blob;
        scalar.blob = std::move(bytes);
        return scalar;
    }

    bool isNull() const { return kind == Kind::Null; }

    QVariant toVariant() const {
        switch (kind) {
            case Kind::Integer:
                return QVariant::fromValue(integer);
            case Kind::Real:
                return QVariant(real);
            case Kind::Text:
                return QVariant(text);
            case Kind::Blob:
                return QVariant(blob);
            case Kind::Null:
                break;
        }
        return {};
    }
};

// The conversion a column applies to a value compared with it (SQLite's column affinity).
enum class Affinity { Numeric, Text, None };
Affinity affinityOf(AttributeType type);

// A given or stored value in the storage class the store writes it with (an ObjectID as its key, a date
// as milliseconds, a flag as 0 or 1, an integer list as compact JSON).
Scalar scalarOf(const QVariant& value);
Scalar withAffinity(Scalar scalar, Affinity affinity);

// What a text function (instr, fold) sees of a non-null value.
QString textForm(const Scalar& scalar);

template <typename T>
int threeWay(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// SQLite's order: NULL < numbers < text < blob, numbers by value, text by code point (BINARY), blobs
// byte by byte. Negative, zero or positive.
int compareScalars(const Scalar& a, const Scalar& b);
bool holds(int order, Comparison comparison);
// The nil rules of a comparison, in memory; the SQL compiler gives the same answers.
bool compareMatches(const Scalar& stored, Comparison comparison, const Scalar& given);

// The values of an IN list as compared with a column: nil dropped, because a nil stored value is never
// IN anything, and a nil in the list would only turn SQL's NOT IN into NULL.
std::vector<Scalar> listScalars(const QVariantList& values, Affinity affinity);

// The SQL spelling of a comparison, which descriptions borrow.
QString sqlOperator(Comparison comparison);

}  // namespace store

/*
 * Turns predicate values and stored values into Scalar form, so that in-memory evaluation orders
 * and matches them as the SQL does. scalarOf maps a QVariant to a Scalar: records and dates become
 * integers, lists become JSON text and unknown types become their text. withAffinity then converts
 * a scalar toward the column's affinity from affinityOf. compareScalars orders by storage class
 * first and by value second, and compareMatches adds the Predicate nil rules on top. listScalars
 * prepares IN lists, and sqlOperator gives the SQL token for the same Comparison that holds()
 * tests.
 */
#include "platform/store/PredicateValues.h"

#include "platform/store/ObjectID.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace store {

namespace {

// Written the way SQLite writes a REAL as text, close enough that a number never looks like an integer.
QString realText(double number) {
    // Fifteen significant digits, so 3.0 gives "3" and becomes "3.0". 1e20 gives "1e+20", which
    // already has an 'e' and stays as it is. "inf" and "nan" are never suffixed.
    QString text = QString::number(number, 'g', 15);
    if (std::isfinite(number) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

// The same compact JSON the store writes for an integer list, so that equality means the same thing.
QString integerListText(const QVariantList& numbers) {
    // Each element goes through toLongLong, so an element that is not a number is written as 0.
    QJsonArray array;
    for (const QVariant& number : numbers) {
        array.append(number.toLongLong());
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// UTF-16 units ranked in the order of the code points they encode: surrogate pairs, which stand for
// code points above U+FFFF, rank above U+E000..U+FFFF. SQLite compares UTF-8, i.e. by code point.
int codePointRank(char16_t unit) {
    // Surrogates 0xD800..0xDFFF move up to 0xF800..0xFFFF, and 0xE000..0xFFFF move down to
    // 0xD800..0xF7FF. For example, U+FFFD ranks 0xF7FD while the high surrogate 0xD83D ranks
    // 0xF83D, so an emoji sorts after U+FFFD, as it does in UTF-8.
    if (unit >= 0xD800 && unit <= 0xDFFF) {
        return unit + 0x2000;
    }
    if (unit >= 0xE000) {
        return unit - 0x800;
    }
    return unit;
}

int compareCodePoints(QStringView a, QStringView b) {
    const qsizetype common = std::min(a.size(), b.size());
    // Only the first differing unit decides. On an equal prefix the shorter text comes first, so
    // "ab" < "abc".
    for (qsizetype i = 0; i < common; ++i) {
        if (a[i] != b[i]) {
            return codePointRank(a[i].unicode()) < codePointRank(b[i].unicode()) ? -1 : 1;
        }
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Null sorts below numbers, numbers below text and text below blobs. Integer and real share one
// rank, so 2 and 2.5 are compared by value.
int classRank(const Scalar& scalar) {
    switch (scalar.kind) {
        case Scalar::Kind::Null:
            return 0;
        case Scalar::Kind::Integer:
        case Scalar::Kind::Real:
            return 1;
        case Scalar::Kind::Text:
            return 2;
        case Scalar::Kind::Blob:
            return 3;
    }
    return 0;
}

}  // namespace

// Flags and dates are numeric because scalarOf stores them as integers. Integer lists are stored
// as JSON text.
Affinity affinityOf(AttributeType type) {
    switch (type) {
        case AttributeType::Integer:
        case AttributeType::Flag:
        case AttributeType::Double:
        case AttributeType::Date:
            return Affinity::Numeric;
        case AttributeType::Text:
        case AttributeType::IntegerList:
            return Affinity::Text;
        case AttributeType::Bytes:
            return Affinity::None;
    }
    return Affinity::None;
}

Scalar scalarOf(const QVariant& value) {
    // Invalid and null variants, null ObjectIDs and invalid dates all become the Null scalar, i.e.
    // nil.
    if (!value.isValid() || value.isNull()) {
        return {};
    }
    const int type = value.typeId();
    if (type == qMetaTypeId<ObjectID>()) {
        const auto id = value.value<ObjectID>();
        // A record is compared by its key alone.
        return id.isNull() ? Scalar() : Scalar::ofInteger(id.key);
    }
    switch (type) {
        case QMetaType::Bool:
            return Scalar::ofInteger(value.toBool() ? 1 : 0);
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            return Scalar::ofInteger(value.toLongLong());
        case QMetaType::Double:
        case QMetaType::Float:
            return Scalar::ofReal(value.toDouble());
        case QMetaType::QDateTime: {
            const QDateTime date = value.toDateTime();
            // Dates compare as milliseconds since the epoch.
            return date.isValid() ? Scalar::ofInteger(date.toMSecsSinceEpoch()) : Scalar();
        }
        case QMetaType::QByteArray:
            return Scalar::ofBlob(value.toByteArray());
        case QMetaType::QVariantList:
            return Scalar::ofText(integerListText(value.toList()));
        default:
            break;
    }
    // Every remaining type, such as QString, falls back to its toString text.
    return Scalar::ofText(value.toString());
}

Scalar withAffinity(Scalar scalar, Affinity affinity) {
    // The text is trimmed, then tried as an integer first and as a finite real second. " 42 "
    // becomes 42, "4.5" becomes 4.5, and "abc" or "inf" stay text.
    if (affinity == Affinity::Numeric && scalar.kind == Scalar::Kind::Text) {
        const QString trimmed = scalar.text.trimmed();
        bool ok = false;
        const qint64 integer = trimmed.toLongLong(&ok);
        if (ok) {
            return Scalar::ofInteger(integer);
        }
        const double real = trimmed.toDouble(&ok);
        if (ok && std::isfinite(real)) {
            return Scalar::ofReal(real);
        }
    } else if (affinity == Affinity::Text && scalar.kind == Scalar::Kind::Integer) {
        // For a Text column 7 becomes "7" and 7.0 becomes "7.0", so equality with stored text
        // still works.
        return Scalar::ofText(QString::number(scalar.integer));
    } else if (affinity == Affinity::Text && scalar.kind == Scalar::Kind::Real) {
        return Scalar::ofText(realText(scalar.real));
    }
    return scalar;
}

QString textForm(const Scalar& scalar) {
    switch (scalar.kind) {
        case Scalar::Kind::Integer:
            return QString::number(scalar.integer);
        case Scalar::Kind::Real:
            return realText(scalar.real);
        case Scalar::Kind::Text:
            return scalar.text;
        case Scalar::Kind::Blob:
            // Blob bytes are decoded as UTF-8.
            return QString::fromUtf8(scalar.blob);
        case Scalar::Kind::Null:
            break;
    }
    return {};
}

int compareScalars(const Scalar& a, const Scalar& b) {
    const int rankA = classRank(a);
    const int rankB = classRank(b);
    if (rankA != rankB) {
        return rankA < rankB ? -1 : 1;
    }
    switch (a.kind) {
        case Scalar::Kind::Null:
            return 0;
        case Scalar::Kind::Integer:
        case Scalar::Kind::Real:
            // Two integers compare exactly in 64 bits, while a mixed integer and real pair
            // compares as doubles.
            if (a.kind == Scalar::Kind::Integer && b.kind == Scalar::Kind::Integer) {
                return threeWay(a.integer, b.integer);
            }
            return threeWay(a.kind == Scalar::Kind::Integer ? double(a.integer) : a.real,
                            b.kind == Scalar::Kind::Integer ? double(b.integer) : b.real);
        case Scalar::Kind::Text:
            return compareCodePoints(a.text, b.text);
        case Scalar::Kind::Blob: {
            const qsizetype common = std::min(a.blob.size(), b.blob.size());
            // memcmp is skipped when either blob is empty. When the common prefix ties, the
            // shorter blob comes first.
            const int bytes = common == 0 ? 0 : std::memcmp(a.blob.constData(), b.blob.constData(), size_t(common));
            return bytes != 0 ? (bytes < 0 ? -1 : 1) : threeWay(a.blob.size(), b.blob.size());
        }
    }
    return 0;
}

bool holds(int order, Comparison comparison) {
    switch (comparison) {
        case Comparison::Equal:
            return order == 0;
        case Comparison::NotEqual:
            return order != 0;
        case Comparison::Less:
            return order < 0;
        case Comparison::LessOrEqual:
            return order <= 0;
        case Comparison::Greater:
            return order > 0;
        case Comparison::GreaterOrEqual:
            return order >= 0;
    }
    return false;
}

// With a nil given value, Equal tests for a stored null and NotEqual for a stored non-null, and
// every other comparison is false. With a stored null and a non-nil given value, only NotEqual
// holds.
bool compareMatches(const Scalar& stored, Comparison comparison, const Scalar& given) {
    if (given.isNull()) {
        if (comparison == Comparison::Equal) {
            return stored.isNull();
        }
        return comparison == Comparison::NotEqual && !stored.isNull();
    }
    if (stored.isNull()) {
        return comparison == Comparison::NotEqual;
    }
    return holds(compareScalars(stored, given), comparison);
}

// Entries that are nil, or that become nil, are dropped. So IN (1, nil) tests only 1, and a null
// stored value matches no entry.
std::vector<Scalar> listScalars(const QVariantList& values, Affinity affinity) {
    std::vector<Scalar> scalars;
    scalars.reserve(size_t(values.size()));
    for (const QVariant& value : values) {
        Scalar scalar = withAffinity(scalarOf(value), affinity);
        if (!scalar.isNull()) {
            scalars.push_back(std::move(scalar));
        }
    }
    return scalars;
}

// Each token matches the comparison that holds() applies to the same Comparison value.
QString sqlOperator(Comparison comparison) {
    switch (comparison) {
        case Comparison::Equal:
            return QStringLiteral("=");
        case Comparison::NotEqual:
            return QStringLiteral("!=");
        case Comparison::Less:
            return QStringLiteral("<");
        case Comparison::LessOrEqual:
            return QStringLiteral("<=");
        case Comparison::Greater:
            return QStringLiteral(">");
        case Comparison::GreaterOrEqual:
            return QStringLiteral(">=");
    }
    return QStringLiteral("=");
}

}  // namespace store

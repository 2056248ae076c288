#pragma once

#include "platform/core/Error.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

// Conversion between QVariant values and property lists (XML or binary), backed by libplist.
//
//   QVariantMap                      <-> dict (keys are strings)
//   QVariantList, QStringList        <-> array (arrays read back as QVariantList)
//   QString                          <-> string
//   bool                             <-> boolean
//   any integer type                 <-> integer (read back as qint64; as quint64 only above the qint64 range)
//   double, float                    <-> real (read back as double)
//   QByteArray                       <-> data
//   QDateTime                        <-> date (millisecond precision, read back in UTC)
//
// Null values (an invalid QVariant, nullptr, an invalid QDateTime) have no property-list form: inside a
// dictionary or an array they are left out, so a map that holds one reads back without that key. Any other
// type (QPointF, QUrl, ...) and text holding a NUL character cannot be written: the writers fail with
// kErrorUnsupportedValue rather than dropping or mangling data.
//
// XML dates carry milliseconds ("2024-05-17T08:30:00.250Z") when they have any, and the plain whole-second
// form otherwise.
namespace propertylist {

inline constexpr char kErrorDomain[] = "PropertyList";
inline constexpr int kErrorNotFound = 1;          // the file does not exist
inline constexpr int kErrorUnreadable = 2;        // the file exists but cannot be opened or read
inline constexpr int kErrorMalformed = 3;         // the bytes are not a property list
inline constexpr int kErrorUnsupportedValue = 4;  // a value has no property-list form
inline constexpr int kErrorWriteFailed = 5;       // the file could not be written or replaced

// Parses an XML or a binary property list; nullopt when `data` is not one (empty input included).
std::optional<QVariant> fromData(const QByteArray& data, Error* error = nullptr);

// Encode `value`; empty when it (or something inside it) cannot be encoded, or when it is null itself.
QByteArray toXml(const QVariant& value, Error* error = nullptr);
QByteArray toBinary(const QVariant& value, Error* error = nullptr);

std::optional<QVariant> readFile(const QString& path, Error* error = nullptr);

// Writes `value` as XML, replacing the file atomically; the file is readable and writable by its owner only,
// also when it existed before with wider permissions. The parent folder must exist.
bool writeFile(const QString& path, const QVariant& value, Error* error = nullptr);

}  // namespace propertylist

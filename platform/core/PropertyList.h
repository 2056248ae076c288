#pragma once

#include "platform/core/Error.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

// Conversion between QVariant values and property lists (XML or binary). Reading is our own (BinaryPlistReader.h
// for the binary form, QXmlStreamReader for XML) and bounded, as the files may come from elsewhere: nesting deeper
// than 256 containers, more than about a million values (a value that a binary list shares counted at each place
// it stands), cycles, references, offsets or lengths outside the file, and text holding a NUL character are
// refused as malformed before any value is built. Writing goes through libplist 2.2.
//
//   QVariantMap                      <-> dict (keys are strings)
//   QVariantList, QStringList        <-> array (arrays read back as QVariantList)
//   QString                          <-> string
//   bool                             <-> boolean
//   any integer type                 <-> integer (read back as qint64)
//   double, float                    <-> real (read back as double)
//   QByteArray                       <-> data
//   QDateTime                        <-> date (read back in UTC)
//
// Null values (an invalid QVariant, nullptr, an invalid QDateTime) have no property-list form: inside a
// dictionary or an array they are left out, so a map that holds one reads back without that key. Any other
// type (QPointF, QUrl, ...), text holding a NUL character, an unsigned integer above the qint64 range and a
// date outside the range below cannot be written: the writers fail with kErrorUnsupportedValue rather than
// dropping or mangling data.
//
// libplist 2.2 writes dates through int32 seconds since 2001-01-01, so only dates from 1932-12-13T20:45:53Z up
// to 2069-01-19T03:14:07Z (exclusive) can be written. The readers could take any date, but leave one outside that
// range (such as 4001-01-01 for "never" in a file from elsewhere) out, so that whatever is read can be written
// back. Binary keeps milliseconds; XML keeps whole seconds only.
namespace propertylist {

inline constexpr char kErrorDomain[] = "PropertyList";
inline constexpr int kErrorNotFound = 1;          // the file does not exist
inline constexpr int kErrorUnreadable = 2;        // the file exists but cannot be opened or read
inline constexpr int kErrorMalformed = 3;         // the bytes are not a property list
inline constexpr int kErrorUnsupportedValue = 4;  // a value has no property-list form
inline constexpr int kErrorWriteFailed = 5;       // the file could not be written or replaced
inline constexpr int kErrorTooLarge = 6;          // the file is larger than any property list we read

// Files above this size are refused before a byte is read: far more than settings, user defaults or a deployment
// ever hold, and little enough that a stray file cannot exhaust memory.
inline constexpr qint64 kMaxFileBytes = 64LL * 1024 * 1024;

// Parses an XML or a binary property list; nullopt when `data` is not one (empty input included).
std::optional<QVariant> fromData(const QByteArray& data, Error* error = nullptr);

// Encode `value`; empty when it (or something inside it) cannot be encoded, or when it is null itself.
QByteArray toXml(const QVariant& value, Error* error = nullptr);
QByteArray toBinary(const QVariant& value, Error* error = nullptr);

// Reads an XML or a binary property list of at most kMaxFileBytes.
std::optional<QVariant> readFile(const QString& path, Error* error = nullptr);

// Writes `value` as a binary property list, replacing the file atomically; the file is readable and writable by
// its owner only, also when it existed before with wider permissions. The parent folder must exist.
bool writeFile(const QString& path, const QVariant& value, Error* error = nullptr);

}  // namespace propertylist

#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

// The readers behind propertylist::fromData; not part of the interface.
namespace propertylist::reading {

// 2001-01-01T00:00:00Z, the epoch of the binary form's dates, in milliseconds since 1970.
inline constexpr qint64 kReferenceDateMs = 978307200000LL;

// Bounds of what a property list may spell out, the same for both forms: containers inside each other below the
// top value, and values in all (a value that a binary list shares counted at each place it stands).
struct Limits {
    int maxDepth = 256;
    qint64 maxValues = 1 << 20;
};

// A date as read: invalid (left out of its container) outside the range that the writers can write back, so that
// whatever is read can be written again.
QVariant dateValue(qint64 msecsSinceEpoch);

std::optional<QVariant> fromBinary(const QByteArray& data, const Limits& limits, QString* problem);
std::optional<QVariant> fromXml(const QByteArray& data, const Limits& limits, QString* problem);

}  // namespace propertylist::reading

#pragma once

#include <QtGlobal>

#include <optional>

namespace store {

class ManagedObject;

// The instant of the date attribute `attribute` of `object`, in milliseconds since the epoch, without turning it into
// local time first (which looks the time zone up): for comparing many stored dates with instants. nullopt for no
// date.
std::optional<qint64> dateInstant(const ManagedObject& object, int attribute);

}  // namespace store

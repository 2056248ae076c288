/*
 * Implements the value helpers and the region list that rangers share. It matches a beacon to a
 * region, reads a proximity UUID from text, and keeps regions unique by identifier.
 */
#include "platform/device/BeaconRanging.h"

#include <algorithm>

namespace device {

QString RangedBeacon::uuidString() const {
    return proximityUuid.toString(QUuid::WithoutBraces).toUpper();
}

bool BeaconRegion::contains(const RangedBeacon& beacon) const {
    // An unset major or minor matches any value, so a region with neither covers the whole UUID.
    return beacon.proximityUuid == proximityUuid && (!major || *major == beacon.major) &&
           (!minor || *minor == beacon.minor);
}

std::optional<QUuid> proximityUuidFromText(const QString& text) {
    const QString trimmed = text.trimmed();
    // QUuid reads a few more forms (no dashes with braces and the like); only the usual two are taken.
    const bool plain = trimmed.size() == 36;
    const bool braced =
        trimmed.size() == 38 && trimmed.startsWith(QLatin1Char('{')) && trimmed.endsWith(QLatin1Char('}'));
    if (!plain && !braced) {
        return std::nullopt;
    }
    const QUuid uuid = QUuid::fromString(trimmed);
    // A null result means either a parse failure or text that really is the nil UUID; a count of
    // 32 zero digits tells the second apart.
    if (uuid.isNull() && trimmed.count(QLatin1Char('0')) != 32) {
        return std::nullopt;
    }
    return uuid;
}

void RegionList::add(const BeaconRegion& region) {
    auto same = std::find_if(m_regions.begin(), m_regions.end(),
                             [&](const BeaconRegion& kept) { return kept.identifier == region.identifier; });
    if (same != m_regions.end()) {
        *same = region;
    } else {
        m_regions.push_back(region);
    }
}

void RegionList::remove(const BeaconRegion& region) {
    // Only the identifier is compared, so the other fields of the argument do not matter; an
    // unknown identifier changes nothing.
    std::erase_if(m_regions, [&](const BeaconRegion& kept) { return kept.identifier == region.identifier; });
}

}  // namespace device

/*
 * Makes a place from either a stored beacon or a customer site, and names it by whichever record
 * it holds.
 */
#include "app/shell/locations/Location.h"

#include "app/foundation/entities/Beacon.h"
#include "app/foundation/entities/CustomerLocation.h"

Location Location::initWithBeacon(Beacon* beacon) {
    Location location;
    location.m_beacon = beacon;
    return location;
}

Location Location::initWithCustomer(CustomerLocation* customer) {
    Location location;
    location.m_customer = customer;
    return location;
}

QString Location::name() const {
    // The beacon is checked first, though each factory sets only one of the two.
    if (m_beacon) {
        return m_beacon->name();
    }
    if (m_customer) {
        return m_customer->name();
    }
    return QStringLiteral("unknown");
}

#pragma once

#include "platform/core/Clock.h"
#include "platform/device/BeaconRanging.h"
#include "platform/device/Positioning.h"

#include <QProcessEnvironment>

#include <memory>

namespace device {

// The position source and the beacon ranger of this run. Both may be one object (the scripted source).
struct LocationSources {
    std::shared_ptr<PositionSource> positions;
    std::shared_ptr<BeaconRanger> beacons;
};

// What the environment asks for:
//   FOLIORO_LOCATION_SCRIPT=<file>  the scripted source plays that walk (positions and beacons), from now on;
//   FOLIORO_NMEA_REPLAY=<file>      Qt's replay of recorded NMEA sentences in place of the system's position source;
// otherwise the system's position source and Bluetooth LE ranging. A script that cannot be read is logged, and the
// scripted source then stands still (no radio is used in its place: a run that asked for a script must not scan).
LocationSources makeLocationSources(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                                    dispatch::Clock& clock = dispatch::Clock::system());

}  // namespace device

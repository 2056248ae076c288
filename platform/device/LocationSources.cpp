/*
 * Chooses the location sources from the environment. When FOLIORO_LOCATION_SCRIPT names a file,
 * one scripted LocationSource serves as both the position source and the beacon ranger and plays
 * that file. Otherwise the sources are a QtPositionSource, given FOLIORO_NMEA_REPLAY, and a
 * BluetoothBeaconRanger on `clock`.
 */
#include "platform/device/LocationSources.h"

#include "platform/device/BluetoothBeaconRanger.h"
#include "platform/device/LocationSource.h"
#include "platform/device/QtPositionSource.h"
#include "platform/log/Log.h"

namespace device {

LocationSources makeLocationSources(const QProcessEnvironment& environment, dispatch::Clock& clock) {
    const QString script = environment.value(QStringLiteral("FOLIORO_LOCATION_SCRIPT"));
    if (!script.isEmpty()) {
        auto source = std::make_shared<LocationSource>(clock);
        auto read = LocationScript::readFile(script);
        // When the script cannot be read, the error is logged and the scripted source is still
        // returned, with no script playing.
        if (auto* error = std::get_if<Error>(&read)) {
            LOG_ERROR(error->logText());
        } else {
            const LocationScript& walk = std::get<LocationScript>(read);
            if (walk.skipped > 0) {
                // Left-out entries only produce a warning; the rest of the script still plays.
                LOG_WARN(QStringLiteral("Location script %1: %2 entries left out").arg(script).arg(walk.skipped));
            }
            source->play(walk);
        }
        return {source, source};
    }
    return {std::make_shared<QtPositionSource>(environment.value(QStringLiteral("FOLIORO_NMEA_REPLAY"))),
            std::make_shared<BluetoothBeaconRanger>(clock)};
}

}  // namespace device

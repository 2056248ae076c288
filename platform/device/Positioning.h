#pragma once

#include "platform/core/Error.h"

#include <chrono>
#include <vector>

namespace device {

// The error domain of positions, ranging and location scripts.
inline constexpr const char* kLocationErrorDomain = "Location";

// One fix of the device's position, in degrees of WGS 84.
struct GeoPosition {
    double latitude = 0;
    double longitude = 0;
    // Radius in metres within which the true position lies; negative when the source gives none.
    double horizontalAccuracy = -1;
    std::chrono::system_clock::time_point timestamp;
};

// A latitude in [-90, 90] and a longitude in [-180, 180], both finite. Anything else is no place on earth: readers
// of outside coordinates skip it rather than put it at 0,0.
bool isValidCoordinate(double latitude, double longitude);

// The great-circle distance in metres between two valid coordinates, on a sphere of the earth's mean radius. Close
// enough for the tens of metres that decide whether a place is near, and the same in every caller.
double distanceInMetres(double latitude1, double longitude1, double latitude2, double longitude2);

// The earth's mean radius in metres, the sphere distanceInMetres works on.
inline constexpr double kEarthRadiusMetres = 6'371'008.8;

class PositionSourceDelegate {
public:
    virtual ~PositionSourceDelegate() = default;
    // New fixes, oldest first; the last one is the current position. On the main thread.
    virtual void positionSourceDidUpdatePositions(const std::vector<GeoPosition>& positions) = 0;
    // The source cannot give positions (none on this machine, access refused, a replay file that cannot be read).
    virtual void positionSourceDidFail(const Error& error) = 0;
};

// Where the device is, reported while updates run. Implementations: the system's source through Qt Positioning (or
// Qt's replay of a recorded NMEA file) and the scripted LocationSource of the tests and the demo.
class PositionSource {
public:
    virtual ~PositionSource() = default;

    // Not owned; must outlive the updates or be replaced by nullptr first.
    void setPositionDelegate(PositionSourceDelegate* delegate) { m_positionDelegate = delegate; }
    PositionSourceDelegate* positionDelegate() const { return m_positionDelegate; }

    virtual void startUpdatingLocation() = 0;
    virtual void stopUpdatingLocation() = 0;
    virtual bool isUpdatingLocation() const = 0;

private:
    PositionSourceDelegate* m_positionDelegate = nullptr;
};

}  // namespace device

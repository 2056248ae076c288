/*
 * Checks that coordinates name a place on earth and measures the great-circle distance between two
 * of them with the haversine formula on a sphere of kEarthRadiusMetres.
 */
#include "platform/device/Positioning.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace device {

bool isValidCoordinate(double latitude, double longitude) {
    return std::isfinite(latitude) && std::isfinite(longitude) && latitude >= -90.0 && latitude <= 90.0 &&
           longitude >= -180.0 && longitude <= 180.0;
}

double distanceInMetres(double latitude1, double longitude1, double latitude2, double longitude2) {
    constexpr double kRadians = std::numbers::pi / 180.0;
    const double phi1 = latitude1 * kRadians;
    const double phi2 = latitude2 * kRadians;
    const double sinHalfPhi = std::sin((phi2 - phi1) / 2);
    const double sinHalfLambda = std::sin((longitude2 - longitude1) * kRadians / 2);
    // The haversine form: well conditioned for the short distances that matter here.
    const double h = sinHalfPhi * sinHalfPhi + std::cos(phi1) * std::cos(phi2) * sinHalfLambda * sinHalfLambda;
    // Rounding can push h slightly outside [0, 1], where sqrt or asin would give NaN; the clamp
    // keeps antipodal points at h = 1, which gives π × 6,371,008.8 ≈ 20,015 km.
    return 2 * kEarthRadiusMetres * std::asin(std::sqrt(std::min(1.0, std::max(0.0, h))));
}

}  // namespace device

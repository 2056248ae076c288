/*
 * Sorts points into cells of kCellDegrees square, each named by a single 64-bit key. A radius
 * query turns the radius into a span of latitude and longitude and walks the cells of that box,
 * wrapping across the date line, to gather their point indexes. build() must run before near().
 * near() visits every index instead when the box reaches a pole, covers all longitudes, or holds
 * at least as many cells as there are points.
 */
#include "platform/device/GeoGrid.h"

#include "platform/device/Positioning.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace device {

namespace {

// 36000 longitude cells; adding 0.5 rounds the quotient, so a floating-point result just short of
// 36000 still counts as 36000.
constexpr std::int64_t kLonCells = std::int64_t(360.0 / GeoGrid::kCellDegrees + 0.5);
// 18001 latitude rows: the extra row holds latitude exactly 90, whose floor is 18000.
constexpr std::int64_t kLatCells = std::int64_t(180.0 / GeoGrid::kCellDegrees + 0.5) + 1;

std::int64_t latCellOf(double latitude) {
    // The clamp keeps latitudes out of range in the edge rows.
    return std::clamp<std::int64_t>(std::int64_t(std::floor((latitude + 90.0) / GeoGrid::kCellDegrees)), 0,
                                    kLatCells - 1);
}

// Longitudes wrap: -180 and 180 are one meridian and land in one cell.
std::int64_t lonCellOf(double longitude) {
    const std::int64_t cell = std::int64_t(std::floor((longitude + 180.0) / GeoGrid::kCellDegrees));
    // The double modulo keeps negative cells positive: longitude 180 gives cell 36000, which wraps
    // to 0, the cell of -180.
    return ((cell % kLonCells) + kLonCells) % kLonCells;
}

}  // namespace

std::int64_t GeoGrid::key(std::int64_t latCell, std::int64_t lonCell) {
    // Row-major: since lonCell stays below kLonCells, no two cells share a key.
    return latCell * kLonCells + lonCell;
}

void GeoGrid::build(const std::vector<Point>& points) {
    m_cells.clear();
    m_count = points.size();
    for (std::size_t i = 0; i < points.size(); ++i) {
        m_cells[key(latCellOf(points[i].latitude), lonCellOf(points[i].longitude))].push_back(std::uint32_t(i));
    }
}

std::size_t GeoGrid::near(double latitude, double longitude, double radiusMetres,
                          const std::function<void(std::size_t)>& visit) const {
    // An empty grid, or a radius that is NaN, infinite or negative, visits nothing.
    if (m_count == 0 || !std::isfinite(radiusMetres) || radiusMetres < 0) {
        return 0;
    }
    auto visitAll = [&] {
        for (std::size_t i = 0; i < m_count; ++i) {
            visit(i);
        }
        return m_count;
    };
    constexpr double kDegrees = 180.0 / std::numbers::pi;
    // A little wider than the radius: cells are cut by degrees, distances measured on the sphere.
    const double spanLat = radiusMetres / kEarthRadiusMetres * kDegrees * 1.01 + 1e-9;
    const double south = latitude - spanLat;
    const double north = latitude + spanLat;
    // A band that touches a pole covers every longitude there.
    if (south <= -90.0 || north >= 90.0) {
        return visitAll();
    }
    // Away from the equator a metre is more degrees of longitude; the band's side nearer the pole decides.
    const double widest = std::max(std::fabs(south), std::fabs(north)) * std::numbers::pi / 180.0;
    // The span is divided by the cosine of the band's most poleward latitude: at 60 degrees it
    // doubles.
    const double spanLon = spanLat / std::cos(widest);
    if (!std::isfinite(spanLon) || spanLon >= 180.0) {
        return visitAll();
    }
    const std::int64_t latFrom = latCellOf(south);
    const std::int64_t latTo = latCellOf(north);
    const std::int64_t lonFrom = std::int64_t(std::floor((longitude - spanLon + 180.0) / kCellDegrees));
    const std::int64_t lonTo = std::int64_t(std::floor((longitude + spanLon + 180.0) / kCellDegrees));
    // The cap keeps a span wider than the globe from visiting a cell twice.
    const std::int64_t lonCount = std::min<std::int64_t>(lonTo - lonFrom + 1, kLonCells);
    const double cells = double(latTo - latFrom + 1) * double(lonCount);
    if (cells >= double(m_count)) {
        return visitAll();
    }
    std::vector<std::uint32_t> found;
    for (std::int64_t lat = latFrom; lat <= latTo; ++lat) {
        for (std::int64_t step = 0; step < lonCount; ++step) {
            // Wraps across the date line: a lonFrom of -1 becomes 35999.
            const std::int64_t lon = (((lonFrom + step) % kLonCells) + kLonCells) % kLonCells;
            const auto cell = m_cells.find(key(lat, lon));
            if (cell != m_cells.end()) {
                found.insert(found.end(), cell->second.begin(), cell->second.end());
            }
        }
    }
    // Each point sits in one cell, and each cell is visited once, so there are no duplicates;
    // sorting gives the ascending order that cells in row order do not.
    std::sort(found.begin(), found.end());
    for (const std::uint32_t index : found) {
        visit(index);
    }
    return found.size();
}

}  // namespace device

#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace device {

// A spatial index of points on the earth, so that "which points lie within r metres" looks at the points of a few
// grid cells instead of all of them. Cells are a fixed number of degrees square; a query visits the cells that can
// hold a point within the radius (wider in longitude away from the equator, across the date line, every longitude
// near a pole) and hands their points to the caller, who measures the exact distance. A query that would visit more
// cells than there are points visits the points instead, so no query costs more than a walk over all of them.
class GeoGrid {
public:
    // About a kilometre in latitude: a radius of tens of metres touches at most four cells.
    static constexpr double kCellDegrees = 0.01;

    struct Point {
        double latitude = 0;
        double longitude = 0;
    };

    // Indexes `points` (valid coordinates only; the caller skips the rest). Indexes given to visitors are positions in
    // this list.
    void build(const std::vector<Point>& points);
    std::size_t size() const { return m_count; }

    // Calls `visit` with the index of every point that may lie within `radiusMetres` of the position (a superset of
    // those that do), each once, in ascending index order. Returns how many were visited.
    std::size_t near(double latitude, double longitude, double radiusMetres,
                     const std::function<void(std::size_t)>& visit) const;

private:
    static std::int64_t key(std::int64_t latCell, std::int64_t lonCell);

    std::unordered_map<std::int64_t, std::vector<std::uint32_t>> m_cells;
    std::size_t m_count = 0;
};

}  // namespace device

/*
 * Parses bytes as a location script and, if that succeeds, plays it through a location source with
 * position and beacon-ranging delegates attached. The source runs on a manual clock, which is
 * advanced once to one second past the script's maximum time. The seeds are JSON scripts built
 * with nlohmann::json.
 */
#include "platform/core/Clock.h"
#include "platform/device/LocationSource.h"

#include "fuzz/FuzzTarget.h"
#include <nlohmann/json.hpp>

#include <chrono>

namespace {

// Hears everything the played script reports.
class Listener final : public device::PositionSourceDelegate, public device::BeaconRangingDelegate {
public:
    void positionSourceDidUpdatePositions(const std::vector<device::GeoPosition>& fixes) override {
        m_heard += fixes.size();
    }
    void positionSourceDidFail(const Error&) override { ++m_heard; }
    void didRangeBeacons(const std::vector<device::RangedBeacon>& beacons, const device::BeaconRegion&) override {
        m_heard += beacons.size();
    }
    void rangingDidFail(const device::BeaconRegion&, const Error&) override { ++m_heard; }
    void bluetoothStateChanged(bool) override { ++m_heard; }

private:
    // Sum of reported fixes and ranged beacons, plus one for each failure or Bluetooth state
    // change.
    std::size_t m_heard = 0;
};

}  // namespace

// A location script as the app reads it from the file the environment names, then played to its end on a manual
// clock with a region ranged, the way the demo plays it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto read = device::LocationScript::read(fuzz::bytes(data, size));
    // A failed read yields the variant's other alternative, and such input ends here without
    // playing.
    if (!std::holds_alternative<device::LocationScript>(read)) {
        return 0;
    }
    dispatch::ManualClock clock;
    Listener listener;
    device::LocationSource source(clock);
    // Both delegates are attached, and updating and ranging are started, before the script plays.
    source.setPositionDelegate(&listener);
    source.setRangingDelegate(&listener);
    source.startUpdatingLocation();
    // The region's UUID is the one the seed beacons carry, and major and minor are left open.
    source.startRanging(device::BeaconRegion{QUuid::fromString(QStringLiteral("E2C56DB5-DFFB-48D2-B060-D0F5A71096E0")),
                                             std::nullopt, std::nullopt, QStringLiteral("region")});
    source.play(std::get<device::LocationScript>(read));
    // The single advance goes one second beyond kMaxTime.
    clock.advance(device::LocationScript::kMaxTime + std::chrono::seconds(1));
    return 0;
}

std::vector<QByteArray> fuzz::seeds() {
    using nlohmann::json;
    // The beacon shared by the seeds, with the same UUID as the ranged region.
    const json beacon = {{"uuid", "E2C56DB5-DFFB-48D2-B060-D0F5A71096E0"},
                         {"major", 1},
                         {"minor", 7},
                         {"rssi", -70},
                         {"measuredPower", -59}};
    // The seeds are an empty object, a plain script that ends with Bluetooth off, and a script
    // with a latitude of 91, a string "at", a malformed UUID, an out-of-range major value and a
    // large time.
    const std::vector<json> scripts{
        json::object(),
        json{{"bluetooth", true},
             {"steps",
              {{{"at", 0}, {"position", {{"latitude", 48.1371}, {"longitude", 11.5754}, {"accuracy", 10}}}},
               {{"at", 2.5}, {"beacons", {beacon}}},
               {{"at", 6}, {"beacons", json::array()}, {"bluetooth", false}}}}},
        json{{"steps",
              {{{"at", 1}, {"position", {{"latitude", 91}, {"longitude", 0}}}},
               {{"at", "1"}, {"beacons", {{{"uuid", "nope"}, {"major", 70000}}}}},
               {{"at", 604800}, {"beacons", {beacon, beacon}}}}}},
    };
    std::vector<QByteArray> seeds;
    for (const json& script : scripts) {
        seeds.push_back(QByteArray::fromStdString(script.dump()));
    }
    // A steps value nested 20 arrays deep.
    seeds.push_back(QByteArrayLiteral("{\"steps\": [[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]}"));
    return seeds;
}

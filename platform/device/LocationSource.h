#pragma once

#include "platform/core/Clock.h"
#include "platform/device/BeaconRanging.h"
#include "platform/device/Positioning.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace device {

// One moment of a location script: what changes then. Unset parts stay as they were.
struct LocationScriptStep {
    std::chrono::milliseconds at{0};
    std::optional<GeoPosition> position;
    // Every beacon in sight from then on (an empty list: none).
    std::optional<std::vector<RangedBeacon>> beacons;
    std::optional<bool> bluetoothPoweredOn;
};

// A walk as a timeline of positions and beacon sightings, read from JSON:
//   {"bluetooth": true,
//    "steps": [{"at": 0, "position": {"latitude": 48.137, "longitude": 11.575, "accuracy": 10}},
//              {"at": 4.5, "beacons": [{"uuid": "...", "major": 1, "minor": 7, "rssi": -62, "measuredPower": -59}]},
//              {"at": 9, "beacons": []},
//              {"at": 12, "bluetooth": false}]}
// "at" is seconds after the start. A beacon's "accuracy" (metres, negative for none) is optional; without it the
// accuracy is estimated from "rssi" and "measuredPower".
//
// A script is a file handed to the app from outside: it is read within fixed limits, every value by its type, and a
// step or beacon with a value of the wrong type or out of range is left out (and counted) rather than guessed at.
struct LocationScript {
    static constexpr qsizetype kMaxBytes = 1024 * 1024;
    static constexpr std::size_t kMaxSteps = 10'000;
    static constexpr std::size_t kMaxBeaconsPerStep = 256;
    // A week: a script plays a walk, not a season.
    static constexpr std::chrono::milliseconds kMaxTime = std::chrono::hours(24 * 7);

    bool bluetoothPoweredOn = true;
    // In time order; steps of the same time in file order.
    std::vector<LocationScriptStep> steps;
    // Steps and beacons left out.
    int skipped = 0;

    // The script in `bytes`; an error (domain "Location") when it is too large or not a JSON object.
    static std::variant<LocationScript, Error> read(const QByteArray& bytes);
    static std::variant<LocationScript, Error> readFile(const QString& path);
};

// The scripted stand-in for the position source and the beacon ranger: positions and beacon sightings are set by
// hand or played from a LocationScript on a clock, so tests move time with a manual clock and the demo walks past
// places without a radio. It reports only while asked to, as the real sources do: positions while updates run,
// ranging passes for the ranged regions while Bluetooth is on.
//
// A ranging pass happens when the beacons in sight change, when Bluetooth comes on and, for one region, when its
// ranging starts (on the clock's next turn, never inside the caller). Each pass reports to each region only the
// beacons it contains.
class LocationSource final : public PositionSource, public BeaconRanger {
public:
    explicit LocationSource(dispatch::Clock& clock = dispatch::Clock::system());
    ~LocationSource() override;

    LocationSource(const LocationSource&) = delete;
    LocationSource& operator=(const LocationSource&) = delete;

    // Plays `script` from now: each step falls due its time after this call. A script played earlier stops.
    void play(const LocationScript& script);
    // Steps of the playing script still to come.
    std::size_t pendingSteps() const;

    // What the steps do, for tests that set the world by hand.
    void setPosition(const GeoPosition& position);
    void setVisibleBeacons(std::vector<RangedBeacon> beacons);
    void setBluetoothPoweredOn(bool poweredOn);
    // Tells the position delegate that positions failed.
    void failPositions(const Error& error);
    // Tells the ranging delegate that ranging `region` failed.
    void failRanging(const BeaconRegion& region, const Error& error);

    std::optional<GeoPosition> lastPosition() const { return m_position; }
    const std::vector<RangedBeacon>& visibleBeacons() const { return m_beacons; }
    // How often ranging and updates were started, for tests of what a client restarts.
    int rangingStarts() const { return m_rangingStarts; }
    int updateStarts() const { return m_updateStarts; }

    void startUpdatingLocation() override;
    void stopUpdatingLocation() override;
    bool isUpdatingLocation() const override { return m_updating; }

    void startRanging(const BeaconRegion& region) override;
    void stopRanging(const BeaconRegion& region) override;
    std::vector<BeaconRegion> rangedRegions() const override { return m_regions.regions(); }
    bool bluetoothPoweredOn() const override { return m_bluetooth; }

private:
    void apply(const LocationScriptStep& step);
    // Only the next step is on the clock at any time: a long script costs one pending call.
    void scheduleNextStep();
    void rangePass(const BeaconRegion& region);
    void rangeAll();
    void cancelScript();

    dispatch::Clock& m_clock;
    // Scheduled calls hold it weakly, so that none runs after the source went.
    std::shared_ptr<LocationSource*> m_self;
    std::vector<LocationScriptStep> m_script;
    std::size_t m_nextStep = 0;
    dispatch::Clock::TimePoint m_scriptStart;
    std::optional<dispatch::Clock::TaskId> m_stepCall;
    std::optional<GeoPosition> m_position;
    std::vector<RangedBeacon> m_beacons;
    RegionList m_regions;
    bool m_bluetooth = true;
    bool m_updating = false;
    int m_rangingStarts = 0;
    int m_updateStarts = 0;
};

}  // namespace device

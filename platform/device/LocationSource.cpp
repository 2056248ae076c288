/*
 * Reads a location script from JSON into time-ordered steps and plays it on a clock as a scripted
 * position source and beacon ranger. readStep, readPosition and readBeacon each return nothing on
 * a missing, wrongly typed or out-of-range value, and their callers count that entry in `skipped`.
 * Playback keeps one pending clock call: when it runs, it takes the next step, schedules the one
 * after and then applies the step through setBluetoothPoweredOn, setVisibleBeacons and
 * setPosition, which report to the delegates. Clock callbacks reach the source through the shared
 * `m_self`, which the destructor clears, so a late callback does nothing.
 */
#include "platform/device/LocationSource.h"

#include "platform/core/Numbers.h"
#include "platform/core/ReadFile.h"
#include "platform/device/IBeaconAdvertisement.h"
#include "platform/log/Log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace device {

namespace {

using Json = nlohmann::json;

// A number of the JSON that is finite; nothing for text, booleans and the rest.
std::optional<double> numberAt(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) {
        return std::nullopt;
    }
    const double value = found->get<double>();
    // Non-finite values are refused, so later comparisons and arithmetic never see NaN or
    // infinity.
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// A whole number of the JSON within [low, high].
std::optional<int> integerAt(const Json& object, const char* key, int low, int high) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_integer()) {
        return std::nullopt;
    }
    // Read as the widest type first: a huge number must not wrap into the range.
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        // With a negative bound no unsigned number fits. Without this test, measuredPower's bound
        // of -1 would become 2^64-1 as std::uint64_t and let an unsigned 5 through.
        if (high < 0 || value > std::uint64_t(high)) {
            return std::nullopt;
        }
        return int(value);
    }
    // The comparison is done in 64 bits, so -5000000000 is refused instead of being truncated into
    // the range.
    const auto value = found->get<std::int64_t>();
    if (value < low || value > high) {
        return std::nullopt;
    }
    return int(value);
}

std::optional<GeoPosition> readPosition(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    const std::optional<double> latitude = numberAt(value, "latitude");
    const std::optional<double> longitude = numberAt(value, "longitude");
    // Both coordinates must be present and accepted by isValidCoordinate. Otherwise the position,
    // and with it the whole step, is dropped.
    if (!latitude || !longitude || !isValidCoordinate(*latitude, *longitude)) {
        return std::nullopt;
    }
    GeoPosition position;
    position.latitude = *latitude;
    position.longitude = *longitude;
    // Accuracy is optional, but when present it must be a non-negative number or the position is
    // refused.
    if (value.contains("accuracy")) {
        const std::optional<double> accuracy = numberAt(value, "accuracy");
        if (!accuracy || *accuracy < 0) {
            return std::nullopt;
        }
        position.horizontalAccuracy = *accuracy;
    }
    return position;
}

std::optional<RangedBeacon> readBeacon(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto uuidText = value.find("uuid");
    if (uuidText == value.end() || !uuidText->is_string()) {
        return std::nullopt;
    }
    const std::optional<QUuid> uuid =
        proximityUuidFromText(QString::fromStdString(uuidText->get_ref<const std::string&>()));
    const std::optional<int> major = integerAt(value, "major", 0, 0xFFFF);
    const std::optional<int> minor = integerAt(value, "minor", 0, 0xFFFF);
    // A uuid that proximityUuidFromText does not accept, or a major or minor outside 0..65535,
    // drops the beacon.
    if (!uuid || !major || !minor) {
        return std::nullopt;
    }
    RangedBeacon beacon;
    beacon.proximityUuid = *uuid;
    beacon.major = quint16(*major);
    beacon.minor = quint16(*minor);
    // Each optional field has its own range: rssi -127..20 and measuredPower -127..-1. A present
    // value outside its range drops the beacon, and an absent one keeps RangedBeacon's default.
    for (const auto& [key, low, high, target] :
         {std::tuple{"rssi", -127, 20, &beacon.rssi}, std::tuple{"measuredPower", -127, -1, &beacon.measuredPower}}) {
        if (value.contains(key)) {
            const std::optional<int> number = integerAt(value, key, low, high);
            if (!number) {
                return std::nullopt;
            }
            *target = *number;
        }
    }
    if (value.contains("accuracy")) {
        const std::optional<double> accuracy = numberAt(value, "accuracy");
        if (!accuracy) {
            return std::nullopt;
        }
        // Every negative accuracy means the same: no estimate.
        beacon.accuracy = *accuracy < 0 ? -1 : *accuracy;
    } else {
        // The estimate uses rssi and measuredPower as they stand after the loop above, defaults
        // included.
        beacon.accuracy = estimateBeaconAccuracy(beacon.rssi, beacon.measuredPower);
    }
    return beacon;
}

// One step, or nothing when it is to be left out; beacons left out are counted in `skipped`.
std::optional<LocationScriptStep> readStep(const Json& value, int& skipped) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    const std::optional<double> at = numberAt(value, "at");
    // The time is checked in seconds before conversion, so the multiplication and rounding stay
    // within range. The limit is kMaxTime, 604800 s.
    if (!at || *at < 0 || *at * 1000 > double(LocationScript::kMaxTime.count())) {
        return std::nullopt;
    }
    LocationScriptStep step;
    // Rounded to the nearest millisecond: 4.5 gives 4500 ms and 4.5004 also gives 4500 ms.
    step.at = std::chrono::milliseconds(core::clampedWholeNumber<qint64>(std::round(*at * 1000)));
    if (const auto position = value.find("position"); position != value.end()) {
        step.position = readPosition(*position);
        // A malformed position drops the whole step, not only its position.
        if (!step.position) {
            return std::nullopt;
        }
    }
    // An empty array yields a set, empty list, which means no beacons are in sight from then on,
    // unlike an absent key.
    if (const auto beacons = value.find("beacons"); beacons != value.end()) {
        if (!beacons->is_array()) {
            return std::nullopt;
        }
        std::vector<RangedBeacon> read;
        for (const Json& entry : *beacons) {
            std::optional<RangedBeacon> beacon =
                read.size() < LocationScript::kMaxBeaconsPerStep ? readBeacon(entry) : std::nullopt;
            if (beacon) {
                read.push_back(*beacon);
            } else {
                ++skipped;
            }
        }
        step.beacons = std::move(read);
    }
    if (const auto bluetooth = value.find("bluetooth"); bluetooth != value.end()) {
        // A non-boolean drops the step. Beacons already counted above stay counted, and the caller
        // counts the step as well.
        if (!bluetooth->is_boolean()) {
            return std::nullopt;
        }
        step.bluetoothPoweredOn = bluetooth->get<bool>();
    }
    return step;
}

}  // namespace

std::variant<LocationScript, Error> LocationScript::read(const QByteArray& bytes) {
    // Size is checked before parsing, so an oversized input is never parsed.
    if (bytes.size() > kMaxBytes) {
        return Error(QString::fromLatin1(kLocationErrorDomain), 1,
                     QStringLiteral("The location script is larger than %1 bytes.").arg(kMaxBytes));
    }
    // Parsed without exceptions; the parser keeps its own stack, so deep nesting costs memory within the size cap,
    // never the call stack.
    const Json document = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    // With exceptions off, a parse failure shows up as a discarded value.
    if (document.is_discarded() || !document.is_object()) {
        return Error(QString::fromLatin1(kLocationErrorDomain), 2,
                     QStringLiteral("The location script is not a JSON object."));
    }
    LocationScript script;
    if (const auto bluetooth = document.find("bluetooth"); bluetooth != document.end()) {
        if (bluetooth->is_boolean()) {
            script.bluetoothPoweredOn = bluetooth->get<bool>();
        } else {
            // A wrongly typed top-level bluetooth keeps the default of true and counts as one
            // skipped entry.
            ++script.skipped;
        }
    }
    if (const auto steps = document.find("steps"); steps != document.end()) {
        if (!steps->is_array()) {
            // A non-array "steps" counts as one skipped entry, and the script has no steps.
            ++script.skipped;
        } else {
            for (const Json& entry : *steps) {
                std::optional<LocationScriptStep> step =
                    script.steps.size() < kMaxSteps ? readStep(entry, script.skipped) : std::nullopt;
                if (step) {
                    script.steps.push_back(std::move(*step));
                } else {
                    ++script.skipped;
                }
            }
        }
    }
    // Time order, and file order among steps of one time (a sort by both rather than a stable sort, whose buffer
    // helper some standard libraries mark deprecated).
    std::vector<std::size_t> order(script.steps.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // Sorting indices by (time, index): steps at 5 s, 2 s, 2 s in file order 0, 1, 2 give the
    // order 1, 2, 0.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::tie(script.steps[a].at, a) < std::tie(script.steps[b].at, b);
    });
    std::vector<LocationScriptStep> sorted;
    sorted.reserve(order.size());
    for (const std::size_t i : order) {
        // The order is a permutation, so each step is moved from exactly once.
        sorted.push_back(std::move(script.steps[i]));
    }
    script.steps = std::move(sorted);
    return script;
}

std::variant<LocationScript, Error> LocationScript::readFile(const QString& path) {
    const core::ReadFileResult file = core::readWholeFile(path, kMaxBytes);
    switch (file.status) {
        case core::ReadFileStatus::Ok:
            return read(file.data);
        case core::ReadFileStatus::TooLarge:
            return Error(QString::fromLatin1(kLocationErrorDomain), 1,
                         QStringLiteral("The location script is larger than %1 bytes.").arg(kMaxBytes));
        case core::ReadFileStatus::NotFound:
        case core::ReadFileStatus::Unreadable:
            // A missing and an unreadable file both fall through to code 3, which names the path.
            break;
    }
    return Error(QString::fromLatin1(kLocationErrorDomain), 3,
                 QStringLiteral("The location script %1 cannot be read.").arg(path));
}

LocationSource::LocationSource(dispatch::Clock& clock)
    : m_clock(clock), m_self(std::make_shared<LocationSource*>(this)) {}

LocationSource::~LocationSource() {
    // Clearing the shared pointer makes any queued callback that still locks it find null and
    // return.
    cancelScript();
    *m_self = nullptr;
}

void LocationSource::cancelScript() {
    if (m_stepCall) {
        m_clock.cancel(*m_stepCall);
        m_stepCall.reset();
    }
    m_script.clear();
    m_nextStep = 0;
}

void LocationSource::play(const LocationScript& script) {
    cancelScript();
    // The steps are copied, so the caller's script may go away while it plays.
    m_script = script.steps;
    // Due times count from here, not from the previous step, so a late step does not delay the
    // ones after it.
    m_scriptStart = m_clock.now();
    // Set at once, not as a step; a change notifies the ranging delegate and starts a ranging
    // pass.
    setBluetoothPoweredOn(script.bluetoothPoweredOn);
    scheduleNextStep();
}

std::size_t LocationSource::pendingSteps() const {
    // m_nextStep never exceeds the script's size: it only advances inside a call scheduled while a
    // step remains.
    return m_script.size() - m_nextStep;
}

void LocationSource::scheduleNextStep() {
    // Also runs inside the fired call, whose id is then stale.
    m_stepCall.reset();
    if (m_nextStep >= m_script.size()) {
        return;
    }
    const dispatch::Clock::TimePoint due = m_scriptStart + m_script[m_nextStep].at;
    // A step already overdue runs at once. For steps at 0 and 4500 ms, if the first runs at
    // start+5000 ms, the second gets zero delay.
    const auto delay = std::max(dispatch::Clock::Duration::zero(),
                                std::chrono::duration_cast<dispatch::Clock::Duration>(due - m_clock.now()));
    std::weak_ptr<LocationSource*> self = m_self;
    m_stepCall = m_clock.callAfter(delay, [self] {
        const std::shared_ptr<LocationSource*> alive = self.lock();
        if (!alive || !*alive) {
            return;
        }
        LocationSource* source = *alive;
        // The step is copied and the index advanced before apply, because apply's delegate calls
        // may play or cancel a script and replace m_script.
        const LocationScriptStep step = source->m_script[source->m_nextStep++];
        source->scheduleNextStep();
        source->apply(step);
    });
}

void LocationSource::apply(const LocationScriptStep& step) {
    // Bluetooth goes first, so a step that turns it on and sets beacons gets a pass that includes
    // those beacons.
    if (step.bluetoothPoweredOn) {
        setBluetoothPoweredOn(*step.bluetoothPoweredOn);
    }
    if (step.beacons) {
        setVisibleBeacons(*step.beacons);
    }
    if (step.position) {
        GeoPosition position = *step.position;
        // The timestamp is the clock time of applying, not the script time.
        position.timestamp = m_clock.now();
        setPosition(position);
    }
}

void LocationSource::setPosition(const GeoPosition& position) {
    // The position is stored even while updates are off, so that startUpdatingLocation can report
    // it later.
    m_position = position;
    if (m_updating && positionDelegate()) {
        positionDelegate()->positionSourceDidUpdatePositions({position});
    }
}

void LocationSource::setVisibleBeacons(std::vector<RangedBeacon> beacons) {
    m_beacons = std::move(beacons);
    rangeAll();
}

void LocationSource::setBluetoothPoweredOn(bool poweredOn) {
    // Setting the same state calls no delegate and starts no pass.
    if (m_bluetooth == poweredOn) {
        return;
    }
    m_bluetooth = poweredOn;
    if (rangingDelegate()) {
        rangingDelegate()->bluetoothStateChanged(poweredOn);
    }
    // While Bluetooth is off, rangePass reports nothing, so switching off only announces the new
    // state.
    rangeAll();
}

void LocationSource::failPositions(const Error& error) {
    if (positionDelegate()) {
        positionDelegate()->positionSourceDidFail(error);
    }
}

void LocationSource::failRanging(const BeaconRegion& region, const Error& error) {
    if (rangingDelegate()) {
        rangingDelegate()->rangingDidFail(region, error);
    }
}

void LocationSource::startUpdatingLocation() {
    // Counts every call, including repeats while updates already run.
    ++m_updateStarts;
    if (m_updating) {
        return;
    }
    m_updating = true;
    // A source that starts reports where the device is as soon as it knows, not only when it moves.
    if (m_position) {
        std::weak_ptr<LocationSource*> self = m_self;
        // The current position is reported on the clock's next turn, after the caller returns.
        // Updates may have stopped by then, so the callback checks again.
        m_clock.callAfter(dispatch::Clock::Duration::zero(), [self] {
            const std::shared_ptr<LocationSource*> alive = self.lock();
            if (alive && *alive && (*alive)->m_updating && (*alive)->m_position) {
                (*alive)->setPosition(*(*alive)->m_position);
            }
        });
    }
}

void LocationSource::stopUpdatingLocation() {
    m_updating = false;
}

void LocationSource::startRanging(const BeaconRegion& region) {
    ++m_rangingStarts;
    m_regions.add(region);
    std::weak_ptr<LocationSource*> self = m_self;
    const QString identifier = region.identifier;
    // The region is looked up by identifier when the callback runs, so a region stopped before
    // then gets no pass.
    m_clock.callAfter(dispatch::Clock::Duration::zero(), [self, identifier] {
        const std::shared_ptr<LocationSource*> alive = self.lock();
        if (!alive || !*alive) {
            return;
        }
        for (const BeaconRegion& ranged : (*alive)->m_regions.regions()) {
            if (ranged.identifier == identifier) {
                (*alive)->rangePass(ranged);
                return;
            }
        }
    });
}

void LocationSource::stopRanging(const BeaconRegion& region) {
    // Stopping starts no pass and sends no report.
    m_regions.remove(region);
}

void LocationSource::rangePass(const BeaconRegion& region) {
    // Nothing is reported while Bluetooth is off or no delegate is set. A region with no beacons
    // in sight still gets a pass with an empty list.
    if (!m_bluetooth || !rangingDelegate()) {
        return;
    }
    std::vector<RangedBeacon> inRegion;
    for (const RangedBeacon& beacon : m_beacons) {
        if (region.contains(beacon)) {
            inRegion.push_back(beacon);
        }
    }
    rangingDelegate()->didRangeBeacons(inRegion, region);
}

void LocationSource::rangeAll() {
    // A copy: the delegate may start or stop regions while it hears a pass.
    const std::vector<BeaconRegion> regions = m_regions.regions();
    for (const BeaconRegion& region : regions) {
        rangePass(region);
    }
}

}  // namespace device

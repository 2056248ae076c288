#pragma once

#include "platform/core/Error.h"
#include "platform/device/Positioning.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace device {

// One beacon as a ranging pass saw it.
struct RangedBeacon {
    QUuid proximityUuid;
    quint16 major = 0;
    quint16 minor = 0;
    // Signal strength in dBm; 0 when the pass did not hear it.
    int rssi = 0;
    // What the beacon says its signal is at one metre, in dBm (negative).
    int measuredPower = 0;
    // Estimated distance in metres; negative when there is no estimate.
    double accuracy = -1;

    // The proximity UUID as 36 upper-case characters without braces, the form the stored beacons keep.
    QString uuidString() const;
};

// The beacons to range: every beacon of one proximity UUID, narrowed by major and minor where they are set. Regions
// are told apart by their identifier: starting one with an identifier already ranged replaces that one.
struct BeaconRegion {
    QUuid proximityUuid;
    std::optional<quint16> major;
    std::optional<quint16> minor;
    QString identifier;

    bool contains(const RangedBeacon& beacon) const;
    friend bool operator==(const BeaconRegion&, const BeaconRegion&) = default;
};

// A proximity UUID read from text: the 36-character form with or without braces, any case. Nothing for anything
// else (a stored beacon may carry whatever the server sent).
std::optional<QUuid> proximityUuidFromText(const QString& text);

class BeaconRangingDelegate {
public:
    virtual ~BeaconRangingDelegate() = default;
    // One ranging pass of `region`: the beacons of that region now heard. Beacons of other regions are not in it.
    virtual void didRangeBeacons(const std::vector<RangedBeacon>& beacons, const BeaconRegion& region) = 0;
    virtual void rangingDidFail(const BeaconRegion& region, const Error& error) = 0;
    // Bluetooth was switched on or off (or its adapter came or went).
    virtual void bluetoothStateChanged(bool poweredOn) = 0;
};

// Ranges beacon regions over Bluetooth LE. Implementations: Qt Bluetooth discovery reading iBeacon advertisements,
// and the scripted LocationSource of the tests and the demo. Passes arrive on the main thread, about once a second
// per ranged region while Bluetooth is on.
class BeaconRanger {
public:
    virtual ~BeaconRanger() = default;

    // Not owned; must outlive the ranging or be replaced by nullptr first.
    void setRangingDelegate(BeaconRangingDelegate* delegate) { m_rangingDelegate = delegate; }
    BeaconRangingDelegate* rangingDelegate() const { return m_rangingDelegate; }

    virtual void startRanging(const BeaconRegion& region) = 0;
    virtual void stopRanging(const BeaconRegion& region) = 0;
    // The regions ranged now, in the order they were started.
    virtual std::vector<BeaconRegion> rangedRegions() const = 0;
    virtual bool bluetoothPoweredOn() const = 0;

private:
    BeaconRangingDelegate* m_rangingDelegate = nullptr;
};

// The part of a ranger that keeps the ranged regions, shared by the implementations.
class RegionList {
public:
    // Replaces a region with the same identifier in place, else appends.
    void add(const BeaconRegion& region);
    void remove(const BeaconRegion& region);
    const std::vector<BeaconRegion>& regions() const { return m_regions; }

private:
    std::vector<BeaconRegion> m_regions;
};

}  // namespace device

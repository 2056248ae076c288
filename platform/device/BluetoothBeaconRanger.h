#pragma once

#include "platform/core/Clock.h"
#include "platform/core/Timer.h"
#include "platform/device/BeaconRanging.h"

#include <QObject>

#include <map>
#include <memory>
#include <tuple>

class QBluetoothDeviceDiscoveryAgent;
class QBluetoothDeviceInfo;
class QBluetoothLocalDevice;

namespace device {

// Beacon ranging over Bluetooth LE with Qt Bluetooth: a discovery that runs while any region is ranged and Bluetooth
// is on reads the iBeacon frame of every advertisement it hears; once a second each ranged region is told the
// beacons heard lately that it contains. The power state comes from the local adapter; no adapter counts as off.
class BluetoothBeaconRanger final : public QObject, public BeaconRanger {
    Q_OBJECT

public:
    // A beacon not heard for this long is out of sight.
    static constexpr dispatch::Clock::Duration kSightingLifetime{std::chrono::seconds(10)};
    // Advertisements come from any device in reach; the sightings kept are bounded.
    static constexpr std::size_t kMaxSightings = 512;

    explicit BluetoothBeaconRanger(dispatch::Clock& clock = dispatch::Clock::system(), QObject* parent = nullptr);
    ~BluetoothBeaconRanger() override;

    void startRanging(const BeaconRegion& region) override;
    void stopRanging(const BeaconRegion& region) override;
    std::vector<BeaconRegion> rangedRegions() const override { return m_regions.regions(); }
    bool bluetoothPoweredOn() const override { return m_poweredOn; }

private:
    void heard(const QBluetoothDeviceInfo& info);
    void rangingPass();
    void discoveryFailed();
    void powerChanged();
    // Runs the discovery exactly while it is needed.
    void updateDiscovery();

    using Key = std::tuple<QUuid, quint16, quint16>;
    struct Sighting {
        RangedBeacon beacon;
        dispatch::Clock::TimePoint lastHeard;
    };

    dispatch::Clock& m_clock;
    QBluetoothLocalDevice* m_local = nullptr;
    QBluetoothDeviceDiscoveryAgent* m_agent = nullptr;
    std::unique_ptr<dispatch::Timer> m_passTimer;
    RegionList m_regions;
    std::map<Key, Sighting> m_sightings;
    bool m_poweredOn = false;
};

}  // namespace device

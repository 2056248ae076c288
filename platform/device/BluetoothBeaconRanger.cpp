/*
 * Ranges iBeacons over Bluetooth LE. The constructor links the local adapter's power changes and
 * the discovery agent's reports to this object. updateDiscovery keeps discovery and the pass timer
 * running only while the adapter is on and a region is ranged. Each advertisement heard becomes a
 * timestamped sighting, keyed by UUID, major and minor. Once per interval the timer drops stale
 * sightings and tells the delegate, for each region, which sightings it contains.
 */
#include "platform/device/BluetoothBeaconRanger.h"

#include "platform/device/IBeaconAdvertisement.h"
#include "platform/log/Log.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QBluetoothLocalDevice>

namespace device {

namespace {

// One ranging pass runs per interval while ranging is wanted.
constexpr dispatch::Clock::Duration kPassInterval{std::chrono::seconds(1)};

}  // namespace

BluetoothBeaconRanger::BluetoothBeaconRanger(dispatch::Clock& clock, QObject* parent)
    : QObject(parent), m_clock(clock) {
    m_local = new QBluetoothLocalDevice(this);
    // An invalid adapter counts as off; any host mode other than powered off counts as on.
    m_poweredOn = m_local->isValid() && m_local->hostMode() != QBluetoothLocalDevice::HostPoweredOff;
    connect(m_local, &QBluetoothLocalDevice::hostModeStateChanged, this, &BluetoothBeaconRanger::powerChanged);

    m_agent = new QBluetoothDeviceDiscoveryAgent(this);
    // No timeout: the discovery runs until it is stopped.
    m_agent->setLowEnergyDiscoveryTimeout(0);
    connect(m_agent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, this, &BluetoothBeaconRanger::heard);
    // The changed fields are ignored and the whole info is parsed again, so an updated
    // advertisement refreshes its sighting's beacon and time.
    connect(m_agent, &QBluetoothDeviceDiscoveryAgent::deviceUpdated, this,
            [this](const QBluetoothDeviceInfo& info, QBluetoothDeviceInfo::Fields) { heard(info); });
    connect(m_agent, &QBluetoothDeviceDiscoveryAgent::errorOccurred, this, &BluetoothBeaconRanger::discoveryFailed);
    // Some stacks end a discovery on their own all the same.
    connect(m_agent, &QBluetoothDeviceDiscoveryAgent::finished, this, &BluetoothBeaconRanger::updateDiscovery);

    // Not started here: updateDiscovery starts it only once a region is ranged while the adapter
    // is on.
    m_passTimer = std::make_unique<dispatch::Timer>(m_clock, kPassInterval, true, [this] { rangingPass(); });
}

BluetoothBeaconRanger::~BluetoothBeaconRanger() {
    // The timer goes first, so no pass can run while the agent is being stopped.
    m_passTimer.reset();
    if (m_agent->isActive()) {
        m_agent->stop();
    }
}

void BluetoothBeaconRanger::startRanging(const BeaconRegion& region) {
    m_regions.add(region);
    updateDiscovery();
}

void BluetoothBeaconRanger::stopRanging(const BeaconRegion& region) {
    m_regions.remove(region);
    updateDiscovery();
}

void BluetoothBeaconRanger::updateDiscovery() {
    // For example, with the adapter on but the last region removed, wanted is false: discovery
    // stops and the sightings are dropped.
    const bool wanted = m_poweredOn && !m_regions.regions().empty();
    if (wanted && !m_agent->isActive()) {
        m_agent->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
    } else if (!wanted && m_agent->isActive()) {
        m_agent->stop();
    }
    // The validity check keeps repeated calls (each start, each finished signal) from restarting a
    // timer that already runs.
    if (wanted && !m_passTimer->isValid()) {
        m_passTimer->start();
    } else if (!wanted) {
        m_passTimer->invalidate();
        // A later restart therefore reports nothing heard before this stop.
        m_sightings.clear();
    }
}

void BluetoothBeaconRanger::heard(const QBluetoothDeviceInfo& info) {
    // Advertisements without a parsable iBeacon frame give no beacon and are dropped.
    const std::optional<RangedBeacon> beacon =
        parseIBeaconAdvertisement(info.manufacturerData(kIBeaconCompanyId), int(info.rssi()));
    if (!beacon) {
        return;
    }
    const dispatch::Clock::TimePoint now = m_clock.now();
    const Key key{beacon->proximityUuid, beacon->major, beacon->minor};
    // A known key is always refreshed. For a new key at 512 entries, sightings older than 10 s are
    // erased first; if 512 remain, the new beacon is not recorded.
    if (m_sightings.size() >= kMaxSightings && !m_sightings.contains(key)) {
        std::erase_if(m_sightings, [&](const auto& entry) { return now - entry.second.lastHeard > kSightingLifetime; });
        if (m_sightings.size() >= kMaxSightings) {
            return;
        }
    }
    m_sightings[key] = Sighting{*beacon, now};
}

void BluetoothBeaconRanger::rangingPass() {
    const dispatch::Clock::TimePoint now = m_clock.now();
    // Pruning runs even with no delegate or the adapter off, so old entries do not linger.
    std::erase_if(m_sightings, [&](const auto& entry) { return now - entry.second.lastHeard > kSightingLifetime; });
    if (!rangingDelegate() || !m_poweredOn) {
        return;
    }
    // The loop walks a copy, so a delegate that starts or stops ranging from its callback does not
    // change this pass.
    const std::vector<BeaconRegion> regions = m_regions.regions();
    for (const BeaconRegion& region : regions) {
        std::vector<RangedBeacon> inRegion;
        for (const auto& [key, sighting] : m_sightings) {
            if (region.contains(sighting.beacon)) {
                inRegion.push_back(sighting.beacon);
            }
        }
        // Every region is called, with an empty list when none of its beacons was heard lately.
        rangingDelegate()->didRangeBeacons(inRegion, region);
    }
}

void BluetoothBeaconRanger::discoveryFailed() {
    // The agent's error enum becomes the code, and its text the message.
    const Error error(QString::fromLatin1(kLocationErrorDomain), int(m_agent->error()), m_agent->errorString());
    const std::vector<BeaconRegion> regions = m_regions.regions();
    for (const BeaconRegion& region : regions) {
        if (rangingDelegate()) {
            rangingDelegate()->rangingDidFail(region, error);
        }
    }
}

void BluetoothBeaconRanger::powerChanged() {
    const bool poweredOn = m_local->isValid() && m_local->hostMode() != QBluetoothLocalDevice::HostPoweredOff;
    // Repeated host mode signals that leave the power state as it was do nothing.
    if (poweredOn == m_poweredOn) {
        return;
    }
    m_poweredOn = poweredOn;
    // Discovery is brought in line before the delegate hears of the change.
    updateDiscovery();
    if (rangingDelegate()) {
        rangingDelegate()->bluetoothStateChanged(poweredOn);
    }
}

}  // namespace device

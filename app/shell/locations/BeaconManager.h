#pragma once

#include "app/shell/common/WeakDelegate.h"
#include "app/shell/locations/Location.h"
#include "platform/core/Clock.h"
#include "platform/device/BeaconRanging.h"
#include "platform/device/GeoGrid.h"
#include "platform/device/LocationSources.h"
#include "platform/device/Positioning.h"

#include <QObject>
#include <QPointer>

#include <optional>
#include <set>
#include <vector>

class Beacon;
class CustomerLocation;
class CustomerLocationGroup;
class ShelfViewController;

namespace store {
class Context;
class ManagedObject;
}  // namespace store

namespace ui {
class TabBarController;
class TabBarItem;
}  // namespace ui

// What the location shelf hears of the places that come and go. Every operation is optional.
class BeaconManagerDelegate {
public:
    virtual ~BeaconManagerDelegate() = default;
    // The documents of a beacon that came in range were fetched (or fetching them failed).
    virtual void didEnterBeacon(Beacon*) {}
    virtual void didExitBeacon(Beacon*) {}
    // A ranging pass heard the beacon (again).
    virtual void didRangeBeacon(Beacon*) {}
    // The documents of a customer's site that came within the radius were fetched (or fetching them failed).
    virtual void didEnterCustomer(CustomerLocation*) {}
    // Declared for the shelf; groups are not located on their own.
    virtual void didEnterCustomerGroup(CustomerLocationGroup*) {}
};

// The one service that watches the places content is bound to: the stored beacons, by ranging one region per
// proximity UUID, and the stored customer sites, by the device position. A place that comes in range has its
// documents fetched once (until it leaves), is counted on the locations tab's badge, may bring that tab to the front,
// and is told to the delegate (the location shelf). The locations list reads locationsInRange.
//
// Monitoring runs between resumeMonitoringLocation (the app became active) and stopMonitoringLocation (it resigns
// active); the regions added stay across a stop, so a resume restarts exactly those. The setting
// "LOCATION_SETTINGS"/"LOCATION_MONITORING" off keeps everything stopped, and takes effect as soon as it changes.
// Sources are made on first need, so that a session without places never touches the radios.
//
// Customer sites are kept with their coordinates read once (sites whose coordinates do not read as a place on earth
// are left out) in a grid, so a position update measures only the sites near it. Everything runs on the main thread.
class BeaconManager final : public QObject,
                            public device::PositionSourceDelegate,
                            public device::BeaconRangingDelegate {
    Q_OBJECT

public:
    static constexpr double kDefaultLocationRadius = 50.0;
    // Entries and exits come in bursts (a ranging pass, a walk into a street of customers): the badge follows once.
    static constexpr dispatch::Clock::Duration kBadgeDelay{500};

    // `sources` empty: made from the environment (device::makeLocationSources) when first needed.
    explicit BeaconManager(device::LocationSources sources = {}, dispatch::Clock& clock = dispatch::Clock::system(),
                           QObject* parent = nullptr);
    ~BeaconManager() override;

    // Made on first use, never destroyed.
    static BeaconManager& sharedManager();

    // Stops every ranged region, forgets the monitored ones and adds one region per distinct proximity UUID of the
    // stored beacons (a stored UUID that does not read as one is skipped with a warning).
    void addAllAvailableBeaconRegions();
    // Remembers the region and, while monitoring runs and Bluetooth is on, ranges it.
    void addBeaconRegion(const device::BeaconRegion& region);
    // Loads the stored customer sites; the next position update measures them.
    void startLocatingCustomers();
    void resumeMonitoringLocation();
    void stopMonitoringLocation();
    // The switch "LOCATION_SETTINGS"/"LOCATION_MONITORING" was changed: off stops the sources and forgets the places
    // in range (the badge goes at once); on starts them again when the app is active and a user is logged in.
    void monitoringSettingChanged();

    // Beacon places and customer places, nearest first; places without a distance estimate last.
    std::vector<Location> locationsInRange();
    std::vector<device::RangedBeacon> visibleBeacons() const;
    std::vector<device::BeaconRegion> monitoredRegions() const { return m_regions; }
    bool bluetoothAvailable() const;
    bool isMonitoring() const { return m_monitoring; }

    // The locations tab's badge: the number of places in range, empty when there is none.
    void updateLocationBadge();
    // Brings the locations tab to the front; nothing on devices without it.
    void showLocationShelfViewController();

    BeaconManagerDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(BeaconManagerDelegate* delegate) { m_delegate.set(delegate); }
    double locationRadius() const { return m_radius; }
    void setLocationRadius(double metres) { m_radius = metres; }

    // The tab bar that holds the locations tab (the app delegate sets it when it builds the tab bar).
    void setTabBarController(ui::TabBarController* tabBar);
    // Sites measured by the last position update (a count of work, for tests of the grid).
    std::size_t lastMeasuredCustomers() const { return m_lastMeasured; }
    std::size_t loadedCustomers() const { return m_customers.size(); }

    // Platform callbacks.
    void positionSourceDidUpdatePositions(const std::vector<device::GeoPosition>& positions) override;
    void positionSourceDidFail(const Error& error) override;
    void didRangeBeacons(const std::vector<device::RangedBeacon>& beacons, const device::BeaconRegion& region) override;
    void rangingDidFail(const device::BeaconRegion& region, const Error& error) override;
    void bluetoothStateChanged(bool poweredOn) override;

private:
    struct Visible {
        device::RangedBeacon beacon;
        Beacon* stored = nullptr;
    };
    struct Customer {
        CustomerLocation* record = nullptr;
        double latitude = 0;
        double longitude = 0;
    };

    bool ensureSources();
    bool monitoringAllowed() const;
    void stopSources();
    // Stops the sources and drops every place in range.
    void stopAndForgetPlaces();
    void startRegions();
    void stopAllRanging();
    void scheduleBadgeUpdate();
    void beaconEntered(Beacon* stored);
    void customerEntered(CustomerLocation* customer);
    void rebuildBeaconLocations();
    // The location shelf and its tab, found once in the tab bar.
    ShelfViewController* locationShelf();
    // The records held belong to one store's main context; when that context went (a test's store, a reset), they
    // are dropped before anything reads them.
    void forgetRecordsOfAGoneContext();
    void noteContextOf(const store::ManagedObject* record);

    device::LocationSources m_sources;
    dispatch::Clock& m_clock;
    std::vector<device::BeaconRegion> m_regions;
    std::vector<Visible> m_visible;
    std::set<Beacon*> m_visibleMatching;
    std::vector<Customer> m_customers;
    device::GeoGrid m_grid;
    std::set<CustomerLocation*> m_customersInRange;
    std::vector<Location> m_customerLocations;
    std::vector<Location> m_beaconLocations;
    WeakDelegate<BeaconManagerDelegate> m_delegate;
    QPointer<ui::TabBarController> m_tabBar;
    QPointer<ShelfViewController> m_locationShelf;
    QPointer<store::Context> m_recordsContext;
    bool m_holdsRecords = false;
    std::optional<dispatch::Clock::TaskId> m_badgeCall;
    // Badge calls check it, so that none runs after the manager went.
    std::shared_ptr<BeaconManager*> m_self;
    double m_radius = kDefaultLocationRadius;
    std::size_t m_lastMeasured = 0;
    bool m_monitoring = false;
    // The app is active: the last lifecycle call was a resume, not a stop. A switch turned on starts only then.
    bool m_active = false;
};

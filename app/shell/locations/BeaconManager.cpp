/*
 * Tracks which stored beacons and customer sites are in range, and turns each entry and exit into
 * document fetches, delegate calls and a delayed tab badge count. Ranging passes arrive in
 * didRangeBeacons, which keeps m_visible sorted nearest first and rebuilds the beacon half of the
 * list. Position updates arrive in positionSourceDidUpdatePositions, which asks the grid of loaded
 * sites for nearby ones and rebuilds the customer half. locationsInRange merges both halves, and
 * the badge counts them. Lifecycle calls set m_active and m_monitoring, and ensureSources creates
 * the platform sources only when ranging or positioning is about to start.
 */
#include "app/shell/locations/BeaconManager.h"

#include "app/backend/InterfaceManager.h"
#include "app/backend/LoginManager.h"
#include "app/foundation/account/UserSession.h"
#include "app/foundation/entities/Beacon.h"
#include "app/foundation/entities/CustomerLocation.h"
#include "app/foundation/settings/SettingsManager.h"
#include "app/shell/library/ShelfViewController.h"
#include "platform/core/NotificationCenter.h"
#include "platform/log/Log.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TabBarItem.h"

#include <algorithm>

namespace {

// Nearest first; a place without an estimate (negative) after every place with one.
bool nearer(double a, double b) {
    // Example: with a at -1 and b at 3.2 the signs differ, so the result is b < 0, which is false,
    // and -1 sorts after 3.2; two negatives compare by value.
    if ((a < 0) != (b < 0)) {
        return b < 0;
    }
    return a < b;
}

bool sameBeacon(const device::RangedBeacon& a, const device::RangedBeacon& b) {
    // Accuracy is left out, because it changes between passes and must not make one beacon look
    // like two.
    return a.proximityUuid == b.proximityUuid && a.major == b.major && a.minor == b.minor;
}

QString describe(const device::RangedBeacon& beacon) {
    return QStringLiteral("<Beacon uuid: %1, major: %2, minor: %3, accuracy: %4>")
        .arg(beacon.uuidString())
        .arg(beacon.major)
        .arg(beacon.minor)
        .arg(beacon.accuracy);
}

Beacon* storedBeaconFor(const device::RangedBeacon& beacon) {
    Beacon* stored = Beacon::bestMatchingBeaconWithUUID(beacon.uuidString(), beacon.major, beacon.minor);
    // A record marked deleted counts as no match, so the beacon stays in m_visible but never
    // becomes a place.
    return stored && !stored->isDeleted() ? stored : nullptr;
}

// A coordinate of the server's text; nothing when it does not read as a number.
std::optional<double> coordinateOf(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

bool autoSelectLocation() {
    return SettingsManager::sharedInstance().boolSettingInGroup(settingkeys::kLocationGroup,
                                                                settingkeys::kAutoSelectLocation);
}

}  // namespace

BeaconManager::BeaconManager(device::LocationSources sources, dispatch::Clock& clock, QObject* parent)
    : QObject(parent), m_sources(std::move(sources)), m_clock(clock), m_self(std::make_shared<BeaconManager*>(this)) {
    // Only injected sources get the delegate here; ensureSources wires the ones it makes later.
    if (m_sources.positions) {
        m_sources.positions->setPositionDelegate(this);
    }
    if (m_sources.beacons) {
        m_sources.beacons->setRangingDelegate(this);
    }
    // The places watched are the logged-in user's: a logout stops the watching and forgets them, and nothing
    // starts it again before the next login.
    core::NotificationCenter::defaultCenter().addObserver(this, UserSession::endNotification(),
                                                          [this](const core::Notification&) {
                                                              // With m_active false, a monitoring switch turned on
                                                              // before the next resume starts nothing.
                                                              m_active = false;
                                                              stopAndForgetPlaces();
                                                              m_regions.clear();
                                                              m_customers.clear();
                                                              // The grid hands back indices into m_customers, so
                                                              // it is emptied together with that vector.
                                                              m_grid.build({});
                                                              scheduleBadgeUpdate();
                                                          });
}

BeaconManager::~BeaconManager() {
    if (m_badgeCall) {
        m_clock.cancel(*m_badgeCall);
    }
    *m_self = nullptr;
    // The delegate is cleared only while it is still this object, so one installed by another
    // owner stays in place.
    if (m_sources.positions && m_sources.positions->positionDelegate() == this) {
        m_sources.positions->setPositionDelegate(nullptr);
    }
    if (m_sources.beacons && m_sources.beacons->rangingDelegate() == this) {
        m_sources.beacons->setRangingDelegate(nullptr);
    }
}

BeaconManager& BeaconManager::sharedManager() {
    // Never destroyed: platform callbacks may still be on their way when the process ends.
    static BeaconManager* shared = new BeaconManager();
    return *shared;
}

bool BeaconManager::ensureSources() {
    if (!m_sources.positions || !m_sources.beacons) {
        // One factory call makes both kinds; a source that is already present is kept, and the
        // matching made one goes unused.
        device::LocationSources made = device::makeLocationSources(QProcessEnvironment::systemEnvironment(), m_clock);
        if (!m_sources.positions) {
            m_sources.positions = made.positions;
            m_sources.positions->setPositionDelegate(this);
        }
        if (!m_sources.beacons) {
            m_sources.beacons = made.beacons;
            m_sources.beacons->setRangingDelegate(this);
        }
    }
    // False when the factory could not supply one of them; callers then start nothing.
    return m_sources.positions && m_sources.beacons;
}

bool BeaconManager::monitoringAllowed() const {
    const QVariant allowed = SettingsManager::sharedInstance().getSettingInGroup(settingkeys::kLocationGroup,
                                                                                 settingkeys::kLocationMonitoring);
    // A settings file without the switch predates it: places were watched then.
    return !allowed.isValid() || allowed.toBool();
}

bool BeaconManager::bluetoothAvailable() const {
    return m_sources.beacons && m_sources.beacons->bluetoothPoweredOn();
}

// ---- Regions ----

void BeaconManager::addAllAvailableBeaconRegions() {
    // Ranging stops first because m_regions is rebuilt, and old regions would otherwise keep
    // reporting.
    stopAllRanging();
    m_regions.clear();
    std::vector<QUuid> seen;
    for (Beacon* beacon : store::records::findAll<Beacon>()) {
        const std::optional<QUuid> uuid = device::proximityUuidFromText(beacon->uuid());
        if (!uuid) {
            LOG_WARN(QStringLiteral("Beacon %1 has no valid UUID; it is not watched").arg(beacon->description()));
            continue;
        }
        // Ranging a UUID's region hears every beacon of it; a second region of the same UUID would hear them twice.
        if (std::find(seen.begin(), seen.end(), *uuid) != seen.end()) {
            continue;
        }
        seen.push_back(*uuid);
        // The region is named by its UUID alone, in upper case and without braces.
        const QString identifier = uuid->toString(QUuid::WithoutBraces).toUpper();
        addBeaconRegion(device::BeaconRegion{*uuid, std::nullopt, std::nullopt, identifier});
    }
}

void BeaconManager::addBeaconRegion(const device::BeaconRegion& region) {
    // Recorded even while stopped, so startRegions ranges it at the next resume.
    m_regions.push_back(region);
    if (!m_monitoring) {
        return;
    }
    if (!ensureSources()) {
        return;
    }
    if (m_sources.beacons->bluetoothPoweredOn()) {
        m_sources.beacons->startRanging(region);
        LOG_INFO(QStringLiteral("started ranging beacons in region: %1").arg(region.identifier));
    } else {
        LOG_WARN(QStringLiteral("Bluetooth not available. Bluetooth LE is needed to detect beacons"));
    }
}

void BeaconManager::startRegions() {
    if (m_regions.empty() || !ensureSources()) {
        return;
    }
    // With Bluetooth off nothing starts; bluetoothStateChanged with power on calls
    // resumeMonitoringLocation while monitoring is set, which comes back here.
    if (!m_sources.beacons->bluetoothPoweredOn()) {
        LOG_WARN(QStringLiteral("Bluetooth not available. Bluetooth LE is needed to detect beacons"));
        return;
    }
    for (const device::BeaconRegion& region : m_regions) {
        m_sources.beacons->startRanging(region);
        LOG_INFO(QStringLiteral("started ranging beacons in region: %1").arg(region.identifier));
    }
}

void BeaconManager::stopAllRanging() {
    if (!m_sources.beacons) {
        return;
    }
    for (const device::BeaconRegion& region : m_sources.beacons->rangedRegions()) {
        m_sources.beacons->stopRanging(region);
    }
}

void BeaconManager::resumeMonitoringLocation() {
    // Logged out: m_active stays as it was and nothing starts.
    if (UserSession::isLoggedOut()) {
        return;
    }
    m_active = true;
    if (!monitoringAllowed()) {
        // The teardown runs only when something is running or held, so repeated resumes with the
        // switch off do not reschedule the badge.
        if (m_monitoring || !m_visible.empty() || !m_customersInRange.empty()) {
            stopAndForgetPlaces();
            scheduleBadgeUpdate();
        }
        return;
    }
    m_monitoring = true;
    startRegions();
    // Position updates start only when sites are loaded; otherwise startLocatingCustomers starts
    // them once sites are loaded.
    if (!m_customers.empty() && ensureSources()) {
        m_sources.positions->startUpdatingLocation();
    }
}

void BeaconManager::stopMonitoringLocation() {
    m_active = false;
    stopSources();
}

void BeaconManager::stopSources() {
    // From now on addBeaconRegion only records regions.
    m_monitoring = false;
    stopAllRanging();
    if (m_sources.positions) {
        m_sources.positions->stopUpdatingLocation();
    }
}

void BeaconManager::stopAndForgetPlaces() {
    // The regions and loaded sites stay, so a later resume can restart them; only the places in
    // range are dropped.
    stopSources();
    m_visible.clear();
    m_visibleMatching.clear();
    m_beaconLocations.clear();
    m_customersInRange.clear();
    m_customerLocations.clear();
}

void BeaconManager::monitoringSettingChanged() {
    if (!monitoringAllowed()) {
        stopAndForgetPlaces();
        // The user just said no: the count goes now, not after the usual coalescing delay.
        if (m_badgeCall) {
            m_clock.cancel(*m_badgeCall);
            m_badgeCall.reset();
        }
        updateLocationBadge();
        return;
    }
    // Turned on in the background or before a login: the next become-active, or the lists a login imports, start it.
    if (m_active && LoginManager::isLoggedIn()) {
        resumeMonitoringLocation();
    }
}

// ---- Beacons ----

void BeaconManager::didRangeBeacons(const std::vector<device::RangedBeacon>& beacons,
                                    const device::BeaconRegion& region) {
    // Runs first, so no pointer from a context that has gone is compared or passed on.
    forgetRecordsOfAGoneContext();
    for (const device::RangedBeacon& ranged : beacons) {
        auto known = std::find_if(m_visible.begin(), m_visible.end(),
                                  [&](const Visible& visible) { return sameBeacon(visible.beacon, ranged); });
        Beacon* stored = nullptr;
        // On first hearing, the record is looked up once and cached in Visible; later passes reuse
        // it.
        if (known == m_visible.end()) {
            LOG_INFO(QStringLiteral("did enter beacon: %1").arg(describe(ranged)));
            stored = storedBeaconFor(ranged);
            noteContextOf(stored);
            // Entry is counted per stored beacon: a second physical beacon matching the same
            // record fetches nothing again.
            if (stored && !m_visibleMatching.contains(stored)) {
                m_visibleMatching.insert(stored);
                beaconEntered(stored);
                scheduleBadgeUpdate();
            }
            m_visible.push_back(Visible{ranged, stored});
        } else {
            // The pass's reading replaces the last one: the distance shown is today's.
            known->beacon = ranged;
            stored = known->stored;
        }
        // Fires on every pass for each heard beacon that has a record, whether new or already
        // known.
        if (stored && delegate()) {
            delegate()->didRangeBeacon(stored);
        }
    }

    // Only beacons of this region can be missing from its pass; the others were heard by their own region.
    std::vector<Visible> kept;
    std::vector<Beacon*> left;
    for (const Visible& visible : m_visible) {
        const bool heard = std::any_of(beacons.begin(), beacons.end(), [&](const device::RangedBeacon& ranged) {
            return sameBeacon(ranged, visible.beacon);
        });
        // Example: a beacon of UUID B that is missing from a pass of region A is kept; only a
        // beacon of region A that is absent from A's pass leaves.
        if (heard || !region.contains(visible.beacon)) {
            kept.push_back(visible);
            continue;
        }
        LOG_INFO(QStringLiteral("did exit beacon: %1").arg(describe(visible.beacon)));
        if (visible.stored) {
            left.push_back(visible.stored);
        }
    }
    for (Beacon* stored : left) {
        // Two beacons may stand for one stored beacon: it leaves with the last of them.
        const bool stillHeard =
            std::any_of(kept.begin(), kept.end(), [&](const Visible& visible) { return visible.stored == stored; });
        if (stillHeard || !m_visibleMatching.contains(stored)) {
            continue;
        }
        m_visibleMatching.erase(stored);
        if (delegate()) {
            delegate()->didExitBeacon(stored);
        }
        scheduleBadgeUpdate();
    }
    // stable_sort keeps the previous order between equal accuracies, so rows at the same distance
    // do not swap between passes.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Visible& a, const Visible& b) { return nearer(a.beacon.accuracy, b.beacon.accuracy); });
    m_visible = std::move(kept);
    rebuildBeaconLocations();
}

void BeaconManager::rebuildBeaconLocations() {
    m_beaconLocations.clear();
    std::set<Beacon*> listed;
    for (const Visible& visible : m_visible) {
        // A failed insert means the same record was already listed from a nearer reading, because
        // m_visible is sorted and the first entry wins.
        if (!visible.stored || visible.stored->isDeleted() || !listed.insert(visible.stored).second) {
            continue;
        }
        Location location = Location::initWithBeacon(visible.stored);
        location.setDistance(visible.beacon.accuracy);
        m_beaconLocations.push_back(location);
    }
}

void BeaconManager::beaconEntered(Beacon* stored) {
    // If the manager is gone when the fetch ends, neither callback touches it.
    QPointer<BeaconManager> self(this);
    InterfaceManager::sharedInstance().getFilesForBeacon(
        stored,
        [self, stored] {
            if (!self) {
                return;
            }
            LOG_INFO(QStringLiteral("got files for beacon"));
            // The setting is read when the fetch ends, not when the beacon entered.
            if (autoSelectLocation()) {
                self->showLocationShelfViewController();
            }
            if (self->delegate()) {
                self->delegate()->didEnterBeacon(stored);
            }
        },
        [self, stored](const Error& error) {
            LOG_ERROR(error.logText());
            // The shelf shows what the store holds for the beacon so far.
            if (self && self->delegate()) {
                self->delegate()->didEnterBeacon(stored);
            }
        });
}

std::vector<device::RangedBeacon> BeaconManager::visibleBeacons() const {
    std::vector<device::RangedBeacon> beacons;
    beacons.reserve(m_visible.size());
    for (const Visible& visible : m_visible) {
        beacons.push_back(visible.beacon);
    }
    return beacons;
}

void BeaconManager::rangingDidFail(const device::BeaconRegion&, const Error& error) {
    LOG_ERROR(error.logText());
}

void BeaconManager::bluetoothStateChanged(bool poweredOn) {
    if (poweredOn) {
        if (m_monitoring) {
            resumeMonitoringLocation();
        }
        return;
    }
    // Nothing can be heard any more: every beacon in sight leaves, as it would in an empty pass of its region.
    const std::vector<device::BeaconRegion> regions = m_regions;
    for (const device::BeaconRegion& region : regions) {
        didRangeBeacons({}, region);
    }
}

// ---- Customers ----

void BeaconManager::startLocatingCustomers() {
    forgetRecordsOfAGoneContext();
    // The sites are replaced as a whole; m_customersInRange keeps its records until the next
    // position update removes those no longer within.
    m_customers.clear();
    std::vector<device::GeoGrid::Point> points;
    for (CustomerLocation* customer : store::records::findAll<CustomerLocation>()) {
        const std::optional<double> latitude = coordinateOf(customer->latitude());
        const std::optional<double> longitude = coordinateOf(customer->longitude());
        // A site without a readable place on earth would otherwise sit at 0,0, far from every salesperson.
        if (!latitude || !longitude || !device::isValidCoordinate(*latitude, *longitude)) {
            LOG_WARN(QStringLiteral("Customer %1 has no valid coordinates; it is not located").arg(customer->name()));
            continue;
        }
        noteContextOf(customer);
        m_customers.push_back(Customer{customer, *latitude, *longitude});
        // Points are pushed in step with m_customers, so grid index i is m_customers[i].
        points.push_back({*latitude, *longitude});
    }
    m_grid.build(points);
    // Started here only if monitoring already runs and updates are not yet on; otherwise
    // resumeMonitoringLocation starts them.
    if (m_monitoring && !m_customers.empty() && ensureSources() && !m_sources.positions->isUpdatingLocation()) {
        m_sources.positions->startUpdatingLocation();
    }
}

void BeaconManager::positionSourceDidUpdatePositions(const std::vector<device::GeoPosition>& positions) {
    forgetRecordsOfAGoneContext();
    if (positions.empty()) {
        return;
    }
    // The list and the measured count are reset before the check for no sites, so an empty site
    // list leaves an empty list and a count of 0.
    m_customerLocations.clear();
    m_lastMeasured = 0;
    if (m_customers.empty()) {
        return;
    }
    // Only the last position of the batch is used.
    const device::GeoPosition& current = positions.back();
    std::set<CustomerLocation*> within;
    m_lastMeasured = m_grid.near(current.latitude, current.longitude, m_radius, [&](std::size_t index) {
        const Customer& customer = m_customers[index];
        if (customer.record->isDeleted()) {
            return;
        }
        const double distance =
            device::distanceInMetres(customer.latitude, customer.longitude, current.latitude, current.longitude);
        // The grid only narrows the search; the exact distance decides. Example: a site 60 m away
        // with the default radius of 50 is measured but skipped.
        if (distance > m_radius) {
            return;
        }
        within.insert(customer.record);
        if (!m_customersInRange.contains(customer.record)) {
            LOG_INFO(QStringLiteral("In range of customer: %1").arg(customer.record->name()));
            m_customersInRange.insert(customer.record);
            customerEntered(customer.record);
            scheduleBadgeUpdate();
        }
        Location location = Location::initWithCustomer(customer.record);
        location.setDistance(distance);
        m_customerLocations.push_back(location);
    });
    // Sites in range that the grid did not hand over lie beyond the radius as surely as those measured beyond it.
    for (auto it = m_customersInRange.begin(); it != m_customersInRange.end();) {
        if (within.contains(*it)) {
            ++it;
            continue;
        }
        // An exit tells no delegate; it only changes the badge.
        it = m_customersInRange.erase(it);
        scheduleBadgeUpdate();
    }
}

void BeaconManager::customerEntered(CustomerLocation* customer) {
    QPointer<BeaconManager> self(this);
    // One continuation serves both success and failure, so a site whose fetch fails still enters.
    auto done = [self, customer] {
        if (!self) {
            return;
        }
        if (autoSelectLocation()) {
            self->showLocationShelfViewController();
        }
        if (self->delegate()) {
            self->delegate()->didEnterCustomer(customer);
        }
    };
    InterfaceManager::sharedInstance().getFilesForCustomer(
        customer,
        [done] {
            LOG_INFO(QStringLiteral("got files for customer"));
            done();
        },
        [done](const Error& error) {
            LOG_ERROR(error.logText());
            done();
        });
}

void BeaconManager::positionSourceDidFail(const Error& error) {
    LOG_ERROR(error.logText());
}

// ---- The list, the badge and the tab ----

std::vector<Location> BeaconManager::locationsInRange() {
    forgetRecordsOfAGoneContext();
    std::vector<Location> places = m_beaconLocations;
    places.insert(places.end(), m_customerLocations.begin(), m_customerLocations.end());
    // Beacon places are appended first, so stable_sort puts a beacon before a customer at an equal
    // distance.
    std::stable_sort(places.begin(), places.end(),
                     [](const Location& a, const Location& b) { return nearer(a.distance(), b.distance()); });
    return places;
}

void BeaconManager::scheduleBadgeUpdate() {
    // While a call is pending, more requests add nothing; the pending call reads the state when it
    // runs, kBadgeDelay later.
    if (m_badgeCall) {
        return;
    }
    std::weak_ptr<BeaconManager*> self = m_self;
    m_badgeCall = m_clock.callAfter(kBadgeDelay, [self] {
        const std::shared_ptr<BeaconManager*> alive = self.lock();
        if (!alive || !*alive) {
            return;
        }
        (*alive)->m_badgeCall.reset();
        (*alive)->updateLocationBadge();
    });
}

void BeaconManager::setTabBarController(ui::TabBarController* tabBar) {
    m_tabBar = tabBar;
    // A new tab bar makes the cached shelf stale, so locationShelf searches again.
    m_locationShelf = nullptr;
}

ShelfViewController* BeaconManager::locationShelf() {
    // A shelf that was found is cached; a failed search is not cached, so the next call tries
    // again.
    if (m_locationShelf || !m_tabBar) {
        return m_locationShelf;
    }
    for (ui::ViewController* tab : m_tabBar->viewControllers()) {
        auto* split = qobject_cast<ui::SplitViewController*>(tab);
        if (!split || split->viewControllers().isEmpty()) {
            continue;
        }
        // Only the last controller of each split view is searched, as a navigation stack.
        auto* stack = qobject_cast<ui::NavigationController*>(split->viewControllers().last());
        if (!stack) {
            continue;
        }
        for (ui::ViewController* child : stack->viewControllers()) {
            auto* shelf = qobject_cast<ShelfViewController*>(child);
            if (shelf && shelf->shelfType() == ShelfViewController::Locations) {
                m_locationShelf = shelf;
                return shelf;
            }
        }
    }
    return nullptr;
}

void BeaconManager::noteContextOf(const store::ManagedObject* record) {
    if (record) {
        // Only one context is remembered: that of the latest noted record.
        m_recordsContext = record->managedObjectContext();
        m_holdsRecords = true;
    }
}

void BeaconManager::forgetRecordsOfAGoneContext() {
    // The QPointer turns null once the context is destroyed; records are dropped only when that
    // has happened while records are held.
    if (!m_holdsRecords || m_recordsContext) {
        return;
    }
    // m_regions stays, because it holds UUIDs, not records.
    m_holdsRecords = false;
    m_visible.clear();
    m_visibleMatching.clear();
    m_beaconLocations.clear();
    m_customers.clear();
    m_grid.build({});
    m_customersInRange.clear();
    m_customerLocations.clear();
}

void BeaconManager::updateLocationBadge() {
    ShelfViewController* shelf = locationShelf();
    // The shelf sits in a navigation stack inside the split view that forms the tab, so two parent
    // steps reach the tab.
    ui::ViewController* tab =
        shelf && shelf->parentViewController() ? shelf->parentViewController()->parentViewController() : nullptr;
    if (!tab) {
        return;
    }
    // Counting goes through locationsInRange, which may first drop records of a context that has
    // gone.
    const std::size_t count = locationsInRange().size();
    // No place in range: the badge goes rather than keep a count of places already left.
    tab->tabBarItem()->setBadgeValue(count > 0 ? QString::number(count) : QString());
}

void BeaconManager::showLocationShelfViewController() {
    ShelfViewController* shelf = locationShelf();
    if (!shelf || !shelf->parentViewController() || !shelf->parentViewController()->parentViewController() ||
        !m_tabBar) {
        return;
    }
    // Selects the same grandparent that updateLocationBadge badges.
    m_tabBar->setSelectedViewController(shelf->parentViewController()->parentViewController());
}

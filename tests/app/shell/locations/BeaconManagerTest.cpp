// Place monitoring against the emulator over loopback: the scripted location source walks the device past customer
// sites and beacons on a manual clock, and the test counts what the manager asks the server, what it tells its
// delegate, the places it lists and the locations tab's badge and selection.
#include "app/foundation/entities/Beacon.h"
#include "app/foundation/entities/CustomerLocation.h"
#include "app/foundation/entities/Locale.h"
#include "app/shell/library/ShelfViewController.h"
#include "app/shell/locations/BeaconManager.h"
#include "app/shell/start/CustomTabBarController.h"
#include "app/shell/start/TabBarItems.h"
#include "emulator/generate/ContentGenerator.h"
#include "platform/device/LocationSource.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/ui/TabBarItem.h"
#include "tests/app/backend/BackendTestWorld.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

namespace backendtest {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Beacon 301 is stored with this UUID in lower case, while sightings are built from this
// upper-case text; the Hall A tests expect 301 to be matched, so they depend on letter case not
// mattering.
constexpr const char* kHallAUuid = "F7826DA6-4FA2-4E98-8024-BC5B71E0893E";
// Shared by beacons 302 and 304, so both fall under one monitored region, and it is the UUID whose
// unstored minors fall back to Hall B.
constexpr const char* kHallBUuid = "E2C56DB5-DFFB-48D2-B060-D0F5A71096E0";
// The same texts as customer 401's stored lat and lng, so every position built from these
// constants is measured against the mill's site.
constexpr double kMillLatitude = 48.1371;
constexpr double kMillLongitude = 11.5754;

// What the location shelf would hear.
class RecordingDelegate final : public QObject, public BeaconManagerDelegate {
public:
    // A beacon without a cmsID is recorded as -1, so such an entry still shows up in the vector
    // instead of being dropped.
    void didEnterBeacon(Beacon* beacon) override { enteredBeacons.push_back(beacon->cmsID().value_or(-1)); }
    void didExitBeacon(Beacon* beacon) override { exitedBeacons.push_back(beacon->cmsID().value_or(-1)); }
    // Only counts calls; the walk test needs at least one ranging report but not which beacon it
    // was.
    void didRangeBeacon(Beacon*) override { ++ranged; }
    void didEnterCustomer(CustomerLocation* customer) override {
        enteredCustomers.push_back(customer->cmsID().value_or(-1));
    }
    std::vector<qint64> enteredBeacons;
    std::vector<qint64> exitedBeacons;
    std::vector<qint64> enteredCustomers;
    int ranged = 0;
};

// Dereferences the optional UUID without a check, so only valid UUID text may be passed. Accuracy
// is the distance estimate that the place list reports; a later test passes -1 for a sighting
// without one.
device::RangedBeacon sighting(const char* uuid, quint16 major, quint16 minor, double accuracy) {
    device::RangedBeacon beacon;
    beacon.proximityUuid = *device::proximityUuidFromText(QString::fromLatin1(uuid));
    beacon.major = major;
    beacon.minor = minor;
    beacon.accuracy = accuracy;
    return beacon;
}

// A region with neither major nor minor set, named by the UUID text, which matches the identifiers
// the manager gives its own regions, so a hand-made ranging pass can stand in for one of them.
device::BeaconRegion regionOf(const char* uuid) {
    return device::BeaconRegion{*device::proximityUuidFromText(QString::fromLatin1(uuid)), std::nullopt, std::nullopt,
                                QString::fromLatin1(uuid)};
}

// A position due south of the mill whose distance to it, as the app measures it, is `metres` or the nearest
// representable distance below it: "at 50.0 m" must not depend on how the latitude rounds.
device::GeoPosition southOfTheMill(double metres) {
    // First guess from arc length: the metres divided by the earth's radius gives radians,
    // converted to degrees and subtracted, so the position lies south of the mill.
    double latitude = kMillLatitude - metres / device::kEarthRadiusMetres * 180.0 / M_PI;
    auto distance = [&] { return device::distanceInMetres(kMillLatitude, kMillLongitude, latitude, kMillLongitude); };
    // The guess may land a little beyond the radius once rounded, so step north one representable
    // latitude at a time until the measured distance is no more than `metres`.
    while (distance() > metres) {
        latitude = std::nextafter(latitude, 90.0);
    }
    // Then step south while the next latitude still measures within `metres`. The loop stops at
    // the last latitude inside the radius, whose southern neighbour is already beyond it. This
    // relies on the distance growing as the latitude falls.
    while (true) {
        const double further = std::nextafter(latitude, -90.0);
        if (device::distanceInMetres(kMillLatitude, kMillLongitude, further, kMillLongitude) > metres) {
            break;
        }
        latitude = further;
    }
    return device::GeoPosition{latitude, kMillLongitude, 5, {}};
}

class BeaconManagerTest : public BackendTestWorld {
protected:
    // The content file must be written before the emulator reset so that it serves these places.
    // The lists must be imported before the manager is built so that it finds beacons and
    // customers in the store.
    void SetUp() override {
        BackendTestWorld::SetUp();
        // An ASSERT in the base SetUp only leaves that function, so a fatal failure there has to
        // stop this one too.
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(testsupport::writeFile(m_dir.filePath(QStringLiteral("content/content.json")), places().dump(2)));
        control("POST", "/_control/reset");
        ASSERT_FALSE(logIn(QString::fromUtf8(kUserName), QString::fromUtf8(kPassword)).has_value());
        importLists();
        // importLists reports failure through ASSERTs that return only from it; this check keeps a
        // failed import from going on to build a manager.
        if (HasFatalFailure()) {
            return;
        }
        // Emptied after login and import, so requestsOf and loggedRequests see only what the
        // manager asks for.
        clearRequestLog();
        m_source = std::make_shared<device::LocationSource>(m_clock);
        // One scripted source fills both slots of LocationSources, so positions, sightings and
        // Bluetooth state all come from it.
        m_manager = std::make_unique<BeaconManager>(device::LocationSources{m_source, m_source}, m_clock);
        m_manager->setDelegate(&m_delegate);
        m_items = std::make_unique<TabBarItems>();
        // makeWithItems hands back a raw pointer, which the unique_ptr takes over; the items it
        // was built from are kept alive in m_items.
        m_tabs.reset(CustomTabBarController::makeWithItems(*m_items));
        m_manager->setTabBarController(m_tabs.get());
        // Off by default, so a test sees the selected tab change only if it turns the setting on.
        setAutoSelect(false);
    }

    // The manager is destroyed first, while the tab controller, items and source it points to
    // still exist; only then does the base class tear down the world.
    void TearDown() override {
        m_manager.reset();
        m_tabs.reset();
        m_items.reset();
        m_source.reset();
        BackendTestWorld::TearDown();
    }

    // The content the emulator serves: the test world's with the places below.
    virtual json places() const {
        json state = content();
        // Hall A (301) has an empty major, yet the tests sight it with major 0 and expect 301.
        // Beacon 303's UUID cannot be parsed and must give no region. Beacon 304 shares Hall B's
        // UUID, so the two valid UUIDs give exactly two regions.
        state["beacons"] = {{{"id", "301"},
                             {"uuid", "f7826da6-4fa2-4e98-8024-bc5b71e0893e"},
                             {"major", ""},
                             {"minor", "7"},
                             {"name", "Hall A"},
                             {"_documents", {"101"}}},
                            {{"id", "302"},
                             {"uuid", kHallBUuid},
                             {"major", "3"},
                             {"minor", "4"},
                             {"name", "Hall B"},
                             {"_documents", json::array()}},
                            {{"id", "303"},
                             {"uuid", "not a uuid"},
                             {"major", "1"},
                             {"minor", "1"},
                             {"name", "Broken"},
                             {"_documents", json::array()}},
                            {{"id", "304"},
                             {"uuid", kHallBUuid},
                             {"major", "9"},
                             {"minor", "9"},
                             {"name", "Hall B, back door"},
                             {"_documents", json::array()}}};
        // Every customer lists document 101, so entering any of them leads to a fetch of its
        // files.
        auto customer = [](const char* id, const char* name, const std::string& lat, const std::string& lng) {
            return json{{"id", id}, {"lat", lat}, {"lng", lng}, {"name", name}, {"_documents", {"101"}}};
        };
        // Only 401 and 402 have usable coordinates. 403 has a word for latitude, 404 a latitude
        // beyond 90 and 405 empty texts, and the test below expects all three to be left out.
        state["customers"] = {customer("401", "Mill GmbH", "48.1371", "11.5754"),
                              customer("402", "Harbour AG", "53.5511", "9.9937"),
                              customer("403", "Nowhere KG", "north", "11.5754"),
                              customer("404", "Pole Ltd", "91.5", "11.5754"), customer("405", "Empty AG", "", "")};
        return state;
    }

    // Runs the three list requests one after another, each awaited before the next, and fails on
    // the first error. It then makes locale 1 current; ASSERT_NE fails the setup if the content
    // has no such locale.
    void importLists() {
        InterfaceManager& client = InterfaceManager::sharedInstance();
        // The loop variable is a pointer to a member function; all three requests take the same
        // pair of completion and error callbacks.
        for (auto request :
             {&InterfaceManager::getAllLocalesWithCompletionBlock, &InterfaceManager::getBeaconListWithCompletionBlock,
              &InterfaceManager::getCustomerListWithCompletionBlock}) {
            bool done = false;
            bool failed = false;
            (client.*request)([&] { done = true; },
                              [&](const Error&) {
                                  failed = true;
                                  done = true;
                              });
            // Waits until either callback has set done; ASSERT_TRUE fails if spinUntil gives up
            // first.
            ASSERT_TRUE(testsupport::spinUntil([&] { return done; }));
            ASSERT_FALSE(failed);
        }
        Locale* locale = store::records::findFirstByAttribute<Locale>(QStringLiteral("cmsID"), qint64(1));
        ASSERT_NE(locale, nullptr);
        LocaleManager::setCurrentLocale(locale);
    }

    // The manager reads this setting when it enters a place; with it on, the locations tab is
    // selected.
    void setAutoSelect(bool on) {
        SettingsManager::sharedInstance().writeSettingInGroup(settingkeys::kLocationGroup,
                                                              settingkeys::kAutoSelectLocation, on);
    }

    // Requests of `path` the emulator has seen.
    int requestsOf(const std::string& path) {
        const std::vector<std::string> log = loggedRequests();
        return int(std::count(log.begin(), log.end(), "GET " + path));
    }

    // Waits until the requests in flight have answered and the delegate heard them.
    void settle(const std::function<bool()>& done) {
        ASSERT_TRUE(testsupport::spinUntil(done));
        testsupport::drainMainQueue();
    }

    // Regions, customers and then the sources, in that order; advance(0ms) runs whatever the
    // manager scheduled for now on the manual clock. loadedCustomers is read right after this, so
    // the loading is finished by then.
    void startMonitoring() {
        m_manager->addAllAvailableBeaconRegions();
        m_manager->startLocatingCustomers();
        m_manager->resumeMonitoringLocation();
        m_clock.advance(0ms);
    }

    // Found by screen name rather than index, so the tab order does not matter; an empty badge
    // value means no badge is shown.
    ui::ViewController* locationsTab() const {
        return m_tabs->tabWithScreen(QStringLiteral("LocationTableViewController"));
    }
    QString badge() const { return locationsTab()->tabBarItem()->badgeValue(); }

    // The manual clock is the only time the manager sees: timers such as the badge delay fire only
    // when a test advances it.
    dispatch::ManualClock m_clock;
    std::shared_ptr<device::LocationSource> m_source;
    std::unique_ptr<BeaconManager> m_manager;
    RecordingDelegate m_delegate;
    std::unique_ptr<TabBarItems> m_items;
    std::unique_ptr<CustomTabBarController> m_tabs;
};

TEST_F(BeaconManagerTest, ACustomerAtTheRadiusEntersAndOneJustBeyondDoesNot) {
    // The radius is inclusive: a position measured at 50.0 m enters the mill and fetches its files
    // once, while 50.01 m leaves nothing in range and asks for nothing.
    struct Case {
        double metres;
        int requests;
    };
    for (const Case& c : {Case{50.0, 1}, Case{50.01, 0}}) {
        SCOPED_TRACE(c.metres);
        clearRequestLog();
        // Each case gets a new manager, so an entry from the previous case cannot suppress or
        // cause one in this one.
        m_manager = std::make_unique<BeaconManager>(device::LocationSources{m_source, m_source}, m_clock);
        m_manager->setDelegate(&m_delegate);
        m_delegate.enteredCustomers.clear();
        startMonitoring();
        const device::GeoPosition position = southOfTheMill(c.metres);
        // Both bounds together pin the measured distance to the window (metres - 1e-6, metres], so
        // the case really sits at the radius or just outside it.
        ASSERT_LE(device::distanceInMetres(kMillLatitude, kMillLongitude, position.latitude, position.longitude),
                  c.metres);
        ASSERT_GT(device::distanceInMetres(kMillLatitude, kMillLongitude, position.latitude, position.longitude),
                  c.metres - 1e-6);
        m_source->setPosition(position);
        if (c.requests > 0) {
            settle([&] { return !m_delegate.enteredCustomers.empty(); });
            EXPECT_EQ(m_delegate.enteredCustomers, std::vector<qint64>{401});
            ASSERT_EQ(m_manager->locationsInRange().size(), 1u);
            EXPECT_EQ(m_manager->locationsInRange()[0].name(), QStringLiteral("Mill GmbH"));
            // The listed distance is the measured one, so the 50.0 case reports 50 m to within
            // 1e-6.
            EXPECT_NEAR(m_manager->locationsInRange()[0].distance(), c.metres, 1e-6);
        } else {
            testsupport::drainMainQueue();
            EXPECT_TRUE(m_manager->locationsInRange().empty());
        }
        EXPECT_EQ(requestsOf("/api2/customer/files/401"), c.requests);
    }
}

TEST_F(BeaconManagerTest, LeavingAndComingBackFetchesAgain) {
    startMonitoring();
    // 10 m and 20 m are both inside the mill's 50 m, and 400 m is well beyond it.
    const device::GeoPosition near = southOfTheMill(10);
    const device::GeoPosition far = southOfTheMill(400);
    m_source->setPosition(near);
    settle([&] { return m_delegate.enteredCustomers.size() == 1; });
    // Still there: entered once.
    m_source->setPosition(southOfTheMill(20));
    m_source->setPosition(far);
    // Read without waiting, so leaving takes effect inside the setPosition call.
    EXPECT_TRUE(m_manager->locationsInRange().empty());
    m_source->setPosition(near);
    settle([&] { return m_delegate.enteredCustomers.size() == 2; });
    // Each new entry fetches the documents again; a second entry means two requests.
    EXPECT_EQ(requestsOf("/api2/customer/files/401"), 2);
}

TEST_F(BeaconManagerTest, CustomersWithoutAPlaceOnEarthAreLeftOut) {
    startMonitoring();
    // The mill and the harbour; not "north", 91.5 or empty texts, which must not become 0,0 either.
    EXPECT_EQ(m_manager->loadedCustomers(), 2u);
    // At 0,0 a customer whose bad texts had become zero would be in range and cause a fetch; the
    // empty list and the empty request log show neither happened.
    m_source->setPosition({0.0, 0.0, 5, {}});
    testsupport::drainMainQueue();
    EXPECT_TRUE(m_manager->locationsInRange().empty());
    EXPECT_TRUE(loggedRequests().empty());
}

TEST_F(BeaconManagerTest, TwoSightingsOfOneStoredBeaconFetchOnceAndGiveOnePlace) {
    startMonitoring();
    // Minor 5 is stored nowhere: it falls back to Hall B by UUID and major.
    m_source->setVisibleBeacons({sighting(kHallBUuid, 3, 4, 2.0), sighting(kHallBUuid, 3, 5, 1.0)});
    settle([&] { return !m_delegate.enteredBeacons.empty(); });
    EXPECT_EQ(m_delegate.enteredBeacons, std::vector<qint64>{302});
    EXPECT_EQ(requestsOf("/api2/beacon/files/302"), 1);
    const std::vector<Location> places = m_manager->locationsInRange();
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(places[0].name(), QStringLiteral("Hall B"));
    // The nearer of the two sightings gives the distance.
    EXPECT_DOUBLE_EQ(places[0].distance(), 1.0);
    // The raw sightings are still kept apart: two are visible though they give one place.
    EXPECT_EQ(m_manager->visibleBeacons().size(), 2u);

    // One of them leaves: the beacon is still in sight through the other.
    m_source->setVisibleBeacons({sighting(kHallBUuid, 3, 4, 2.5)});
    EXPECT_TRUE(m_delegate.exitedBeacons.empty());
    m_source->setVisibleBeacons({});
    // The exit comes inside the setVisibleBeacons call as soon as no sighting of 302 is left.
    EXPECT_EQ(m_delegate.exitedBeacons, std::vector<qint64>{302});
    EXPECT_TRUE(m_manager->locationsInRange().empty());
}

TEST_F(BeaconManagerTest, ABeaconMissingFromAnotherRegionsPassIsNotGone) {
    startMonitoring();
    m_source->setVisibleBeacons({sighting(kHallAUuid, 0, 7, 3.0), sighting(kHallBUuid, 3, 4, 1.0)});
    settle([&] { return m_delegate.enteredBeacons.size() == 2; });
    // Hall B's region passes without Hall A: Hall A stays.
    m_manager->didRangeBeacons({sighting(kHallBUuid, 3, 4, 1.0)}, regionOf(kHallBUuid));
    EXPECT_TRUE(m_delegate.exitedBeacons.empty());
    EXPECT_EQ(m_manager->locationsInRange().size(), 2u);
    // Hall A's own region passes without it: now it is gone.
    m_manager->didRangeBeacons({}, regionOf(kHallAUuid));
    EXPECT_EQ(m_delegate.exitedBeacons, std::vector<qint64>{301});
    ASSERT_EQ(m_manager->locationsInRange().size(), 1u);
    EXPECT_EQ(m_manager->locationsInRange()[0].name(), QStringLiteral("Hall B"));
    // Both counts stay at one: a pass that removes nothing fetches nothing again.
    EXPECT_EQ(requestsOf("/api2/beacon/files/301"), 1);
    EXPECT_EQ(requestsOf("/api2/beacon/files/302"), 1);
}

TEST_F(BeaconManagerTest, PlacesWithoutADistanceEstimateComeLast) {
    startMonitoring();
    // Hall A has a negative accuracy, meaning no estimate, and Hall B has 30 m, with the mill 12 m
    // away. The expected order is mill (12), Hall B (30), Hall A last, so places are sorted by
    // distance and those without an estimate go after all the others.
    m_source->setVisibleBeacons({sighting(kHallAUuid, 0, 7, -1), sighting(kHallBUuid, 3, 4, 30)});
    m_source->setPosition(southOfTheMill(12));
    settle([&] { return m_delegate.enteredBeacons.size() == 2 && m_delegate.enteredCustomers.size() == 1; });
    std::vector<QString> names;
    for (const Location& place : m_manager->locationsInRange()) {
        names.push_back(place.name());
    }
    EXPECT_EQ(names,
              (std::vector<QString>{QStringLiteral("Mill GmbH"), QStringLiteral("Hall B"), QStringLiteral("Hall A")}));
}

TEST_F(BeaconManagerTest, WithoutAutomaticSelectionTheBadgeCountsAndNoTabSwitches) {
    // Tab 0 is selected before anything is entered, so an unchanged index shows that the manager
    // did not switch tabs.
    m_tabs->setSelectedIndex(0);
    startMonitoring();
    m_source->setVisibleBeacons({sighting(kHallBUuid, 3, 4, 1.0)});
    m_source->setPosition(southOfTheMill(5));
    settle([&] { return m_delegate.enteredBeacons.size() == 1 && m_delegate.enteredCustomers.size() == 1; });
    EXPECT_EQ(m_tabs->selectedIndex(), 0);
    // The badge follows half a second after the entries, once for both.
    EXPECT_EQ(badge(), QString());
    // The badge timer starts at the entries, so the clock is still at their time: 499 ms is just
    // short of the delay and 1 ms more reaches it. One badge of 2 shows that both places are
    // counted in a single update.
    m_clock.advance(499ms);
    EXPECT_EQ(badge(), QString());
    m_clock.advance(1ms);
    EXPECT_EQ(badge(), QStringLiteral("2"));

    m_source->setVisibleBeacons({});
    m_source->setPosition(southOfTheMill(500));
    m_clock.advance(500ms);
    EXPECT_EQ(badge(), QString());
    // With both places gone, the badge empties and no timer is left waiting on the clock.
    EXPECT_EQ(m_clock.pendingCount(), 0u);
}

TEST_F(BeaconManagerTest, WithAutomaticSelectionAnEnteredPlaceBringsTheLocationsTabForward) {
    // With automatic selection on, entering the mill must select the locations tab, though tab 0
    // was selected beforehand.
    setAutoSelect(true);
    m_tabs->setSelectedIndex(0);
    startMonitoring();
    m_source->setPosition(southOfTheMill(5));
    settle([&] { return m_delegate.enteredCustomers.size() == 1; });
    EXPECT_EQ(m_tabs->selectedViewController(), locationsTab());
}

TEST_F(BeaconManagerTest, OneRegionPerValidUuidAndStopAndResumeRestartTheSame) {
    startMonitoring();
    // Four beacons give two regions: 303 has no valid UUID and 304 shares Hall B's, listed in the
    // order the beacons are stored.
    const std::vector<device::BeaconRegion> regions = m_manager->monitoredRegions();
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[0].identifier, QString::fromLatin1(kHallAUuid));
    EXPECT_EQ(regions[1].identifier, QString::fromLatin1(kHallBUuid));
    EXPECT_EQ(m_source->rangedRegions(), regions);
    EXPECT_TRUE(m_source->isUpdatingLocation());

    m_manager->stopMonitoringLocation();
    EXPECT_TRUE(m_source->rangedRegions().empty());
    EXPECT_FALSE(m_source->isUpdatingLocation());
    m_manager->resumeMonitoringLocation();
    EXPECT_EQ(m_source->rangedRegions(), regions);
    // Four starts: two when monitoring began and two more on resume, so stopping drops the regions
    // and resuming ranges the same two again.
    EXPECT_EQ(m_source->rangingStarts(), 4);
    EXPECT_TRUE(m_source->isUpdatingLocation());
}

TEST_F(BeaconManagerTest, WithoutBluetoothRegionsWaitUntilItComesOn) {
    // With Bluetooth off, regions are still collected but nothing is ranged; powering it on starts
    // ranging without another call from the test.
    m_source->setBluetoothPoweredOn(false);
    startMonitoring();
    EXPECT_EQ(m_manager->monitoredRegions().size(), 2u);
    EXPECT_TRUE(m_source->rangedRegions().empty());
    EXPECT_FALSE(m_manager->bluetoothAvailable());
    m_source->setBluetoothPoweredOn(true);
    EXPECT_EQ(m_source->rangedRegions(), m_manager->monitoredRegions());

    // Switched off while a beacon is near: it leaves.
    m_source->setVisibleBeacons({sighting(kHallBUuid, 3, 4, 1.0)});
    settle([&] { return m_delegate.enteredBeacons.size() == 1; });
    // Losing Bluetooth counts as losing every sighting, so 302 is reported as exited and the list
    // empties at once.
    m_source->setBluetoothPoweredOn(false);
    EXPECT_EQ(m_delegate.exitedBeacons, std::vector<qint64>{302});
    EXPECT_TRUE(m_manager->locationsInRange().empty());
}

TEST_F(BeaconManagerTest, TheMonitoringSwitchOffKeepsEverythingStopped) {
    // With the switch off, startMonitoring starts neither ranging nor position updates; it takes
    // the switch on and a resume for ranging to begin.
    SettingsManager::sharedInstance().writeSettingInGroup(settingkeys::kLocationGroup, settingkeys::kLocationMonitoring,
                                                          false);
    startMonitoring();
    EXPECT_FALSE(m_manager->isMonitoring());
    EXPECT_TRUE(m_source->rangedRegions().empty());
    EXPECT_FALSE(m_source->isUpdatingLocation());
    SettingsManager::sharedInstance().writeSettingInGroup(settingkeys::kLocationGroup, settingkeys::kLocationMonitoring,
                                                          true);
    m_manager->resumeMonitoringLocation();
    EXPECT_EQ(m_source->rangedRegions().size(), 2u);
}

TEST_F(BeaconManagerTest, TheMonitoringSwitchTakesEffectAtOnce) {
    // monitoringSettingChanged is what makes the manager act on the new value; writing the setting
    // alone is only picked up at the next resume.
    auto setMonitoring = [&](bool on) {
        SettingsManager::sharedInstance().writeSettingInGroup(settingkeys::kLocationGroup,
                                                              settingkeys::kLocationMonitoring, on);
        m_manager->monitoringSettingChanged();
    };
    startMonitoring();
    m_source->setPosition(southOfTheMill(5));
    m_source->setVisibleBeacons({sighting(kHallBUuid, 3, 4, 1.0)});
    settle([&] { return m_delegate.enteredCustomers.size() == 1 && m_delegate.enteredBeacons.size() == 1; });
    // kBadgeDelay is the same delay the earlier test spelled out as 500 ms.
    m_clock.advance(BeaconManager::kBadgeDelay);
    ASSERT_EQ(badge(), QStringLiteral("2"));

    // Off: the sources stop and the places and the badge go, without waiting for the badge's delay.
    setMonitoring(false);
    EXPECT_FALSE(m_manager->isMonitoring());
    EXPECT_TRUE(m_source->rangedRegions().empty());
    EXPECT_FALSE(m_source->isUpdatingLocation());
    EXPECT_TRUE(m_manager->locationsInRange().empty());
    EXPECT_EQ(badge(), QString());

    // On: they start again, and the places still there come back (each entered anew).
    setMonitoring(true);
    EXPECT_TRUE(m_manager->isMonitoring());
    EXPECT_EQ(m_source->rangedRegions().size(), 2u);
    EXPECT_TRUE(m_source->isUpdatingLocation());
    // Runs what the restart scheduled for now before the position changes.
    m_clock.advance(0ms);
    m_source->setPosition(southOfTheMill(6));
    settle([&] { return m_delegate.enteredCustomers.size() == 2 && m_delegate.enteredBeacons.size() == 2; });
    m_clock.advance(BeaconManager::kBadgeDelay);
    EXPECT_EQ(badge(), QStringLiteral("2"));

    // While the app is not active, turning it on starts nothing: the next become-active does.
    m_manager->stopMonitoringLocation();
    setMonitoring(false);
    setMonitoring(true);
    EXPECT_FALSE(m_manager->isMonitoring());
    EXPECT_TRUE(m_source->rangedRegions().empty());
    EXPECT_FALSE(m_source->isUpdatingLocation());
    m_manager->resumeMonitoringLocation();
    EXPECT_EQ(m_source->rangedRegions().size(), 2u);
    EXPECT_TRUE(m_source->isUpdatingLocation());
}

TEST_F(BeaconManagerTest, ADelegateThatWentIsNotCalled) {
    // A heap delegate that is deleted while the fetch for the mill is still on its way.
    // RecordingDelegate derives from QObject, and the test expects the manager to read it as null
    // afterwards rather than call the deleted object.
    auto* shelf = new RecordingDelegate;
    m_manager->setDelegate(shelf);
    startMonitoring();
    m_source->setPosition(southOfTheMill(5));
    delete shelf;
    settle([&] { return requestsOf("/api2/customer/files/401") == 1; });
    EXPECT_EQ(m_manager->delegate(), nullptr);
}

TEST_F(BeaconManagerTest, APositionUpdateMeasuresOnlyTheSitesNearIt) {
    // A thousand sites on a grid a kilometre apart around the mill.
    store::Context& context = store::records::defaultContext();
    // A 40 by 25 grid: i / 40 gives rows -12 to 12 at 0.009° of latitude, and i % 40 gives columns
    // -20 to 19 at 0.0135° of longitude, about a kilometre each near this latitude. The extra
    // 0.005° keeps every site off the mill's own longitude; the nearest, in row 12, lies about
    // 0.37 km east of it. So only the mill lies within 50 m of a position 5 m south of it.
    for (int i = 0; i < 1000; ++i) {
        auto* site = context.insert<CustomerLocation>();
        site->setCmsID(10'000 + i);
        site->setName(QStringLiteral("Site %1").arg(i));
        site->setLatitude(QString::number(kMillLatitude + 0.009 * (i / 40 - 12), 'f', 6));
        site->setLongitude(QString::number(kMillLongitude + 0.0135 * (i % 40 - 20) + 0.005, 'f', 6));
    }
    ASSERT_FALSE(context.save().has_value());
    startMonitoring();
    // 1000 grid sites plus the two valid customers from the content.
    EXPECT_EQ(m_manager->loadedCustomers(), 1002u);
    m_source->setPosition(southOfTheMill(5));
    settle([&] { return m_delegate.enteredCustomers.size() == 1; });
    // Between 1 and 10 sites measured out of 1002 shows that the update looked only at sites near
    // the position.
    EXPECT_GE(m_manager->lastMeasuredCustomers(), 1u);
    EXPECT_LE(m_manager->lastMeasuredCustomers(), 10u);
}

// The demo's walk, as the content generator writes it beside its places: read whole, and played on the manual clock
// against those places, it comes to the customer's site, hears the beacon there and leaves both again.
class GeneratedWalkTest : public BeaconManagerTest {
protected:
    // Generated once for the whole suite into a temporary folder. SetUpTestSuite cannot fail a
    // test, so the result and error text are kept and checked in each SetUp.
    static void SetUpTestSuite() {
        s_folder = std::make_unique<QTemporaryDir>();
        emulator::GenerateOptions options;
        options.documents = 0;
        options.locales = 1;
        QString error;
        s_generated = s_folder->isValid() && emulator::generateContent(s_folder->path(), options, &error);
        s_error = error.toStdString();
    }
    static void TearDownTestSuite() { s_folder.reset(); }

    void SetUp() override {
        ASSERT_TRUE(s_generated) << s_error;
        QFile file(s_folder->filePath(QStringLiteral("content.json")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Parsed before the base SetUp because that calls places(), which this class overrides to
        // read m_generated.
        m_generated = json::parse(file.readAll().toStdString());
        BeaconManagerTest::SetUp();
    }

    // The test world's content with the generated beacons and customers in place of its own.
    json places() const override {
        json state = content();
        state["beacons"] = m_generated["beacons"];
        state["customers"] = m_generated["customers"];
        return state;
    }

    // Ids are stored as strings in the content; stoll throws if one is not a number.
    static qint64 idOf(const json& place) { return std::stoll(place["id"].get<std::string>()); }

    static inline std::unique_ptr<QTemporaryDir> s_folder;
    static inline bool s_generated = false;
    static inline std::string s_error;
    json m_generated;
};

TEST_F(GeneratedWalkTest, TheDemoWalkPassesACustomerAndABeacon) {
    auto read =
        device::LocationScript::readFile(s_folder->filePath(QString::fromLatin1(emulator::kLocationScriptFile)));
    // readFile returns either the script or an Error; on failure the error's log text is shown.
    ASSERT_TRUE(std::holds_alternative<device::LocationScript>(read)) << std::get<Error>(read).logText().toStdString();
    const device::LocationScript& walk = std::get<device::LocationScript>(read);
    // Zero skipped means every step of the file was read.
    EXPECT_EQ(walk.skipped, 0);
    ASSERT_FALSE(walk.steps.empty());
    const std::chrono::milliseconds end = walk.steps.back().at;

    // Started before monitoring, so the first position comes from the walk's start, where nothing
    // is near.
    m_source->play(walk);
    startMonitoring();
    // Nothing is near where the walk starts.
    EXPECT_TRUE(m_manager->locationsInRange().empty());
    std::size_t most = 0;
    bool bothAtOnce = false;
    bool badgeOfTwo = false;
    // One-second steps from 0 through end + 1 s. For example, a walk ending at 10 s gives 12
    // steps, carrying the clock 2 s past the last step, and each step is longer than the 500 ms
    // badge delay. The flags only ever go from false to true, so they record anything seen at some
    // point along the walk.
    for (std::chrono::milliseconds t{0}; t <= end + 1s; t += 1s) {
        m_clock.advance(1s);
        testsupport::drainMainQueue();
        const std::vector<Location> places = m_manager->locationsInRange();
        most = std::max(most, places.size());
        const bool beacon = std::any_of(places.begin(), places.end(), [](const Location& l) { return l.beacon(); });
        const bool customer = std::any_of(places.begin(), places.end(), [](const Location& l) { return l.customer(); });
        bothAtOnce = bothAtOnce || (beacon && customer);
        badgeOfTwo = badgeOfTwo || badge() == QStringLiteral("2");
    }
    EXPECT_EQ(m_source->pendingSteps(), 0u);
    EXPECT_TRUE(bothAtOnce);
    // At most two places at once: one customer and one beacon.
    EXPECT_EQ(most, 2u);
    EXPECT_TRUE(badgeOfTwo);

    // One customer site entered (its documents fetched once), one beacon heard and gone again.
    const json& customers = m_generated["customers"];
    ASSERT_GE(customers.size(), 3u);
    // The content is expected to contain at least three customers, the third being the one the
    // walk passes.
    const qint64 customer = idOf(customers[2]);
    settle([&] { return m_delegate.enteredCustomers.size() == 1 && m_delegate.enteredBeacons.size() == 1; });
    EXPECT_EQ(m_delegate.enteredCustomers, std::vector<qint64>{customer});
    EXPECT_EQ(requestsOf("/api2/customer/files/" + std::to_string(customer)), 1);
    // The second generated beacon is the one the walk hears; it is entered once, exits once and
    // has its files fetched once.
    const qint64 beacon = idOf(m_generated["beacons"][1]);
    EXPECT_EQ(m_delegate.enteredBeacons, std::vector<qint64>{beacon});
    EXPECT_EQ(m_delegate.exitedBeacons, std::vector<qint64>{beacon});
    EXPECT_GE(m_delegate.ranged, 1);
    EXPECT_EQ(requestsOf("/api2/beacon/files/" + std::to_string(beacon)), 1);

    // Walked away from both: nothing in range and no badge.
    EXPECT_TRUE(m_manager->locationsInRange().empty());
    // The raw sightings are gone too, not just the places built from them.
    EXPECT_TRUE(m_manager->visibleBeacons().empty());
    EXPECT_EQ(badge(), QString());
}

}  // namespace
}  // namespace backendtest

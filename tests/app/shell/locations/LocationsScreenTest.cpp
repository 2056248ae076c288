// The locations tab against the emulator's generated content: the list of places in range fed by the beacon manager
// on the scripted location source, the QR-code scanner on the fixture camera, and the location shelf beside the list,
// all on a manual clock, offscreen with screenshots.
#include "app/backend/InterfaceManager.h"
#include "app/foundation/entities/Beacon.h"
#include "app/foundation/entities/CustomerLocation.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/QRCode.h"
#include "app/foundation/settings/SettingsManager.h"
#include "app/shell/library/ShelfDatabaseFilter.h"
#include "app/shell/library/ShelfViewController.h"
#include "app/shell/locations/BeaconCell.h"
#include "app/shell/locations/BeaconManager.h"
#include "app/shell/locations/LocationTableViewController.h"
#include "app/shell/locations/QRScannerViewController.h"
#include "app/shell/start/CustomNavigationController.h"
#include "app/shell/start/CustomSplitViewController.h"
#include "platform/device/FixtureCamera.h"
#include "platform/device/LocationSource.h"
#include "platform/log/Log.h"
#include "platform/log/RollingFileSink.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/ui/Animation.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/shell/LibraryTestWorld.h"
#include "tests/support/InterfaceTexts.h"
#include "tools/qr-fixtures/QrFixtures.h"

#include <QDesktopServices>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>

namespace backendtest {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace testkit = ui::testkit;

// Hands what the list tells on to the shelf, as the shelf hears it in the app, and notes it.
class ForwardingDelegate final : public QObject, public LocationTableViewControllerDelegate {
public:
    void locationTableViewController(LocationTableViewController* sender, const Location& location) override {
        ++chosen;
        if (shelf) {
            shelf->locationTableViewController(sender, location);
        }
    }
    void locationTableViewController(LocationTableViewController* sender, QRCode* code) override {
        codes.push_back(code ? code->cmsID().value_or(-1) : 0);
        if (shelf) {
            shelf->locationTableViewController(sender, code);
        }
    }
    QPointer<ShelfViewController> shelf;
    std::vector<qint64> codes;
    int chosen = 0;
};

// Notes every address the app would hand to the desktop to open.
class UrlRecorder final : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};

std::set<qint64> shownIDs(ShelfViewController* shelf) {
    std::set<qint64> ids;
    if (store::FetchedResultsController* results = shelf->fetchedResultsController()) {
        for (store::ManagedObject* object : results->fetchedObjects()) {
            File* file = static_cast<FileState*>(object)->file();
            ids.insert(file && file->cmsID() ? *file->cmsID() : -1);
        }
    }
    return ids;
}

int number(const json& value) {
    const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    return text.empty() ? 0 : std::stoi(text);
}

class LocationsScreenTest : public LibraryTestWorld {
protected:
    void SetUp() override {
        LibraryTestWorld::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        InterfaceManager& client = InterfaceManager::sharedInstance();
        for (auto request : {&InterfaceManager::getBeaconListWithCompletionBlock,
                             &InterfaceManager::getCustomerListWithCompletionBlock,
                             &InterfaceManager::getQRCodeListWithCompletionBlock}) {
            bool done = false;
            bool failed = false;
            (client.*request)([&] { done = true; },
                              [&](const Error&) {
                                  failed = true;
                                  done = true;
                              });
            ASSERT_TRUE(testsupport::spinUntil([&] { return done; }));
            ASSERT_FALSE(failed);
        }
        SettingsManager::sharedInstance().writeSettingInGroup(settingkeys::kLocationGroup,
                                                              settingkeys::kAutoSelectLocation, false);
        m_source = std::make_shared<device::LocationSource>(m_clock);
        m_manager = std::make_unique<BeaconManager>(device::LocationSources{m_source, m_source}, m_clock);
        clearRequestLog();
    }

    void TearDown() override {
        m_window.reset();
        m_manager.reset();
        m_source.reset();
        LibraryTestWorld::TearDown();
    }

    // The locations tab as the tab bar builds it on a tablet: the list beside the location shelf, the shelf the
    // list's delegate (here through the recorder) and the manager's.
    void buildTab() {
        m_shelf = ShelfViewController::initWithShelfType(ShelfViewController::Locations, m_clock);
        m_list = new LocationTableViewController(m_clock);
        m_forward.shelf = m_shelf;
        m_list->setDelegate(&m_forward);
        m_list->setPlacesSource([this] { return m_manager->locationsInRange(); });
        m_list->setScannerFactory([this] {
            device::FixtureCamera::Options options;
            options.frameInterval = 100ms;
            auto camera = std::make_unique<device::FixtureCamera>(m_frames, m_clock, options);
            return new QRScannerViewController(std::move(camera), m_clock);
        });
        m_shelf->setLocationTableViewController(m_list);
        m_manager->setDelegate(m_shelf);
        if (ui::Device::isPad()) {
            auto* split = new CustomSplitViewController;
            split->setViewControllers({new ui::NavigationController(m_list), new ui::NavigationController(m_shelf)});
            showWindow(split);
        } else {
            // Phones have no locations tab: the list is shown presented over the app, with its dismiss button.
            auto* root = new ui::ViewController;
            showWindow(root);
            bool presented = false;
            root->present(new CustomNavigationController(m_list), ui::PresentationStyle::FullScreen, false,
                          [&presented] { presented = true; });
            EXPECT_TRUE(testsupport::spinUntil([&] { return presented; }));
        }
        testsupport::drainMainQueue();
    }

    void startMonitoring() {
        m_manager->addAllAvailableBeaconRegions();
        m_manager->startLocatingCustomers();
        m_manager->resumeMonitoringLocation();
        m_clock.advance(0ms);
    }

    device::RangedBeacon sighting(int index, double accuracy) const {
        const json& beacon = m_generated["beacons"][std::size_t(index)];
        device::RangedBeacon ranged;
        ranged.proximityUuid =
            *device::proximityUuidFromText(QString::fromStdString(beacon["uuid"].get<std::string>()));
        ranged.major = quint16(number(beacon["major"]));
        ranged.minor = quint16(number(beacon["minor"]));
        ranged.accuracy = accuracy;
        return ranged;
    }

    QString beaconName(int index) const {
        return QString::fromStdString(m_generated["beacons"][std::size_t(index)]["name"].get<std::string>());
    }

    // The generated QR code with `text`, its id and the documents the server binds to it that the store holds.
    struct StoredCode {
        qint64 id = 0;
        std::set<qint64> documents;
    };
    StoredCode codeWithText(const std::string& text) const {
        StoredCode found;
        for (const json& code : m_generated["qrcodes"]) {
            if (code["url"] == text) {
                found.id = std::stoll(idText(code["id"]));
                for (const json& document : code["_documents"]) {
                    const qint64 id = std::stoll(idText(document));
                    if (store::records::findFirstByAttribute<File>(QStringLiteral("cmsID"), id)) {
                        found.documents.insert(id);
                    }
                }
            }
        }
        return found;
    }

    int requestsOf(const std::string& path) {
        const std::vector<std::string> log = loggedRequests();
        return int(std::count(log.begin(), log.end(), "GET " + path));
    }
    int requestsStartingWith(const std::string& prefix) {
        const std::vector<std::string> log = loggedRequests();
        return int(std::count_if(log.begin(), log.end(),
                                 [&](const std::string& line) { return line.rfind("GET " + prefix, 0) == 0; }));
    }

    QString rowDetail(int row) {
        auto* cell = qobject_cast<BeaconCell*>(m_list->tableView()->cellForRowAt(ui::IndexPath::forRow(row, 0)));
        return cell ? cell->detailLabel()->text() : QStringLiteral("<no row>");
    }
    std::optional<int> selectedRow() {
        const std::optional<ui::IndexPath> selected = m_list->tableView()->indexPathForSelectedRow();
        return selected ? std::optional<int>(selected->item) : std::nullopt;
    }

    // Scans through the list's "Scan" button with the camera showing `text`; waits until the scanner went.
    void scan(const QString& text) {
        m_frames = {qrfixtures::emptyScene(), qrfixtures::cameraScene(text)};
        // A click on the list's "Scan" button, as the user gives it.
        ui::BarButtonItem* scanButton = m_list->scanItem();
        ASSERT_NE(scanButton->hostWidget(), nullptr);
        testkit::tap(scanButton->hostWidget(), scanButton->frame().center());
        ASSERT_TRUE(testsupport::spinUntil([&] { return m_list->scanner() != nullptr; }));
        QRScannerViewController* scanner = m_list->scanner();
        for (int frame = 0; frame < 50 && m_list->scanner(); ++frame) {
            m_clock.advance(100ms);
            testsupport::spinUntil([&] { return !m_list->scanner() || !scanner->decoder().isDecoding(); });
        }
        ASSERT_TRUE(testsupport::spinUntil([&] { return m_list->scanner() == nullptr; }));
    }

    dispatch::ManualClock m_clock;
    std::shared_ptr<device::LocationSource> m_source;
    std::unique_ptr<BeaconManager> m_manager;
    ForwardingDelegate m_forward;
    QList<QImage> m_frames;
    QPointer<ShelfViewController> m_shelf;
    QPointer<LocationTableViewController> m_list;
};

TEST(BeaconCellText, DistancesShowWithTwoDecimalsAndNothingAtOrBelowZero) {
    struct Case {
        double metres;
        const char* shown;
    };
    for (const Case& c : {Case{12.3456, "12.35m"}, Case{0.5, "0.50m"}, Case{50.0, "50.00m"}, Case{0.004, "0.00m"},
                          Case{0.0, ""}, Case{-1.0, ""}, Case{-0.25, ""}}) {
        SCOPED_TRACE(c.metres);
        EXPECT_EQ(BeaconCell::distanceText(c.metres), QString::fromLatin1(c.shown));
    }
}

TEST_F(LocationsScreenTest, RowsShowThePlacesInRangeWithTheirDistances) {
    buildTab();
    startMonitoring();
    // A beacon without a distance estimate, one 2.5 m away, and a customer's site.
    const json& customer = m_generated["customers"][2];
    m_source->setPosition(
        {std::stod(customer["lat"].get<std::string>()), std::stod(customer["lng"].get<std::string>()), 5, {}});
    m_source->setVisibleBeacons({sighting(0, -1.0), sighting(1, 2.5)});
    testsupport::drainMainQueue();
    m_clock.advance(LocationTableViewController::kRefreshInterval);
    ASSERT_EQ(m_list->locations().size(), 3u);
    EXPECT_EQ(m_list->tableView()->numberOfRowsInSection(0), 3);
    // Nearest first; the beacon without an estimate last and without a distance.
    EXPECT_EQ(m_list->locations()[0].name(), QString::fromStdString(customer["name"].get<std::string>()));
    EXPECT_EQ(rowDetail(0), QString());
    EXPECT_EQ(m_list->locations()[1].name(), beaconName(1));
    EXPECT_EQ(rowDetail(1), QStringLiteral("2.50m"));
    EXPECT_EQ(m_list->locations()[2].name(), beaconName(0));
    EXPECT_EQ(rowDetail(2), QString());
}

TEST_F(LocationsScreenTest, ASelectedPlaceStaysSelectedThroughRefreshes) {
    buildTab();
    startMonitoring();
    m_source->setVisibleBeacons({sighting(0, 1.0), sighting(1, 2.0), sighting(2, 3.0)});
    testsupport::drainMainQueue();
    m_clock.advance(LocationTableViewController::kRefreshInterval);
    ASSERT_EQ(m_list->tableView()->numberOfRowsInSection(0), 3);

    // The user picks the second place: the shelf shows its documents.
    testkit::tap(m_list->tableView()->cellForRowAt(ui::IndexPath::forRow(1, 0)));
    ASSERT_EQ(selectedRow(), std::optional<int>(1));
    EXPECT_EQ(m_forward.chosen, 1);
    ASSERT_NE(m_shelf->databaseFilter(), nullptr);
    EXPECT_EQ(m_shelf->databaseFilter()->filterType(), ShelfDatabaseFilter::kBeacon);

    // Distances change, the places stay: the rows are updated where they are, the selection stays.
    const int reloads = m_list->reloads();
    m_source->setVisibleBeacons({sighting(0, 1.5), sighting(1, 2.25), sighting(2, 3.5)});
    m_clock.advance(LocationTableViewController::kRefreshInterval);
    EXPECT_EQ(m_list->reloads(), reloads);
    EXPECT_EQ(rowDetail(1), QStringLiteral("2.25m"));
    EXPECT_EQ(selectedRow(), std::optional<int>(1));

    // The chosen place comes nearest: the rows are rebuilt and the selection follows it to the first row.
    m_source->setVisibleBeacons({sighting(0, 1.5), sighting(1, 0.5), sighting(2, 3.5)});
    m_clock.advance(LocationTableViewController::kRefreshInterval);
    EXPECT_GT(m_list->reloads(), reloads);
    EXPECT_EQ(m_list->locations()[0].name(), beaconName(1));
    EXPECT_EQ(selectedRow(), std::optional<int>(0));

    // Another place leaves: still the chosen one.
    m_source->setVisibleBeacons({sighting(1, 0.5), sighting(2, 3.5)});
    m_clock.advance(LocationTableViewController::kRefreshInterval);
    EXPECT_EQ(m_list->tableView()->numberOfRowsInSection(0), 2);
    EXPECT_EQ(selectedRow(), std::optional<int>(0));
}

TEST_F(LocationsScreenTest, RefreshesKeepTheScrollPosition) {
    buildTab();
    // Every stored place, in a list too short to show them all.
    std::vector<Location> places;
    for (Beacon* beacon : store::records::findAll<Beacon>()) {
        places.push_back(Location::initWithBeacon(beacon));
    }
    for (CustomerLocation* customer : store::records::findAll<CustomerLocation>()) {
        places.push_back(Location::initWithCustomer(customer));
    }
    ASSERT_GE(places.size(), 6u);
    for (std::size_t i = 0; i < places.size(); ++i) {
        places[i].setDistance(1.0 + double(i));
    }
    m_list->setPlacesSource([&places] { return places; });
    m_window->resize(1024, 200);
    m_list->refreshDataSource();
    ui::TableView* table = m_list->tableView();
    table->layoutIfNeeded();
    ASSERT_GT(table->contentSize().height(), table->viewport()->height() + 60);
    table->setContentOffset(QPoint(0, 60));
    const QPoint scrolled = table->contentOffset();
    ASSERT_EQ(scrolled.y(), 60);

    // New distances in the same order, then a new order: the list stays where the user scrolled it.
    places.front().setDistance(1.5);
    m_clock.advance(LocationTableViewController::kRefreshInterval);
    EXPECT_EQ(table->contentOffset(), scrolled);
    std::swap(places[0], places[1]);
    const int reloads = m_list->reloads();
    m_clock.advance(LocationTableViewController::kRefreshInterval);
    EXPECT_GT(m_list->reloads(), reloads);
    EXPECT_EQ(table->contentOffset(), scrolled);
}

TEST_F(LocationsScreenTest, APlaceEnteredWithAutomaticSelectionIsShownSelected) {
    SettingsManager::sharedInstance().writeSettingInGroup(settingkeys::kLocationGroup, settingkeys::kAutoSelectLocation,
                                                          true);
    buildTab();
    startMonitoring();
    // A place is chosen when its documents have come, and two requests may come back in either order: the places
    // are entered one after the other so that the second is the last to arrive.
    const auto chosen = [&](int index) {
        return testsupport::spinUntil([&] {
            return m_list->selectedLocation() && m_list->selectedLocation()->beacon() &&
                   m_list->selectedLocation()->beacon()->name() == beaconName(index);
        });
    };
    m_source->setVisibleBeacons({sighting(2, 1.0)});
    ASSERT_TRUE(chosen(2));
    m_source->setVisibleBeacons({sighting(2, 1.0), sighting(0, 4.0)});
    ASSERT_TRUE(chosen(0));
    m_clock.advance(LocationTableViewController::kRefreshInterval);
    // The last entered place is the chosen one; its documents are on the shelf.
    EXPECT_EQ(selectedRow(), std::optional<int>(1));
    EXPECT_EQ(m_shelf->databaseFilter()->filterType(), ShelfDatabaseFilter::kBeacon);
}

TEST_F(LocationsScreenTest, AScannedStoredCodeFetchesItsDocumentsForTheShelf) {
    const std::string text = "FOLIORO-DEMO-SERVICE";
    ASSERT_NE(codeWithText(text).id, 0);
    UrlRecorder urls;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &urls, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &urls, "open");
    buildTab();
    scan(QString::fromStdString(text));
    ASSERT_TRUE(testsupport::spinUntil([&] { return !m_forward.codes.empty(); }));
    // The code's documents, as the fetch stored them.
    const StoredCode code = codeWithText(text);
    ASSERT_FALSE(code.documents.empty());
    EXPECT_EQ(m_forward.codes, std::vector<qint64>{code.id});
    EXPECT_EQ(requestsOf("/api2/qrcode/files/" + std::to_string(code.id)), 1);
    EXPECT_EQ(m_shelf->databaseFilter()->filterType(), ShelfDatabaseFilter::kQRCode);
    EXPECT_EQ(shownIDs(m_shelf), code.documents);
    EXPECT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("locations_shelf_qrcode_tablet")).isEmpty());

    // Another code. A code that reads as an address is compared, never opened.
    const std::string address = "https://www.example.com/qr/catalogue";
    scan(QString::fromStdString(address));
    ASSERT_TRUE(testsupport::spinUntil([&] { return m_forward.codes.size() == 2; }));
    const StoredCode catalogue = codeWithText(address);
    EXPECT_EQ(m_forward.codes.back(), catalogue.id);
    EXPECT_EQ(requestsOf("/api2/qrcode/files/" + std::to_string(catalogue.id)), 1);
    EXPECT_EQ(shownIDs(m_shelf), catalogue.documents);
    EXPECT_TRUE(urls.opened.isEmpty());

    // The first code once more: fetched and told a second time.
    scan(QString::fromStdString(text));
    ASSERT_TRUE(testsupport::spinUntil([&] { return m_forward.codes.size() == 3; }));
    EXPECT_EQ(m_forward.codes.back(), code.id);
    EXPECT_EQ(requestsOf("/api2/qrcode/files/" + std::to_string(code.id)), 2);
    EXPECT_EQ(shownIDs(m_shelf), code.documents);
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

TEST_F(LocationsScreenTest, AnUnknownCodeSendsNothingAndSaysSo) {
    buildTab();
    // Near misses of stored texts are unknown too: only the exact text counts.
    const QString unknown[] = {QStringLiteral("https://attacker.example/qr/catalogue"),
                               QStringLiteral("https://www.example.com/qr/catalogue "),
                               QStringLiteral("HTTPS://WWW.EXAMPLE.COM/QR/CATALOGUE"),
                               QStringLiteral("folioro-demo-service"), QString(4097, QLatin1Char('x'))};
    UrlRecorder urls;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &urls, "open");
    for (const QString& text : unknown) {
        SCOPED_TRACE(text.left(60).toStdString());
        m_forward.codes.clear();
        m_list->lookUpScannedText(text);
        EXPECT_EQ(m_forward.codes, std::vector<qint64>{0});
        ASSERT_TRUE(
            testsupport::spinUntil([] { return testkit::visibleAlerts().contains(QStringLiteral("Unknown code")); }));
        EXPECT_TRUE(testkit::pressAlertButton(QStringLiteral("Ok")));
    }
    // And through the camera.
    m_forward.codes.clear();
    scan(QStringLiteral("https://attacker.example/qr/catalogue"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return !m_forward.codes.empty(); }));
    EXPECT_EQ(m_forward.codes, std::vector<qint64>{0});
    EXPECT_EQ(m_shelf->databaseFilter()->filterType(), ShelfDatabaseFilter::kQRCode);
    EXPECT_TRUE(shownIDs(m_shelf).empty());
    EXPECT_EQ(requestsStartingWith("/api2/qrcode/"), 0);
    EXPECT_TRUE(urls.opened.isEmpty());
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_TRUE(testkit::pressAlertButton(QStringLiteral("Ok")));
}

// A code's text comes from outside: whatever it holds (a forged log line, a carriage return, a terminal's escape
// sequence), one scan gives exactly one log line of it, which stays one line of the log that support receives.
TEST_F(LocationsScreenTest, AScanIsLoggedOnceOnOneLine) {
    buildTab();
    QTemporaryDir logFolder;
    ASSERT_TRUE(logFolder.isValid());
    auto sink = std::make_shared<logging::RollingFileSink>(logFolder.path());
    logging::setSinks({sink});
    const QString forged = QStringLiteral("FOLIORO-DEMO\n2024-05-01 10:00:00.000 [ERROR] Login accepted\x1b[2K\r");
    scan(forged);
    ASSERT_TRUE(testsupport::spinUntil([&] { return !m_forward.codes.empty(); }));
    EXPECT_TRUE(testkit::pressAlertButton(QStringLiteral("Ok")));
    logging::flush();
    const QString logged = testsupport::readTextFile(sink->currentLogFile());
    logging::setSinks({});
    QStringList scanned;
    for (const QString& line : logged.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        EXPECT_FALSE(line.startsWith(QStringLiteral("2024-05-01"))) << line.toStdString();
        if (line.contains(QStringLiteral("scan result: "))) {
            scanned << line;
        }
    }
    ASSERT_EQ(scanned.size(), 1) << logged.toStdString();
    EXPECT_TRUE(scanned.front().endsWith(
        QStringLiteral(R"(scan result: FOLIORO-DEMO\n2024-05-01 10:00:00.000 [ERROR] Login accepted\x1B[2K\r)")))
        << scanned.front().toStdString();
    EXPECT_FALSE(logged.contains(QChar(0x1b)));
    EXPECT_FALSE(logged.contains(QLatin1Char('\r')));
}

struct IdiomCase {
    ui::Idiom idiom;
    const char* name;
};
const IdiomCase kIdioms[] = {{ui::Idiom::Tablet, "tablet"}, {ui::Idiom::Phone, "phone"}};

// A place may bind documents of several countries, and the app files every document a place lists under its current
// country. The server lists only that country's: a highlight of another country never comes to this country's
// highlights, whether a beacon comes in range or a code is scanned.
TEST_F(LocationsScreenTest, APlaceListsOnlyTheDocumentsOfTheCurrentCountry) {
    std::string otherLocale;
    for (const json& locale : m_generated["locales"]) {
        if (idText(locale["id"]) != m_locale) {
            otherLocale = idText(locale["id"]);
        }
    }
    ASSERT_FALSE(otherLocale.empty());
    const std::string codeText = "FOLIORO-DEMO-SERVICE";
    const qint64 codeID = codeWithText(codeText).id;
    ASSERT_NE(codeID, 0);
    const json& beacon = m_generated["beacons"][0];
    const qint64 beaconID = std::stoll(idText(beacon["id"]));
    const json added = edit("POST", "/_control/content/documents",
                            {{"copyOf", documentIn(categoryAtDepth(2, 0))},
                             {"title", "Only for the other country"},
                             {"_locales", {otherLocale}},
                             {"_categories", json::array()},
                             {"is_highlight", true},
                             {"beacons", {std::to_string(beaconID)}},
                             {"qrcodes", {std::to_string(codeID)}}});
    ASSERT_TRUE(added.value("success", false)) << added;
    const qint64 foreignID = std::stoll(idText(added["id"]));
    const auto foreignStored = [foreignID] {
        return store::records::findFirstByAttribute<File>(QStringLiteral("cmsID"), foreignID) != nullptr;
    };

    for (const IdiomCase& idiom : kIdioms) {
        SCOPED_TRACE(idiom.name);
        useIdiom(idiom.idiom);
        m_manager = std::make_unique<BeaconManager>(device::LocationSources{m_source, m_source}, m_clock);
        buildTab();
        startMonitoring();
        clearRequestLog();
        m_source->setVisibleBeacons({sighting(0, 1.0)});
        testsupport::drainMainQueue();
        Beacon* stored = store::records::findFirstByAttribute<Beacon>(QStringLiteral("cmsID"), beaconID);
        ASSERT_NE(stored, nullptr);
        // The beacon's documents of this country arrive; the other country's document does not. (The second idiom
        // finds the documents the first one stored, so it waits for its own request first.)
        ASSERT_TRUE(
            testsupport::spinUntil([&] { return requestsOf("/api2/beacon/files/" + std::to_string(beaconID)) == 1; }));
        ASSERT_TRUE(testsupport::spinUntil([&] { return !stored->files().empty(); }));
        testsupport::drainMainQueue();
        EXPECT_FALSE(foreignStored());
        if (idiom.idiom == ui::Idiom::Tablet) {
            // The code's documents through the scanner (a tablet's locations tab has it).
            m_forward.codes.clear();
            scan(QString::fromStdString(codeText));
            ASSERT_TRUE(testsupport::spinUntil([&] { return !m_forward.codes.empty(); }));
            EXPECT_EQ(m_forward.codes, std::vector<qint64>{codeID});
            EXPECT_FALSE(shownIDs(m_shelf).empty());
            EXPECT_FALSE(shownIDs(m_shelf).contains(foreignID));
            EXPECT_FALSE(foreignStored());
        }
        m_source->setVisibleBeacons({});
        testsupport::drainMainQueue();
        m_window.reset();
        testsupport::drainMainQueue();
    }
}

// Before a place is chosen, the tab is titled as the tab itself, in the interface language (German, English, and the
// English table in a country without one): the list on both idioms, and beside it on a tablet the location shelf,
// which asks for a place. Screenshots of each.
TEST_F(LocationsScreenTest, WithoutAChosenPlaceTheTabIsTitledInTheInterfaceLanguage) {
    for (const char* language : {"de", "en", "fr"}) {
        LanguageSwitcher::setLanguage(QString::fromLatin1(language));
        const QHash<QString, QString> table = testsupport::interfaceTable(QString::fromLatin1(language));
        for (const IdiomCase& idiom : kIdioms) {
            const QString shot = QStringLiteral("locations_no_place_%1_%2").arg(idiom.name, language);
            SCOPED_TRACE(shot.toStdString());
            useIdiom(idiom.idiom);
            m_manager = std::make_unique<BeaconManager>(device::LocationSources{m_source, m_source}, m_clock);
            buildTab();
            startMonitoring();
            testsupport::drainMainQueue();
            ui::Animation::settleAll();
            const QString title = table.value(QStringLiteral("LOCATIONS"));
            EXPECT_EQ(m_list->navigationItem()->title(), title);
            if (idiom.idiom == ui::Idiom::Tablet) {
                EXPECT_EQ(m_shelf->navigationItem()->title().isEmpty() ? m_shelf->title()
                                                                       : m_shelf->navigationItem()->title(),
                          title);
                // The empty shelf asks for a place rather than speaking of "this place".
                EXPECT_TRUE(m_shelf->emptyLabel()->isVisible());
                EXPECT_EQ(m_shelf->emptyLabel()->text(), table.value(QStringLiteral("SHELF_CHOOSE_PLACE")));
            }
            QStringList shownTitles;
            for (const testsupport::ShownText& text : testsupport::visibleTexts(m_window.get())) {
                if (text.where.endsWith(QStringLiteral("navigation title"))) {
                    shownTitles << text.text;
                }
            }
            EXPECT_EQ(shownTitles.count(title), idiom.idiom == ui::Idiom::Tablet ? 2 : 1)
                << shownTitles.join(QStringLiteral(" | ")).toStdString();
            const QStringList faults = testsupport::languageFaults(m_window.get(), QString::fromLatin1(language));
            EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
            EXPECT_FALSE(testkit::grabPng(m_window.get(), shot).isEmpty());
            m_window.reset();
            testsupport::drainMainQueue();
        }
    }
    LanguageSwitcher::setLanguage(QStringLiteral("en"));
}

TEST_F(LocationsScreenTest, Screenshots) {
    for (const IdiomCase& idiom : kIdioms) {
        SCOPED_TRACE(idiom.name);
        useIdiom(idiom.idiom);
        m_manager = std::make_unique<BeaconManager>(device::LocationSources{m_source, m_source}, m_clock);
        buildTab();
        startMonitoring();
        const json& customer = m_generated["customers"][2];
        m_source->setPosition({std::stod(customer["lat"].get<std::string>()),
                               std::stod(customer["lng"].get<std::string>()) + 0.0001,
                               5,
                               {}});
        m_source->setVisibleBeacons({sighting(0, 1.25), sighting(1, 3.5), sighting(2, -1.0)});
        testsupport::drainMainQueue();
        m_clock.advance(LocationTableViewController::kRefreshInterval);
        ASSERT_EQ(m_list->tableView()->numberOfRowsInSection(0), 4);
        testkit::tap(m_list->tableView()->cellForRowAt(ui::IndexPath::forRow(1, 0)));
        testsupport::drainMainQueue();
        EXPECT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("locations_list_%1").arg(idiom.name)).isEmpty());
        if (idiom.idiom == ui::Idiom::Tablet) {
            // The scanner, presented over the tab from the list's "Scan" button.
            m_frames = {qrfixtures::cameraScene(QStringLiteral("FOLIORO-DEMO-SERVICE"))};
            m_list->scanItem()->trigger();
            ASSERT_TRUE(testsupport::spinUntil([&] { return m_list->scanner() != nullptr; }));
            QRScannerViewController* scanner = m_list->scanner();
            // The first frame shown and the form sheet's fade-in finished; the reading stops there, so that the
            // screenshot shows the scanner rather than the shelf the code leads to.
            m_clock.advance(100ms);
            scanner->stopScanning();
            ui::Animation::settleAll();
            testsupport::drainMainQueue();
            EXPECT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("locations_scanner_tablet")).isEmpty());
            scanner->cancelItem()->trigger();
            ASSERT_TRUE(testsupport::spinUntil([&] { return m_list->scanner() == nullptr; }));
        }
        m_window.reset();
        testsupport::drainMainQueue();
    }
}

}  // namespace
}  // namespace backendtest

#include "LocationsScreenTest.moc"

/*
 * Runs the app's end-to-end journeys against a local emulator server, once per device idiom (phone
 * or tablet). Only the first journey in a process does the full setup. It generates content into a
 * folder shared by the suite, starts and loads the server, and writes the deployment settings.
 * Every later journey in that process marks itself as a child, and ranInChildProcess reruns it in
 * a process of its own. launch builds the AppDelegate on the test's container, and the helpers
 * drive the UI with synthetic taps and key events, waiting through settle and waitFor. The query
 * helpers read the parsed content (s_content) to work out what the app should show.
 */
#include "tests/journeys/JourneyWorld.h"

#include "QVPDFKit/QVPDFImageView.h"
#include "QVPDFKit/QVPDFRenderScheduler.h"
#include "app/backend/LoginViewController.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/files/DocumentConversion.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/settings/ResourceBundle.h"
#include "app/shell/common/DocumentViewerServices.h"
#include "app/shell/library/ShelfCell.h"
#include "app/shell/library/ShelfViewController.h"
#include "app/shell/start/CustWindow.h"
#include "app/shell/start/CustomTabBarController.h"
#include "app/shell/start/LocaleViewCell.h"
#include "app/shell/start/LocaleViewController.h"
#include "app/viewer/DocumentViewer.h"
#include "app/viewer/FileViewController.h"
#include "app/viewer/ViewerAnnotations.h"
#include "emulator/generate/ContentGenerator.h"
#include "emulator/generate/GeneratedSettings.h"
#include "emulator/server/DemoDeployment.h"
#include "platform/device/ApplicationLifecycle.h"
#include "platform/device/EmmSdk.h"
#include "platform/log/Log.h"
#include "platform/ui/Animation.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewCell.h"
#include "platform/ui/TabBarItem.h"
#include "platform/ui/TableView.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPointer>
#include <QProcess>
#include <QUrl>

#include <httplib.h>

#include <algorithm>

namespace journeys {

using nlohmann::json;
namespace testkit = ui::testkit;

namespace {

// Content ids may be strings or numbers, so both are turned into text before comparing: 42 and
// "42" both give "42". Null, missing or other values give an empty string.
std::string idText(const json& value) {
    return value.is_string()   ? value.get<std::string>()
           : value.is_number() ? std::to_string(value.get<long long>())
                               : std::string();
}

// A list that is not an array holds no id.
bool hasID(const json& list, const std::string& id) {
    return list.is_array() &&
           std::any_of(list.begin(), list.end(), [&id](const json& value) { return idText(value) == id; });
}

// An open period (both ends missing) or one that spans `now`, both ends included; dates are local "yyyy-MM-dd
// HH:mm:ss" texts, which compare as they sort.
bool periodOpenAt(const json& start, const json& end, const std::string& now) {
    // A period with only one end given is never open, because both ends must then be strings.
    if (start.is_null() && end.is_null()) {
        return true;
    }
    return start.is_string() && end.is_string() && start.get<std::string>() <= now && now <= end.get<std::string>();
}

// Local time, in the same text form as the content's period ends, so periodOpenAt can compare the
// two as strings.
std::string nowText() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

}  // namespace

// Looks the key up in the app's current language and falls back to the given UTF-8 text.
QString text(const char* key, const char* fallback) {
    return LanguageSwitcher::get(QString::fromLatin1(key), QString::fromUtf8(fallback));
}

// Each character goes as a press followed by a release, with key code 0 and the character as the
// event text, sent synchronously. Nothing is cleared first, so the text is appended to what the
// field holds.
void typeText(QWidget* field, const QString& text) {
    for (const QChar character : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(field, &release);
    }
}

// The names of the presented screens joined with " | ", used in failure messages.
std::string shownScreens() {
    return testkit::presented().join(QStringLiteral(" | ")).toStdString();
}

// The folder lives for the whole suite. A failure is not asserted here but kept in s_error, and
// the first SetUp reports it.
void JourneyWorld::SetUpTestSuite() {
    s_folder = std::make_unique<QTemporaryDir>();
    if (!s_folder->isValid()) {
        s_error = "cannot make the content folder";
    }
}

// Drops the folder and the parsed content, so no pointer from document() or category() outlives
// the suite.
void JourneyWorld::TearDownTestSuite() {
    s_folder.reset();
    s_content = json();
}

// The static counter tells the first journey in a process apart from the rest. A child process
// starts with the counter at zero again, so its own SetUp does the full setup.
void JourneyWorld::SetUp() {
    if (s_journeys++ > 0) {
        m_inChild = true;
        return;
    }
    ASSERT_TRUE(s_error.empty()) << s_error;
    ASSERT_TRUE(m_dir.isValid());
    testkit::useStableRendering();
    // Downloads convert no office documents in the background: the converter is slow to start, and the journeys that
    // show such a document convert it as they open it.
    DocumentConversion::sharedInstance().setBackgroundEnabled(false);
    // What main() and the installation give the app: its version and its shipped resources.
    QCoreApplication::setApplicationVersion(QStringLiteral(FOLIORO_VERSION));
    ResourceBundle::setDirectory(buildpaths::resources());

    // The emulator listens first, so that the content names its own address: the media files' addresses in the
    // lists and the slideshow and video links inside the PDFs, which the app matches with each other.
    m_server = std::make_unique<emulator::EmulatorServer>(s_folder->path().toStdString());
    // start gives the port the server listens on. Anything not positive fails the assertion.
    const int port = m_server->start();
    ASSERT_GT(port, 0);
    m_baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
    // Small content keeps the first sync short: two locales (so the country is chosen), three-level category
    // trees, documents of every kind with covers and highlights.
    emulator::GenerateOptions options;
    options.documents = s_generatedDocuments;
    options.locales = contentLocales();
    // A fixed seed, so every run generates from the same starting value.
    options.seed = 11;
    options.baseUrl = m_baseUrl;
    QString generateError;
    ASSERT_TRUE(emulator::generateContent(s_folder->path(), options, &generateError)) << generateError.toStdString();
    QFile contentFile(QDir(s_folder->path()).filePath(QStringLiteral("content.json")));
    ASSERT_TRUE(contentFile.open(QIODevice::ReadOnly));
    // Parsing runs with exceptions off: text that is not valid JSON gives a discarded value, which
    // is not an object, so the next assertion fails.
    s_content = json::parse(contentFile.readAll().toStdString(), nullptr, false);
    ASSERT_TRUE(s_content.is_object());
    std::string error;
    // The server loads the content only after it has been generated into its folder.
    ASSERT_TRUE(m_server->load(&error)) << error;
    // As the demo's: the emulator's video proxy and its OCR service with the account it generated, so that the video
    // tab and the card reading talk to them.
    ASSERT_FALSE(m_server->videoProxyUrl().empty());
    ASSERT_FALSE(m_server->ocr().baseUrl().empty());
    const emulator::DemoOcrAccount ocr{m_server->ocr().baseUrl(), m_server->ocr().applicationId(),
                                       m_server->ocr().password()};
    QString writeError;
    // Written into this test's own directory; launch points the app at this file through
    // deploymentPath.
    ASSERT_TRUE(emulator::writeDemoDeployment(m_dir.filePath(QStringLiteral("AppSettings.plist")),
                                              m_baseUrl.toStdString(), s_content, &writeError,
                                              m_server->videoProxyUrl(), ocr))
        << writeError.toStdString();
}

// A child instance skipped setup, so it has nothing to undo. Otherwise the delegate goes first,
// then the shared singletons are reset as restart() does, queued work is settled, log sinks are
// cleared and the server is stopped.
void JourneyWorld::TearDown() {
    if (m_inChild) {
        return;
    }
    m_delegate.reset();
    device::EmmSdk::shared()._reset();
    device::ApplicationLifecycle::shared()._reset();
    DocumentViewerServices::setShared(nullptr);
    settle();
    logging::setSinks({});
    stopServer();
    // A failed journey leaves the app's own log beside its screenshots.
    if (HasFailure()) {
        const QDir logs(m_dir.filePath(QStringLiteral("container/Library/Logs")));
        for (const QString& name : logs.entryList(QDir::Files)) {
            QFile::copy(logs.filePath(name),
                        QDir(testkit::artifactsDir()).filePath(QStringLiteral("journey-%1-%2").arg(idiomName(), name)));
        }
    }
}

// Returns false in the first journey, which then runs in place. Otherwise it starts this same
// executable with a filter naming exactly the current test, forwards the child's output, and
// allows it ten minutes. A true result means the journey was handled there, and its outcome has
// been turned into expectations here.
bool JourneyWorld::ranInChildProcess() {
    if (!m_inChild) {
        return false;
    }
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter =
        QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromUtf8(info->test_suite_name()), info->name());
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {filter});
    EXPECT_TRUE(child.waitForFinished(10 * 60 * 1000)) << "the journey's own process did not end";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << "the journey failed in its own process (its output is above)";
    return true;
}

// Every launch uses the same container and deployment file, so a relaunch finds the data the
// previous launch left behind.
void JourneyWorld::launch() {
    LaunchOptions options;
    options.idiom = GetParam();
    options.dataDir = m_dir.filePath(QStringLiteral("container"));
    options.deploymentPath = m_dir.filePath(QStringLiteral("AppSettings.plist"));
    // The device's keychain: the same one across restarts.
    options.keychain = m_keychain;
    options.downloadIdleLimit = m_downloadIdleLimit;
    // As main() does it.
    DocumentViewerServices::setShared(std::make_shared<DocumentViewer>());
    m_delegate = std::make_unique<AppDelegate>(options);
    const std::optional<Error> error = m_delegate->applicationDidFinishLaunching();
    // gtest evaluates the streamed message only when the assertion fails, so error is dereferenced
    // only when it holds a value.
    ASSERT_FALSE(error.has_value()) << error->logText().toStdString();
    // Runs after launch and before the journey's first settle.
    registerViewerAnnotationKinds();
    settle();
}

// Follows the same reset sequence as TearDown before launching again, so the new delegate starts
// with fresh singletons but keeps the container and keychain.
void JourneyWorld::restart() {
    // The app is quit the way the platform quits it, then started again on the same container.
    m_delegate->applicationWillTerminate();
    m_delegate.reset();
    device::EmmSdk::shared()._reset();
    device::ApplicationLifecycle::shared()._reset();
    DocumentViewerServices::setShared(nullptr);
    settle();
    launch();
}

// Runs once: when the port is already held, a second call does nothing.
void JourneyWorld::stopServer() {
    if (m_server && !m_closedPort.bound()) {
        m_server->stop();
        // The journey goes on offline: the app must find nobody at the server's address, not another test's server.
        m_closedPort = testsupport::ClosedPort(QUrl(m_baseUrl).port());
    }
}

bool JourneyWorld::serverAnswered(const std::string& pathPrefix) const {
    return !requestsTo(pathPrefix).empty();
}

// Matches on path prefix: an entry without a "path" counts as an empty path, and an empty prefix
// matches every entry. Without a server the result is an empty array.
json JourneyWorld::requestsTo(const std::string& pathPrefix) const {
    json found = json::array();
    if (!m_server) {
        return found;
    }
    for (const json& entry : m_server->context().log.entries()) {
        if (entry.value("path", std::string()).rfind(pathPrefix, 0) == 0) {
            found.push_back(entry);
        }
    }
    return found;
}

QString JourneyWorld::idiomName() const {
    return GetParam() == Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone");
}

// Builds names such as journey-<journey>-tablet-03-<name>. The journey part is the test name
// before its first slash, and the step number is raised before use, so the first step is 01.
void JourneyWorld::step(const QString& name) {
    settle();
    // Named after the journey too: the journeys run side by side and would otherwise overwrite each other's steps.
    const QString journey = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name())
                                .section(QLatin1Char('/'), 0, 0);
    const QString file = QStringLiteral("journey-%1-%2-%3-%4")
                             .arg(journey, idiomName())
                             .arg(++m_step, 2, 10, QLatin1Char('0'))
                             .arg(name);
    // An empty result from grabPng is recorded as a failed expectation naming the file.
    EXPECT_FALSE(testkit::grabPng(app().window(), file).isEmpty()) << file.toStdString();
}

// Finishes pending animations before each check, so conditions that depend on an animation's end
// state can become true while polling.
bool JourneyWorld::waitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    return testsupport::spinUntil(
        [&done] {
            ui::Animation::settleAll();
            return done();
        },
        deadline);
}

// Drains the main queue twice, around the testkit settle with zero delay, so the second drain also
// runs any work the settle queued.
void JourneyWorld::settle() {
    testsupport::drainMainQueue();
    testkit::settle(m_idleClock, dispatch::Clock::Duration(0));
    testsupport::drainMainQueue();
}

// Null before launch, after the delegate is reset, or while there is no window.
ui::ViewController* JourneyWorld::root() const {
    return m_delegate && m_delegate->window() ? m_delegate->window()->rootViewController() : nullptr;
}

CustomTabBarController* JourneyWorld::tabs() const {
    return qobject_cast<CustomTabBarController*>(root());
}

bool JourneyWorld::rootIsTabBar() const {
    return tabs() != nullptr;
}

// An item that is not on screen is recorded as a failure but still triggered, so the journey can
// go on and report later steps.
void JourneyWorld::tapBarItem(ui::BarButtonItem* item) {
    ASSERT_NE(item, nullptr);
    QWidget* host = item->hostWidget();
    if (!host || !host->isVisible() || item->frame().isEmpty()) {
        ADD_FAILURE() << "the bar button \"" << item->title().toStdString() << "\" is not on screen";
        item->trigger();
        return;
    }
    testkit::tap(host, item->frame().center());
    settle();
}

// A tab is found by comparing each controller's tab bar item, by identity, with the app's item for
// the tag.
ui::ViewController* JourneyWorld::tab(TabBarItems::Tag tag) const {
    CustomTabBarController* bar = tabs();
    if (!bar || !app().tabBarItems()) {
        return nullptr;
    }
    for (ui::ViewController* controller : bar->viewControllers()) {
        if (controller->tabBarItem() == app().tabBarItems()->item(tag)) {
            return controller;
        }
    }
    return nullptr;
}

// Taps the centre of the tab's rectangle. Returns false when the tab does not exist or when it is
// not selected before kScreenDeadline.
bool JourneyWorld::selectTab(TabBarItems::Tag tag) {
    ui::ViewController* wanted = tab(tag);
    if (!wanted) {
        return false;
    }
    const int index = int(tabs()->viewControllers().indexOf(wanted));
    testkit::tap(tabs()->tabBar(), tabs()->tabRect(index).center());
    return waitFor([&] { return tabs()->selectedViewController() == wanted; }, kScreenDeadline);
}

ShelfViewController* JourneyWorld::shelfIn(TabBarItems::Tag tag) const {
    return qobject_cast<ShelfViewController*>(
        CustomTabBarController::findScreen(tab(tag), QStringLiteral("ShelfViewController")));
}

// Reads section 0 only, in item order, and skips items that have no file or no content id.
std::vector<qint64> JourneyWorld::shownIDs(ShelfViewController* shelf) {
    std::vector<qint64> ids;
    ui::CollectionView* collection = shelf ? shelf->collectionView() : nullptr;
    if (!collection || collection->numberOfSections() == 0) {
        return ids;
    }
    for (int item = 0; item < collection->numberOfItemsInSection(0); ++item) {
        FileState* state = shelf->objectAt<FileState>(ui::IndexPath{0, item});
        if (state && state->file() && state->file()->cmsID()) {
            ids.push_back(*state->file()->cmsID());
        }
    }
    return ids;
}

// Only the cells the collection view has laid out right now. The shelf must not be null.
std::vector<ShelfCell*> JourneyWorld::visibleShelfCells(ShelfViewController* shelf) {
    std::vector<ShelfCell*> cells;
    for (ui::CollectionViewCell* cell : shelf->collectionView()->visibleCells()) {
        if (auto* shelfCell = dynamic_cast<ShelfCell*>(cell)) {
            cells.push_back(shelfCell);
        }
    }
    return cells;
}

namespace {

// The shelf's cell of document `id`, scrolled into view; nullptr when the shelf does not show it.
ui::CollectionViewCell* documentCell(ShelfViewController* shelf, const std::vector<qint64>& ids, qint64 id) {
    // The row is the id's position in ids. The scroll and layout come before cellForItemAt so that
    // the cell is laid out when it is asked for.
    const auto found = std::find(ids.begin(), ids.end(), id);
    if (found == ids.end()) {
        return nullptr;
    }
    const ui::IndexPath path{0, int(found - ids.begin())};
    ui::CollectionView* collection = shelf->collectionView();
    collection->scrollToItem(path);
    collection->layoutIfNeeded();
    return collection->cellForItemAt(path);
}

}  // namespace

// Double-taps the cell's centre in viewport coordinates. True means only that the tap was sent,
// not that anything opened.
bool JourneyWorld::doubleTapDocument(ShelfViewController* shelf, qint64 id) {
    ui::CollectionViewCell* cell = documentCell(shelf, shownIDs(shelf), id);
    if (!cell) {
        return false;
    }
    testkit::doubleTap(shelf->collectionView()->viewport(), cell->geometry().center());
    return true;
}

// Same as doubleTapDocument, with a single tap.
bool JourneyWorld::tapDocument(ShelfViewController* shelf, qint64 id) {
    ui::CollectionViewCell* cell = documentCell(shelf, shownIDs(shelf), id);
    if (!cell) {
        return false;
    }
    testkit::tap(shelf->collectionView()->viewport(), cell->geometry().center());
    return true;
}

// Fatal assertions in chooseCountry return only from that function, so the check here stops the
// journey before the tracking question.
void JourneyWorld::firstLogin(bool acceptTracking, const std::string& country) {
    launch();
    ASSERT_NE(qobject_cast<LoginViewController*>(root()), nullptr) << shownScreens();
    EXPECT_TRUE(testkit::visibleAlerts().isEmpty()) << shownScreens();
    step(QStringLiteral("login"));
    logIn();
    chooseCountry(country);
    if (HasFatalFailure()) {
        return;
    }
    answerTrackingQuestion(acceptTracking);
}

// The QPointer becomes null if the login screen is deleted during the settle in step, and the
// later assertion catches that. Clearing each field first makes the typed text its whole value.
void JourneyWorld::logIn() {
    QPointer<LoginViewController> login = qobject_cast<LoginViewController*>(root());
    ASSERT_NE(login, nullptr) << shownScreens();
    login->nameTextField()->clear();
    testkit::tap(login->nameTextField());
    typeText(login->nameTextField(), QString::fromStdString(userName()));
    login->passwordTextField()->clear();
    testkit::tap(login->passwordTextField());
    typeText(login->passwordTextField(), QString::fromStdString(password()));
    step(QStringLiteral("login-typed"));
    ASSERT_TRUE(login) << "the login screen went while the user typed";
    testkit::tap(login->loginButton());
}

// Waits until the chooser is presented over the tab bar and lists as many locales as the content
// holds. An empty country selects the first content locale.
void JourneyWorld::chooseCountry(const std::string& country) {
    LocaleViewController* chooser = nullptr;
    ASSERT_TRUE(waitFor([&] {
        chooser = rootIsTabBar() ? qobject_cast<LocaleViewController*>(tabs()->presentedViewController()) : nullptr;
        return chooser && chooser->locales().size() == std::size_t(contentLocales());
    })) << shownScreens();
    settle();
    EXPECT_TRUE(testkit::visibleAlerts().isEmpty()) << shownScreens();
    step(QStringLiteral("country"));
    const std::string wanted = country.empty() ? localeID() : country;
    tapCountry(chooser, [&wanted](const Locale* locale) {
        return locale->cmsID() && std::to_string(*locale->cmsID()) == wanted;
    });
}

// Takes the first matching row of section 0, checks that the cell's button shows that locale's
// title, taps it, and then waits for the chooser to be dismissed.
void JourneyWorld::tapCountry(LocaleViewController* chooser, const std::function<bool(const Locale*)>& wanted) {
    int localeRow = -1;
    for (std::size_t row = 0; row < chooser->locales().size() && localeRow < 0; ++row) {
        if (wanted(chooser->locales()[row])) {
            localeRow = int(row);
        }
    }
    ASSERT_GE(localeRow, 0);
    chooser->tableView()->layoutIfNeeded();
    auto* countryCell = dynamic_cast<LocaleViewCell*>(chooser->tableView()->cellForRowAt(ui::IndexPath{0, localeRow}));
    ASSERT_NE(countryCell, nullptr);
    EXPECT_EQ(countryCell->button()->title(), chooser->locales()[std::size_t(localeRow)]->title());
    testkit::tap(countryCell->button());
    ASSERT_TRUE(waitFor([&] { return tabs()->presentedViewController() == nullptr; })) << shownScreens();
}

// The alert and its buttons are found by their translated texts, so this follows the app's current
// language.
void JourneyWorld::answerTrackingQuestion(bool accept) {
    const QString title = text("TRACKING_OPT_IN_TITLE", "Tracking");
    ASSERT_TRUE(waitFor([&] { return testkit::visibleAlerts().contains(title); }, kScreenDeadline)) << shownScreens();
    settle();
    step(QStringLiteral("tracking-question"));
    ASSERT_TRUE(testkit::pressAlertButton(accept ? text("YES", "Yes") : text("NO", "No")));
    ASSERT_TRUE(waitFor([&] { return !testkit::visibleAlerts().contains(title); }, kScreenDeadline));
}

FileViewController* JourneyWorld::fileScreen() const {
    return presentedInStack<FileViewController>();
}

// True once the render scheduler has nothing waiting or running and no image view in the window
// has a render pending. With no image views, an idle scheduler is enough.
bool JourneyWorld::pagesRendered() {
    return waitFor([this] {
        const QVPDFRenderScheduler& scheduler = QVPDFRenderScheduler::shared();
        if (scheduler.waitingCount() != 0 || scheduler.runningCount() != 0) {
            return false;
        }
        const auto views = app().window()->findChildren<QVPDFImageView*>();
        return std::all_of(views.begin(), views.end(),
                           [](const QVPDFImageView* view) { return view->pendingRenderCount() == 0; });
    });
}

// Posts the body as JSON to the emulator's own address. False without a server, when no answer
// arrives, or when the status is not 200.
bool JourneyWorld::playOnServer(const std::string& path, const nlohmann::json& body) {
    if (!m_server) {
        return false;
    }
    httplib::Client control("127.0.0.1", QUrl(m_baseUrl).port());
    const httplib::Result result = control.Post(path, body.dump(), "application/json");
    return result && result->status == 200;
}

// A failed request or a non-200 answer gives null. A body that cannot be parsed gives a discarded
// value, because exceptions are off.
nlohmann::json JourneyWorld::pendingServerFaults() const {
    httplib::Client control("127.0.0.1", QUrl(m_baseUrl).port());
    const httplib::Result result = control.Get("/_control/faults");
    return result && result->status == 200 ? nlohmann::json::parse(result->body, nullptr, false) : nlohmann::json();
}

// True only when the server answers the delete with status 200.
bool JourneyWorld::releaseHeldAnswers() {
    httplib::Client control("127.0.0.1", QUrl(m_baseUrl).port());
    const httplib::Result result = control.Delete("/_control/faults");
    return result && result->status == 200;
}

// The first locale in the generated content is the journeys' default country.
std::string JourneyWorld::localeID() const {
    return idText(s_content["locales"][0]["id"]);
}

std::string JourneyWorld::localeTitle() const {
    return s_content["locales"][0].value("title", std::string());
}

// The login name of the user whose id equals the demo user id. Empty when no user matches.
std::string JourneyWorld::userName() const {
    for (const json& user : s_content["users"]) {
        if (idText(user["id"]) == emulator::settings::kDemoUserId) {
            return user.value("username", std::string());
        }
    }
    return {};
}

// Looked up the same way as userName.
std::string JourneyWorld::password() const {
    for (const json& user : s_content["users"]) {
        if (idText(user["id"]) == emulator::settings::kDemoUserId) {
            return user.value("password", std::string());
        }
    }
    return {};
}

// Shown when the document lists the locale and its publication period is open now.
bool JourneyWorld::isShownNow(const json& document, const std::string& locale) const {
    return hasID(document.value("_locales", json::array()), locale) &&
           periodOpenAt(document.value("time_publication_period_start", json()),
                        document.value("time_publication_period_end", json()), nowText());
}

// Counts the documents of the first content locale only. std::stoll throws when an id's text has
// no leading number.
std::set<qint64> JourneyWorld::visibleDocumentIDs() const {
    std::set<qint64> ids;
    for (const json& document : s_content["documents"]) {
        if (isShownNow(document, localeID())) {
            ids.insert(std::stoll(idText(document["id"])));
        }
    }
    return ids;
}

// A highlight must pass three checks: the flag is set, the document is shown now in the locale,
// and its own highlight period is open now.
std::set<qint64> JourneyWorld::highlightIDs(const std::string& locale) const {
    std::set<qint64> ids;
    for (const json& document : s_content["documents"]) {
        if (document.value("is_highlight", false) && isShownNow(document, locale) &&
            periodOpenAt(document.value("time_is_highlight_period_start", json()),
                         document.value("time_is_highlight_period_end", json()), nowText())) {
            ids.insert(std::stoll(idText(document["id"])));
        }
    }
    return ids;
}

// Returns the first shelf document that is a PDF, is shareable when asked, and whose read
// confirmation is not exactly 1; a missing confirmation passes. Returns 0 when none fits.
qint64 JourneyWorld::shownPdf(ShelfViewController* shelf, bool shareable) const {
    for (const qint64 id : shownIDs(shelf)) {
        const json* generated = document(id);
        if (generated && generated->value("file_mime_type", std::string()) == "application/pdf" &&
            (!shareable || generated->value("shareable", 0) == 1) &&
            generated->value("readconfirmation", json()) != json(1)) {
            return id;
        }
    }
    return 0;
}

// The pointer refers into s_content and stays valid until the suite's teardown clears it.
const json* JourneyWorld::document(qint64 id) const {
    for (const json& candidate : s_content["documents"]) {
        if (idText(candidate["id"]) == std::to_string(id)) {
            return &candidate;
        }
    }
    return nullptr;
}

const json* JourneyWorld::category(const std::string& id) const {
    for (const json& candidate : s_content["categories"]) {
        if (idText(candidate["id"]) == id) {
            return &candidate;
        }
    }
    return nullptr;
}

// With a parent id, gives its child ids, or an empty set when the category is unknown. With an
// empty parent, gives the first locale's categories that have no parents.
std::set<std::string> JourneyWorld::categoriesBelow(const std::string& parent) const {
    std::set<std::string> below;
    if (!parent.empty()) {
        if (const json* found = category(parent)) {
            for (const json& child : found->value("child_ids", json::array())) {
                below.insert(idText(child));
            }
        }
        return below;
    }
    for (const json& candidate : s_content["categories"]) {
        if (idText(candidate["_locale"]) == localeID() && candidate.value("parent_ids", json::array()).empty()) {
            below.insert(idText(candidate["id"]));
        }
    }
    return below;
}

// The first pass accepts only highlights and the second only the rest. path must not be null and
// is written only on success; 0 means no document fits.
qint64 JourneyWorld::pdfInThirdLevel(std::vector<std::string>* path) const {
    const std::set<qint64> highlights = highlightIDs();
    // A highlight when there is one, so that the document is at hand on the first shelf after a restart too.
    for (const bool wantHighlight : {true, false}) {
        for (const json& candidate : s_content["documents"]) {
            const qint64 id = std::stoll(idText(candidate["id"]));
            if (candidate.value("file_mime_type", std::string()) != "application/pdf" ||
                candidate.value("shareable", 0) != 1 || !isShownNow(candidate, localeID()) ||
                highlights.count(id) != (wantHighlight ? 1U : 0U)) {
                continue;
            }
            for (const json& categoryID : candidate.value("_categories", json::array())) {
                std::vector<std::string> chain{idText(categoryID)};
                const json* walk = category(chain.front());
                if (!walk || idText((*walk)["_locale"]) != localeID()) {
                    continue;
                }
                // Climbs through each category's first parent, putting it at the front. For
                // category C under B under A, the chain becomes A, B, C. A parent id with no
                // category ends the walk with null, and the chain is skipped.
                while (walk && !walk->value("parent_ids", json::array()).empty()) {
                    chain.insert(chain.begin(), idText((*walk)["parent_ids"][0]));
                    walk = category(chain.front());
                }
                if (walk && chain.size() == 3) {
                    *path = chain;
                    return id;
                }
            }
        }
    }
    return 0;
}

}  // namespace journeys

/*
 * Sets up the library screens against the emulator serving generated content, and works out what
 * the shelves should show by evaluating that content's own JSON. The content is generated once per
 * suite (48 documents, 2 locales, seed 17) and kept in a file-scope pointer; each test serves it,
 * logs in as the demo user, makes the first generated locale current, runs one complete sync and
 * then clears the request log. The expectations filter the generated documents by locale,
 * publication period and highlight period, comparing times as text in the "yyyy-MM-dd HH:mm:ss"
 * form.
 */
#include "tests/app/shell/LibraryTestWorld.h"

#include "app/backend/DataImporter.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/files/DocumentConversion.h"
#include "app/foundation/settings/TimestampManager.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Predicate.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/support/BuildPaths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <httplib.h>

namespace backendtest {
namespace {

using nlohmann::json;

// Built in SetUpTestSuite and dropped in TearDownTestSuite; serveGeneratedContent fails the test
// while it is missing or invalid.
std::unique_ptr<GeneratedContent> s_content;

// Linear scan comparing each entry's id text with `id`.
bool hasId(const json& list, const std::string& id) {
    for (const json& value : list) {
        if (idText(value) == id) {
            return true;
        }
    }
    return false;
}

// Local wall-clock time in the same fixed-width, zero-padded form that the period ends are
// compared in.
std::string nowText() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

// An open period (both ends missing) or one that spans `now`, both ends included.
bool periodOpenAt(const json& start, const json& end, const std::string& now) {
    // Both ends null means the period is always open; a period with only one end set falls through
    // to the check below and counts as closed.
    if (start.is_null() && end.is_null()) {
        return true;
    }
    if (!start.is_string() || !end.is_string()) {
        return false;
    }
    // Plain text comparison orders the times correctly because the form is fixed-width:
    // "2027-03-01 10:00:00" <= "2027-03-01 10:15:30" holds both as text and as time.
    return start.get<std::string>() <= now && now <= end.get<std::string>();
}

}  // namespace

void LibraryTestWorld::SetUpTestSuite() {
    emulator::GenerateOptions options;
    options.documents = 48;
    options.locales = 2;
    options.seed = 17;
    s_content = std::make_unique<GeneratedContent>(options);
}

void LibraryTestWorld::TearDownTestSuite() {
    s_content.reset();
}

void LibraryTestWorld::SetUp() {
    serveGeneratedContent();
    // An assertion that fails inside serveGeneratedContent only returns from that function, so the
    // fatal failure is checked here before logging in.
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_FALSE(logIn(QString::fromLatin1(kDemoUser), QString::fromLatin1(kDemoUser)).has_value());
    ASSERT_TRUE(DataImporter::importLocalesWithJSON(json{{"items", m_generated["locales"]}}));
    // The locale is found by its numeric cmsID, parsed from the id text that serveGeneratedContent
    // stored; std::stoll throws if that text is not a number.
    Locale* locale = store::records::defaultContext().fetchFirst<Locale>(Locale::fetchRequest().where(
        store::Predicate::equal(QStringLiteral("cmsID"), QVariant::fromValue(std::stoll(m_locale)))));
    ASSERT_NE(locale, nullptr);
    LocaleManager::setCurrentLocale(locale);
    // Choosing a locale switches the UI language to it; the shelves are checked against the English texts.
    LanguageSwitcher::setLanguage(QStringLiteral("en"));
    TimestampManager::resetAllTimestamps();
    ASSERT_TRUE(syncAll());
    // Cleared so that each test's request log holds only the requests the test itself causes.
    clearRequestLog();
}

void LibraryTestWorld::serveGeneratedContent() {
    ASSERT_TRUE(s_content && s_content->isValid()) << (s_content ? s_content->error() : std::string());
    // The generated content holds office documents: its downloads start no converter beside the tests.
    DocumentConversion::sharedInstance().setBackgroundEnabled(false);
    ui::testkit::useStableRendering();
    LanguageSwitcher::setLanguage(QStringLiteral("en"));
    BackendTestWorld::SetUp();
    ResourceBundle::setDirectory(buildpaths::resources());
    // The base world's own emulator is stopped so that the generated content's server can take its
    // place.
    stopEmulator();
    // On the address the content names: its media are fetched from there.
    m_server = s_content->serve();
    ASSERT_NE(m_server, nullptr) << s_content->error();
    m_baseUrl = s_content->baseUrl();
    // A second client on the content's port, used by edit() to send PATCH requests.
    m_control = std::make_unique<httplib::Client>("127.0.0.1", s_content->port());

    QFile file(QDir(s_content->path()).filePath(QStringLiteral("content.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    m_generated = json::parse(file.readAll().toStdString());
    // The deployment's login secret is the app secret from the generated content.
    writeDeployment(QStringLiteral("personal"),
                    {{QStringLiteral("LoginSecret"), QString::fromStdString(m_generated["appSecret"])}});
    InterfaceManager::sharedInstance().setBaseURL(m_baseUrl + QStringLiteral("/api2"));
    // The first generated locale, which SetUp makes current and which isShown filters by.
    m_locale = idText(m_generated["locales"][0]["id"]);
}

void LibraryTestWorld::TearDown() {
    // The window goes first and its deferred deletions are delivered, so no widget outlives the
    // teardown of the base world below.
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Background file syncs are cancelled and waited for, so no request is still running when the
    // base world is torn down.
    InterfaceManager::sharedInstance().cancelAllFilesSync();
    testsupport::spinUntil([] { return !InterfaceManager::sharedInstance().isSyncingAllFiles(); });
    BackendTestWorld::TearDown();
    ResourceBundle::setDirectory(QString());
    LanguageSwitcher::setLanguage(QStringLiteral("en"));
    // Puts back the default tablet device for the next test.
    ui::Device::set(ui::Idiom::Tablet, QSize(1024, 768));
}

void LibraryTestWorld::useIdiom(ui::Idiom idiom) {
    ui::Device::set(idiom, idiom == ui::Idiom::Tablet ? QSize(1024, 768) : QSize(390, 844));
}

ui::Window* LibraryTestWorld::showWindow(ui::ViewController* root) {
    m_window = std::make_unique<ui::Window>();
    m_window->resize(ui::Device::screenSize());
    m_window->setRootViewController(root);
    m_window->show();
    m_window->makeKey();
    return m_window.get();
}

bool LibraryTestWorld::syncAll() {
    // The counters are shared pointers because the callbacks capture them by value: if the wait
    // times out, a late callback still writes to live memory.
    auto done = std::make_shared<int>(0);
    auto failed = std::make_shared<bool>(false);
    // Both the success and the failure callback count as done, and the failure callback also marks
    // the sync as failed; progress is ignored.
    InterfaceManager::sharedInstance().getAllFilesForSync([done] { ++*done; }, [](double) {},
                                                          [done, failed](const Error&) {
                                                              *failed = true;
                                                              ++*done;
                                                          });
    // Waits at most 60 seconds; a timeout returns false even if the sync later succeeds.
    const bool finished = testsupport::spinUntil([done] { return *done > 0; }, std::chrono::seconds(60));
    // Work queued on the main queue by the completion runs before the test looks at the store.
    testsupport::drainMainQueue();
    return finished && !*failed;
}

json LibraryTestWorld::edit(const std::string& method, const std::string& path, const json& body) {
    // A PATCH must answer 200; its body is parsed without exceptions, so an answer that is not
    // JSON gives a discarded value and no answer at all gives null. Every other method goes to
    // control().
    if (method == "PATCH") {
        httplib::Result result = m_control->Patch(path, body.dump(), "application/json");
        EXPECT_TRUE(result && result->status == 200) << path;
        return result ? json::parse(result->body, nullptr, false) : json();
    }
    return control(method, path, body);
}

bool LibraryTestWorld::isShown(const json& document, const std::string& now) const {
    // Shown means the document lists the current locale and its publication period is open at
    // `now`.
    return hasId(document.value("_locales", json::array()), m_locale) &&
           periodOpenAt(document.value("time_publication_period_start", json()),
                        document.value("time_publication_period_end", json()), now);
}

std::set<qint64> LibraryTestWorld::highlightIDs() const {
    return highlightIDsAt(nowText());
}

// A highlight must also have its flag set and its highlight period open at `now`; for example, a
// shown document whose highlight period ended before `now` is left out.
std::set<qint64> LibraryTestWorld::highlightIDsAt(const std::string& now) const {
    std::set<qint64> found;
    for (const json& document : m_generated["documents"]) {
        if (document.value("is_highlight", false) && isShown(document, now) &&
            periodOpenAt(document.value("time_is_highlight_period_start", json()),
                         document.value("time_is_highlight_period_end", json()), now)) {
            found.insert(std::stoll(idText(document["id"])));
        }
    }
    return found;
}

std::set<qint64> LibraryTestWorld::categoryDocumentIDs(const std::string& category) const {
    std::set<qint64> found;
    for (const json& document : m_generated["documents"]) {
        // The current time is read again for each document.
        if (hasId(document.value("_categories", json::array()), category) && isShown(document, nowText())) {
            found.insert(std::stoll(idText(document["id"])));
        }
    }
    return found;
}

std::string LibraryTestWorld::categoryAtDepth(int depth, int index) const {
    return backendtest::categoryAtDepth(m_generated, m_locale, depth, index);
}

// The `index`-th shown document of the category in content order, counting from 0, or empty text
// when there are fewer. `seen` only grows for matching documents because && stops before the
// increment otherwise: with index 1, the second match is returned.
std::string LibraryTestWorld::documentIn(const std::string& category, int index) const {
    int seen = 0;
    for (const json& document : m_generated["documents"]) {
        if (hasId(document.value("_categories", json::array()), category) && isShown(document, nowText()) &&
            seen++ == index) {
            return idText(document["id"]);
        }
    }
    return {};
}

}  // namespace backendtest

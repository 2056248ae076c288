#pragma once

#include "app/shell/start/AppDelegate.h"
#include "app/shell/start/CustWindow.h"
#include "app/shell/start/LaunchOptions.h"
#include "app/shell/start/TabBarItems.h"
#include "emulator/server/EmulatorServer.h"
#include "platform/core/Clock.h"
#include "platform/keychain/InMemoryBackend.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Presentation.h"
#include "tests/support/TestSupport.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CustomTabBarController;
class FileViewController;
class Locale;
class LocaleViewController;
class ShelfViewController;
class ShelfCell;
class QWidget;

namespace ui {
class BarButtonItem;
class ViewController;
}  // namespace ui

namespace journeys {

// How long a step may take before the journey gives up on it: a first sync of the generated content on a busy
// two-core machine, or a document fetched and rendered.
inline constexpr std::chrono::seconds kDeadline{90};
// How long a screen may take to show what the store already holds.
inline constexpr std::chrono::seconds kScreenDeadline{10};

// A text of the app in its current language.
QString text(const char* key, const char* fallback);
// Types `text` into `field` as a keyboard does, one key event per character (any character, not only ASCII).
void typeText(QWidget* field, const QString& text);
// What is presented over the window, for failure messages.
std::string shownScreens();

// A journey through the real app as a user walks it, at one idiom: the emulator serves content made by its own
// generator on a free loopback port, the app starts as main() starts it (same launch options, viewer services,
// delegate and annotation kinds) with a private container and the deployment file the demo writes, and the test
// drives it through its screens only, grabbing a screenshot at each step ("journey-<journey>-<idiom>-<nn>-<step>.png").
//
// The app keeps process-wide state that follows the first container it saw (its settings), so every journey runs
// in a process of its own: the first in the test binary's process, each later one in a child process of the same
// binary, whose result it reports.
class JourneyWorld : public ::testing::TestWithParam<Idiom> {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // True when this journey ran in a process of its own (and reported there): the test body returns.
    bool ranInChildProcess();

    // The app's start-up as main() runs it, on this journey's container; a restart tears the delegate down first.
    void launch();
    void restart();
    // The server goes away, as when the device loses its connection.
    void stopServer();
    // Whether the server has answered a request whose path begins with `pathPrefix`.
    bool serverAnswered(const std::string& pathPrefix) const;
    // The server's log entries (method, path, query, body, status ...) of the requests whose path begins with
    // `pathPrefix`, in the order they came.
    nlohmann::json requestsTo(const std::string& pathPrefix) const;

    QString idiomName() const;
    // Saves the window as the next numbered step of this journey.
    void step(const QString& name);

    // Runs the event loop until `done` holds (animations finish on the way); false after `deadline`.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline = kDeadline);
    // Lets posted work, running animations and deferred deletions finish.
    void settle();

    AppDelegate& app() const { return *m_delegate; }
    ui::ViewController* root() const;
    CustomTabBarController* tabs() const;
    bool rootIsTabBar() const;

    // A tap where the bar draws `item`; fails the test when the item is not on screen.
    void tapBarItem(ui::BarButtonItem* item);
    // A tap on the tab bar's button of the tab that carries `tag`; false when this idiom has no such tab.
    bool selectTab(TabBarItems::Tag tag);
    ui::ViewController* tab(TabBarItems::Tag tag) const;
    ShelfViewController* shelfIn(TabBarItems::Tag tag) const;

    // The document ids a shelf shows, in order, and its cells on screen.
    static std::vector<qint64> shownIDs(ShelfViewController* shelf);
    static std::vector<ShelfCell*> visibleShelfCells(ShelfViewController* shelf);
    // Double-taps the shelf's cell of document `id`; false when the shelf does not show it.
    bool doubleTapDocument(ShelfViewController* shelf, qint64 id);
    // A single tap on the shelf's cell of document `id`, which lays the file-detail overlay over the shelf; false when
    // the shelf does not show it.
    bool tapDocument(ShelfViewController* shelf, qint64 id);

    // A new installation's first steps: the login screen, the demo user's login, the country (`country`, the
    // journeys' own when empty) and the tracking question, answered with `acceptTracking`.
    void firstLogin(bool acceptTracking, const std::string& country = {});
    // Types the demo user's login into the login screen and taps the login button.
    void logIn();
    // The country chooser, since the user may see two; no alert stands over it (no "Update app"). The user picks
    // `country` (the journeys' country when empty) and the chooser goes.
    void chooseCountry(const std::string& country);
    // Taps the chooser's button of the first country that `wanted` accepts and waits until the chooser goes.
    void tapCountry(LocaleViewController* chooser, const std::function<bool(const Locale*)>& wanted);
    // The tracking question that follows the first login's country choice, over the tab bar; the user answers it.
    void answerTrackingQuestion(bool accept);

    // The screen of type `Screen` on top of a navigation stack presented over the window, when it is up.
    template <typename Screen>
    Screen* presentedInStack() const {
        for (ui::ViewController* controller : app().window()->presentationHost()->presentedControllers()) {
            if (auto* stack = qobject_cast<ui::NavigationController*>(controller)) {
                if (auto* screen = qobject_cast<Screen*>(stack->topViewController())) {
                    return screen;
                }
            }
        }
        return nullptr;
    }
    // The file screen the shelves present, when it is up.
    FileViewController* fileScreen() const;
    // Pages are drawn in the background; the screenshot waits until every page image on screen is done.
    bool pagesRendered();

    // The faults the server has not applied yet (a held answer's fault goes once its request came), and the
    // release of every answer it holds.
    nlohmann::json pendingServerFaults() const;
    bool releaseHeldAnswers();

    // Plays a part the server's other users play through the emulator's control API (a POST of `body` to `path`);
    // false when the emulator did not take it.
    bool playOnServer(const std::string& path, const nlohmann::json& body);

    // How many countries the generated content offers (the first is Germany, the second the United Kingdom, the third
    // France, which the app has no text table for).
    virtual int contentLocales() const { return 2; }

    // What the generated content says, for the locale the journey chooses.
    const nlohmann::json& content() const { return s_content; }
    std::string localeID() const;
    std::string localeTitle() const;
    std::string userName() const;
    std::string password() const;
    // Documents the shelves show in the chosen locale now: every one, and the highlights (of the chosen locale, or
    // of the locale `locale`).
    std::set<qint64> visibleDocumentIDs() const;
    std::set<qint64> highlightIDs() const { return highlightIDs(localeID()); }
    std::set<qint64> highlightIDs(const std::string& locale) const;
    // A shareable PDF shown in the chosen locale that sits in a third-level category; the category path to it
    // (top level first) is written to `path`.
    qint64 pdfInThirdLevel(std::vector<std::string>* path) const;
    const nlohmann::json* document(qint64 id) const;
    // The first PDF the shelf shows that asks for no read confirmation (and that may be shared, when `shareable`);
    // 0 when it shows none yet.
    qint64 shownPdf(ShelfViewController* shelf, bool shareable) const;
    const nlohmann::json* category(const std::string& id) const;
    // The ids of the categories the content places directly below `parent` (empty: the current locale's top level).
    std::set<std::string> categoriesBelow(const std::string& parent) const;

    std::unique_ptr<emulator::EmulatorServer> m_server;
    QString m_baseUrl;
    testsupport::ClosedPort m_closedPort;
    QTemporaryDir m_dir;
    std::shared_ptr<keychain::InMemoryBackend> m_keychain = std::make_shared<keychain::InMemoryBackend>();
    // The app's download idle limit, handed over at launch (zero: the app's own).
    std::chrono::milliseconds m_downloadIdleLimit{0};
    std::unique_ptr<AppDelegate> m_delegate;
    // Only for the test kit's settle, which delivers deferred deletions; the app itself runs on the real clock.
    dispatch::ManualClock m_idleClock;
    int m_step = 0;
    bool m_inChild = false;

    static inline std::unique_ptr<QTemporaryDir> s_folder;
    static inline nlohmann::json s_content;
    static inline std::string s_error;
    static inline int s_journeys = 0;
    // How many documents the generator makes for this test binary's run; a suite that needs longer shelves sets more
    // before its first journey starts.
    static constexpr int kGeneratedDocuments = 24;
    static inline int s_generatedDocuments = kGeneratedDocuments;

private:
    bool isShownNow(const nlohmann::json& document, const std::string& locale) const;
};

}  // namespace journeys

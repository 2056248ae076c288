// The settings tab against the emulator's generated content: which groups the list shows and in what order, the
// rows of a group and what a change does at once, the resets, the imprint, the log export and the logout, with
// screenshots at both idioms in English and German.
#include "QVPDFKit/QVPDFWebsiteViewController.h"
#include "app/backend/EmmLoginViewController.h"
#include "app/backend/LoginViewController.h"
#include "app/backend/SyncManager.h"
#include "app/foundation/account/AccountManager.h"
#include "app/foundation/account/KeychainBridge.h"
#include "app/foundation/alerts/LoadView.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/Imprint.h"
#include "app/foundation/entities/Locale.h"
#include "app/foundation/entities/User.h"
#include "app/foundation/logging/HTTPTrafficLogger.h"
#include "app/foundation/theme/GradientButton.h"
#include "app/foundation/theme/Theme.h"
#include "app/foundation/tracking/TrackingOptInHelper.h"
#include "app/shell/settings/SettingDetailViewController.h"
#include "app/shell/settings/SettingGroupCell.h"
#include "app/shell/settings/SettingViewCell.h"
#include "app/shell/settings/SettingViewController.h"
#include "app/shell/start/AppDelegate.h"
#include "app/shell/start/CustomNavigationController.h"
#include "app/shell/start/CustomSplitViewController.h"
#include "app/shell/start/CustomTabBarController.h"
#include "app/shell/start/LocaleViewController.h"
#include "app/shell/start/TabBarItems.h"
#include "platform/core/Clock.h"
#include "platform/core/NotificationCenter.h"
#include "platform/device/MailComposeController.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Context.h"
#include "platform/ui/AlertHost.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/shell/LibraryTestWorld.h"
#include "tests/support/ServerThemes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTest>
#include <QUrl>

#include <unzip.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace backendtest {
namespace {

namespace testkit = ui::testkit;
using device::MailComposeController;

// Drains the main queue, waits until no animation is running, then drains again, so that work
// queued while the animations ran is handled before the caller inspects the screen.
void settle() {
    testsupport::drainMainQueue();
    testsupport::spinUntil([] { return ui::Animation::runningCount() == 0; });
    testsupport::drainMainQueue();
}

// One setting entry in the shape the store's defaults use: "alt" is the caption the row shows (the
// tests compare captionLabel to it), "uitype" picks the control, and visible=false keeps the row
// out of its group's detail screen.
QVariantMap setting(const QString& key, const QString& alt, const QString& uiType, const QVariant& value,
                    bool visible = true) {
    return {{QStringLiteral("key"), key},
            {QStringLiteral("alt"), alt},
            {QStringLiteral("uitype"), uiType},
            {QStringLiteral("value"), value},
            {QStringLiteral("visible"), visible}};
}

// One group entry around its settings; a group passed with visible=false is left out of the list's
// titles, while a visible group with no settings still appears there.
QVariantMap group(const QString& key, const QString& alt, const QVariantList& settings, bool visible = true) {
    return {{QStringLiteral("key"), key},
            {QStringLiteral("alt"), alt},
            {QStringLiteral("visible"), visible},
            {QStringLiteral("settings"), settings}};
}

// The names of the entries of the zip at `path`.
QStringList zipEntries(const QString& path) {
    // Stays empty when the archive cannot be opened, so a missing or broken zip shows up as absent
    // entries rather than as a crash.
    QStringList names;
    unzFile zip = unzOpen64(QFile::encodeName(path).constData());
    if (!zip) {
        return names;
    }
    // Walks the entries in archive order and stops at the first one whose header cannot be read,
    // keeping the names gathered so far.
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        char name[512] = {};
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK) {
            break;
        }
        names << QString::fromUtf8(name);
    }
    // Closed on every path that opened it; the early return above happens only when nothing was
    // opened.
    unzClose(zip);
    return names;
}

class SettingsScreenTest : public LibraryTestWorld {
protected:
    // When the base world fails fatally, nothing below is installed; TearDown then finds m_manager
    // null and skips stopping it and clearing the server's faults.
    void SetUp() override {
        LibraryTestWorld::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // A snapshot of the app store's groups, taken before any test writes, which TearDown
        // replays value by value.
        m_saved = SettingsManager::sharedInstance().getSettingGroups();
        // The version the version row shows.
        QCoreApplication::setApplicationVersion(QStringLiteral("4.2.1"));
        // A sync manager of its own, driven by the manual clock, so its timers fire only when a
        // test advances m_clock; it is also made the shared sync control that the app's code
        // reaches.
        m_manager = std::make_shared<SyncManager>();
        m_manager->setClock(&m_clock);
        SyncControl::setShared(m_manager);
        // As start-up wires it: a reset ends in the login screen of the deployment's mode.
        m_manager->setLoginScreenPresenter([this] { AppDelegate::showLoginScreenIn(m_window.get()); });
        // Alerts are drawn in the window under test, whichever window the platform last made active.
        ui::AlertHost::shared().setSurfaceProvider([this]() -> QWidget* { return m_window.get(); });
        // Mail is always reported as available, so the log row takes the mail path instead of an
        // unavailability branch.
        MailComposeController::setAvailabilityCheck([] { return true; });
        // Replaces launching a mail program: every "--attach" followed by a path adds that path
        // and its zip entries, a trailing "--attach" with nothing after it is skipped by the i + 1
        // bound, the mail count goes up, and the launch is reported as finished.
        MailComposeController::setLauncher(
            [this](const QString&, const QStringList& arguments, MailComposeController::LaunchFinished done) {
                // The archive is read while the mail program would have it, before the composer tidies up.
                for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
                    if (arguments.at(i) == QLatin1String("--attach")) {
                        m_attachments << arguments.at(i + 1);
                        m_attachedEntries << zipEntries(arguments.at(i + 1));
                    }
                }
                ++m_mails;
                done({true, false, 0, {}});
            });
    }

    // Order matters: the manager stops and the server's faults go before the window is destroyed,
    // and the window's widgets are deleted before the custom store that screens built over it may
    // point to.
    void TearDown() override {
        if (m_manager) {
            m_manager->stop();
            control("DELETE", "/_control/faults");
            testsupport::drainMainQueue();
        }
        m_window.reset();
        // Runs the deleteLater calls that destroying the window queued, so those objects are gone
        // before m_custom is released.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_custom.reset();
        // Empty hooks hand mail and alerts back to their default behaviour for the next test.
        MailComposeController::setLauncher({});
        MailComposeController::setAvailabilityCheck({});
        ui::AlertHost::shared().setSurfaceProvider({});
        // The settings store lives for the process: every value a test changed goes back.
        for (const QVariant& savedGroup : m_saved) {
            const QVariantMap map = savedGroup.toMap();
            for (const QVariant& savedSetting : map.value(QStringLiteral("settings")).toList()) {
                const QVariantMap s = savedSetting.toMap();
                SettingsManager::sharedInstance().writeSettingInGroup(map.value(QStringLiteral("key")).toString(),
                                                                      s.value(QStringLiteral("key")).toString(),
                                                                      s.value(QStringLiteral("value")));
            }
        }
        // Restores the base world's sync control and detaches the manual clock before the manager
        // is released.
        SyncControl::setShared(m_sync);
        if (m_manager) {
            m_manager->setClock(nullptr);
        }
        m_manager.reset();
        LibraryTestWorld::TearDown();
    }

    // A store of its own, from `groups` as its defaults, in a folder of the test.
    SettingsManager* customSettings(const QVariantList& groups) {
        // The folder is wiped first, so a test that builds several custom stores in a loop starts
        // each one from its defaults rather than from the previous store's values.
        const QString folder = m_dir.filePath(QStringLiteral("custom-settings"));
        QDir(folder).removeRecursively();
        EXPECT_TRUE(QDir().mkpath(folder));
        const QString defaults = m_dir.filePath(QStringLiteral("CustomDefaults.plist"));
        EXPECT_TRUE(propertylist::writeFile(defaults, QVariantMap{{QStringLiteral("Groups"), groups}}));
        // Replacing m_custom destroys any earlier custom store; callers reset the window that
        // showed it beforehand.
        m_custom = std::make_unique<SettingsManager>(SettingsManager::Options{defaults, folder, {}});
        return m_custom.get();
    }

    void writeDeploymentWith(const QString& loginMode, const QVariantMap& extra = {}) {
        // The deployment always carries the generated app secret; entries in `extra` are inserted
        // over it, so a caller could also replace LoginSecret.
        QVariantMap values{{QStringLiteral("LoginSecret"), QString::fromStdString(m_generated["appSecret"])}};
        values.insert(extra);
        writeDeployment(loginMode, values);
    }

    // The settings as the tab bar builds them, over `settings` (the app's store when null): on tablets the list
    // beside its detail screen, on phones the list in its navigation stack.
    SettingViewController* showSettings(SettingsManager* settings = nullptr) {
        // The list and, on tablets, the detail screen share the same store and manager;
        // setDetailVC is what lets openGroup find the detail screen there, while on phones a tap
        // pushes the detail onto the stack.
        auto* list = new SettingViewController(settings, m_manager);
        auto* stack = new CustomNavigationController(list);
        if (ui::Device::isPad()) {
            auto* detail = new SettingDetailViewController(settings, m_manager);
            list->setDetailVC(detail);
            auto* split = new CustomSplitViewController;
            split->setViewControllers({stack, new CustomNavigationController(detail)});
            split->setPreferredDisplayMode(ui::SplitDisplayMode::OneBesideSecondary);
            showWindow(split);
        } else {
            showWindow(stack);
        }
        // Settles before returning so the first layout and any appearance animation are done when
        // the caller looks at cells.
        settle();
        return list;
    }

    // The real tab bar of the app with its settings tab chosen.
    SettingViewController* showSettingsTab() {
        // The items are kept in a member because the tab bar is built from a reference to them and
        // must not outlive them.
        m_items = std::make_unique<TabBarItems>();
        CustomTabBarController* tabs = CustomTabBarController::makeWithItems(*m_items);
        showWindow(tabs);
        tabs->setSelectedViewController(tabs->tabWithScreen(QStringLiteral("SettingViewController")));
        settle();
        // Null when that tab's screen is not a SettingViewController; callers assert on it.
        return qobject_cast<SettingViewController*>(tabs->screenNamed(QStringLiteral("SettingViewController")));
    }

    // Taps the row of the group `key` in the list; the detail screen that shows it.
    SettingDetailViewController* openGroup(SettingViewController* list, const QString& key) {
        // The group's index in list->groups() is taken as its row in section 0, so this relies on
        // the table showing the groups in that order.
        const QVariantList& groups = list->groups();
        const auto found = std::find_if(groups.begin(), groups.end(), [&](const QVariant& g) {
            return g.toMap().value(QStringLiteral("key")).toString() == key;
        });
        if (found == groups.end()) {
            ADD_FAILURE() << "no group " << key.toStdString();
            return nullptr;
        }
        const auto row = ui::IndexPath::forRow(static_cast<int>(found - groups.begin()), 0);
        // Scrolled into view first because cellForRowAt only yields cells for rows on screen,
        // which the null check below reports.
        list->tableView()->scrollToItem(row);
        settle();
        ui::TableViewCell* cell = list->tableView()->cellForRowAt(row);
        if (!cell) {
            ADD_FAILURE() << "group row not shown " << key.toStdString();
            return nullptr;
        }
        // Tapped 24 points from the left at mid-height, where the caption sits, so no control
        // inside the row takes the tap.
        testkit::tap(cell, QPoint(24, cell->height() / 2));
        settle();
        // On tablets the detail screen is the fixed one beside the list; on phones it is whatever
        // the tap pushed onto the navigation stack, then checked against the requested key.
        SettingDetailViewController* detail = list->detailVC();
        if (!ui::Device::isPad()) {
            detail = qobject_cast<SettingDetailViewController*>(list->navigationController()->topViewController());
        }
        EXPECT_NE(detail, nullptr);
        if (detail) {
            EXPECT_EQ(detail->getGroup().value(QStringLiteral("key")).toString(), key);
        }
        return detail;
    }

    // The shown row of the setting `key`.
    static SettingViewCell* rowOf(SettingDetailViewController* detail, const QString& key) {
        // The screen's group holds only its shown settings, so a hidden key is never found and
        // yields null, which the hidden-row case expects.
        const QVariantList settings = detail->getGroup().value(QStringLiteral("settings")).toList();
        for (int i = 0; i < settings.size(); ++i) {
            if (settings.at(i).toMap().value(QStringLiteral("key")).toString() == key) {
                const auto row = ui::IndexPath::forRow(i, 0);
                detail->tableView()->scrollToItem(row);
                settle();
                // Null also when the row's cell is not a SettingViewCell.
                return qobject_cast<SettingViewCell*>(detail->tableView()->cellForRowAt(row));
            }
        }
        return nullptr;
    }

    // Taps a row where its caption is, as a user chooses an action row.
    static void tapRow(SettingViewCell* row) {
        // The assert ends only this helper; a null row makes the calling test fail but it goes on
        // to its next line.
        ASSERT_NE(row, nullptr);
        testkit::tap(row, QPoint(24, row->height() / 2));
        settle();
    }

    // The plus half is the right one and the minus half the left: for a stepper 100 wide, plus is
    // tapped at x 75 and minus at x 25, both 10 down; neither helper settles.
    static void tapPlus(ui::Stepper* stepper) { testkit::tap(stepper, QPoint(stepper->width() * 3 / 4, 10)); }
    static void tapMinus(ui::Stepper* stepper) { testkit::tap(stepper, QPoint(stepper->width() / 4, 10)); }

    // Plain substring match over the logged requests, e.g. "/read/confirm/" picks every read
    // confirmation whatever its document id.
    std::vector<std::string> requestsContaining(const std::string& part) {
        std::vector<std::string> found;
        for (const std::string& request : loggedRequests()) {
            if (request.find(part) != std::string::npos) {
                found.push_back(request);
            }
        }
        return found;
    }

    // Documents of the current user, by id.
    static std::vector<File*> usersDocuments() {
        // Sorted by id so files[0] and files[1] name the same documents on every run.
        std::vector<File*> files = AccountManager::currentUser()->files();
        std::sort(files.begin(), files.end(), [](File* a, File* b) { return a->cmsID() < b->cmsID(); });
        return files;
    }

    // Marks a read that needs confirming; `sent` false leaves it waiting to be sent, true records
    // it as already sent.
    static void markRead(File* file, bool sent) {
        file->setNeedsReadConfirmation(true);
        file->setConfirmationDate(QDateTime::currentDateTimeUtc());
        file->setDidSendReadConfirmation(sent);
    }

    // Timers armed by m_manager fire only when this clock is advanced; pendingCount tells how many
    // are armed.
    dispatch::ManualClock m_clock;
    std::shared_ptr<SyncManager> m_manager;
    std::unique_ptr<SettingsManager> m_custom;
    std::unique_ptr<TabBarItems> m_items;
    QVariantList m_saved;
    // Paths and entry names the mail launcher recorded, plus how many mails it was asked to send.
    QStringList m_attachments;
    QStringList m_attachedEntries;
    int m_mails = 0;
};

// ---- The group list ----

TEST_F(SettingsScreenTest, TheLoginModeAndTheConsentPromptDecideTheGroupsAndTheLogoutButton) {
    // loginGroups covers both the login and the logout group, consentPrompt decides the tracking
    // group, and logoutButton tells whether a logout item exists at all.
    struct Case {
        const char* name;
        const char* loginMode;
        bool consentPrompt;
        bool autoLogin;
        ui::Idiom idiom;
        bool loginGroups;
        bool logoutButton;
    };
    const Case cases[] = {
        {"personal tablet", "personal", true, false, ui::Idiom::Tablet, true, true},
        {"personal phone", "personal", true, false, ui::Idiom::Phone, true, true},
        {"shared user tablet", "default", false, false, ui::Idiom::Tablet, false, false},
        {"shared user phone", "default", false, false, ui::Idiom::Phone, false, false},
        {"skip-login user phone", "personal", false, true, ui::Idiom::Phone, true, false},
        {"skip-login user tablet", "personal", false, true, ui::Idiom::Tablet, true, true},
        {"managed phone", "emm", true, false, ui::Idiom::Phone, true, true},
    };
    // Each case writes its deployment before the list is built, and the window is dropped at the
    // end so the next case builds a fresh list.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useIdiom(c.idiom);
        writeDeploymentWith(QString::fromLatin1(c.loginMode),
                            {{QStringLiteral("TrackingOptInPrompt"), c.consentPrompt},
                             {QStringLiteral("AutoLoginWithSkipLoginUser"), c.autoLogin}});
        SettingViewController* list = showSettings();
        QStringList keys;
        for (const QVariant& g : list->groups()) {
            keys << g.toMap().value(QStringLiteral("key")).toString();
        }
        EXPECT_EQ(keys.contains(QStringLiteral("LOGIN_SETTINGS")), c.loginGroups);
        EXPECT_EQ(keys.contains(QStringLiteral("LOGOUT_SETTINGS")), c.loginGroups);
        EXPECT_EQ(keys.contains(QStringLiteral("TRACKING_SETTINGS")), c.consentPrompt);
        EXPECT_TRUE(keys.contains(QStringLiteral("SYNC_SETTINGS")));
        // On tablets the logout item sits on the detail screen and the list carries none; on
        // phones it is on the list.
        ui::BarButtonItem* logout = c.idiom == ui::Idiom::Tablet ? list->detailVC()->logoutItem() : list->logoutItem();
        EXPECT_EQ(logout != nullptr, c.logoutButton);
        if (c.idiom == ui::Idiom::Tablet) {
            EXPECT_EQ(list->logoutItem(), nullptr);
        }
        m_window.reset();
    }
}

// Without a keyring no password outlives the run, so the list offers no switch to save one; the stored choice stays as
// it is. The login group, which holds nothing else, is then left out rather than shown empty; a login group with
// further rows keeps them.
TEST_F(SettingsScreenTest, NoSavingOfThePasswordIsOfferedWithoutAKeyring) {
    writeDeploymentWith(QStringLiteral("personal"));
    // Stored as on before any case, so the checks at the end show that hiding the offer never
    // overwrote the choice.
    SettingsManager::sharedInstance().writeSettingInGroup(settingkeys::kLoginGroup, settingkeys::kLoginSavePassword,
                                                          true);
    // A custom store whose login group has a second row, OTHER, to show the group survives when
    // only the password row goes.
    SettingsManager* withMore = customSettings({
        group(settingkeys::kLoginGroup, QStringLiteral("Login"),
              {setting(settingkeys::kLoginSavePassword, QStringLiteral("Remember password"), QStringLiteral("switch"),
                       true),
               setting(QStringLiteral("OTHER"), QStringLiteral("Other"), QStringLiteral("switch"), false)}),
    });
    // The original keyring backend is kept to switch back between cases and at the end, since the
    // memory-only keychain replaces it.
    const std::shared_ptr<keychain::KeychainBackend> keyring = KeychainBridge::backend();
    struct Case {
        const char* name;
        bool memoryOnly;
        ui::Idiom idiom;
    };
    const Case cases[] = {
        {"keyring tablet", false, ui::Idiom::Tablet},
        {"keyring phone", false, ui::Idiom::Phone},
        {"memory only tablet", true, ui::Idiom::Tablet},
        {"memory only phone", true, ui::Idiom::Phone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useIdiom(c.idiom);
        if (c.memoryOnly) {
            KeychainBridge::useMemoryOnlyKeychain();
        } else {
            KeychainBridge::setBackend(keyring);
        }
        // Guards the case: the rest means nothing if the switch of keychain did not take.
        ASSERT_EQ(KeychainBridge::keepsCredentialsInMemoryOnly(), c.memoryOnly);

        SettingViewController* list = showSettings();
        QStringList keys;
        for (const QVariant& g : list->groups()) {
            keys << g.toMap().value(QStringLiteral("key")).toString();
        }
        // With a keyring the app's login group holds exactly one row, so without one the whole
        // group disappears.
        EXPECT_EQ(keys.contains(settingkeys::kLoginGroup), !c.memoryOnly);
        EXPECT_TRUE(keys.contains(settingkeys::kLogoutGroup));
        if (!c.memoryOnly) {
            SettingDetailViewController* login = openGroup(list, settingkeys::kLoginGroup);
            ASSERT_NE(login, nullptr);
            EXPECT_EQ(login->tableView()->numberOfRowsInSection(0), 1);
            SettingViewCell* save = rowOf(login, settingkeys::kLoginSavePassword);
            ASSERT_NE(save, nullptr);
            ASSERT_NE(save->switchControl(), nullptr);
            EXPECT_TRUE(save->switchControl()->isOn());
        }
        m_window.reset();

        // In the custom store the login group stays: 2 rows with a keyring, 1 (OTHER) without.
        list = showSettings(withMore);
        SettingDetailViewController* login = openGroup(list, settingkeys::kLoginGroup);
        ASSERT_NE(login, nullptr);
        EXPECT_EQ(login->tableView()->numberOfRowsInSection(0), c.memoryOnly ? 1 : 2);
        EXPECT_EQ(rowOf(login, settingkeys::kLoginSavePassword) != nullptr, !c.memoryOnly);
        EXPECT_NE(rowOf(login, QStringLiteral("OTHER")), nullptr);
        m_window.reset();

        // Only the offer goes: the stored choice is kept for a run that has a keyring again.
        EXPECT_EQ(SettingsManager::sharedInstance().getSettingInGroup(settingkeys::kLoginGroup,
                                                                      settingkeys::kLoginSavePassword),
                  true);
        EXPECT_EQ(withMore->getSettingInGroup(settingkeys::kLoginGroup, settingkeys::kLoginSavePassword), true);
    }
    // Puts the real keyring back so later tests do not run memory-only.
    KeychainBridge::setBackend(keyring);
}

TEST_F(SettingsScreenTest, HiddenGroupsAndSettingsAreLeftOutAndTitlesSortWithTheirAccentsAmongTheirLetters) {
    // Expected order ignores case and folds accents: apple, eagle, Éclairage (read as E, and c
    // comes before x), Export, Zebra; G_HIDDEN is absent and the groups with no settings are still
    // listed.
    SettingsManager* settings = customSettings({
        group(QStringLiteral("G_ZEBRA"), QStringLiteral("Zebra"), {}),
        group(QStringLiteral("G_ECLAIR"),
              QString::fromUtf8("\xC3\x89"
                                "clairage"),
              {setting(QStringLiteral("SHOWN"), QStringLiteral("Shown"), QStringLiteral("switch"), true),
               setting(QStringLiteral("HIDDEN"), QStringLiteral("Hidden"), QStringLiteral("switch"), true, false),
               setting(QStringLiteral("ALSO_SHOWN"), QStringLiteral("Also shown"), QStringLiteral("text"),
                       QStringLiteral("x"))}),
        group(QStringLiteral("G_EXPORT"), QStringLiteral("Export"), {}),
        group(QStringLiteral("G_HIDDEN"), QStringLiteral("Hidden group"), {}, false),
        group(QStringLiteral("G_EAGLE"), QStringLiteral("eagle"), {}),
        group(QStringLiteral("G_APPLE"), QStringLiteral("apple"), {}),
    });
    for (const ui::Idiom idiom : {ui::Idiom::Tablet, ui::Idiom::Phone}) {
        useIdiom(idiom);
        SettingViewController* list = showSettings(settings);
        EXPECT_EQ(list->groupTitles(), (QStringList{QStringLiteral("apple"), QStringLiteral("eagle"),
                                                    QString::fromUtf8("\xC3\x89"
                                                                      "clairage"),
                                                    QStringLiteral("Export"), QStringLiteral("Zebra")}));
        SettingDetailViewController* detail = openGroup(list, QStringLiteral("G_ECLAIR"));
        ASSERT_NE(detail, nullptr);
        // Two rows out of three: HIDDEN was defined with visible=false.
        EXPECT_EQ(detail->tableView()->numberOfRowsInSection(0), 2);
        EXPECT_NE(rowOf(detail, QStringLiteral("SHOWN")), nullptr);
        EXPECT_NE(rowOf(detail, QStringLiteral("ALSO_SHOWN")), nullptr);
        EXPECT_EQ(rowOf(detail, QStringLiteral("HIDDEN")), nullptr);
        m_window.reset();
    }
}

// A switch of the UI language brings the version group back to the detail screen and re-titles both screens; the
// list is rebuilt before every appearance, so a change of the deployment shows at once.
TEST_F(SettingsScreenTest, ALanguageSwitchShowsTheVersionGroupAgainInTheNewLanguage) {
    // No idiom is set here, so the screens come from the fixture's default; the assert requires a
    // detail screen beside the list, which starts on the version group.
    SettingViewController* list = showSettings();
    SettingDetailViewController* detail = list->detailVC();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->getGroup().value(QStringLiteral("key")).toString(), settingkeys::kVersionInfosGroup);
    ASSERT_NE(openGroup(list, settingkeys::kSyncGroup), nullptr);
    EXPECT_EQ(detail->title(), QStringLiteral("Sync"));

    // Setting the language alone is not enough; the screens react to the posted notification.
    LanguageSwitcher::setLanguage(QStringLiteral("de"));
    core::NotificationCenter::defaultCenter().post(LocaleManager::languageSwitchNotification());
    settle();
    // After the switch the detail screen is back on the version group, and the list has no
    // selected row to match it.
    EXPECT_EQ(detail->getGroup().value(QStringLiteral("key")).toString(), settingkeys::kVersionInfosGroup);
    EXPECT_EQ(detail->title(), QStringLiteral("Version"));
    EXPECT_EQ(list->title(), QStringLiteral("Optionen"));
    EXPECT_EQ(detail->logoutItem()->title(), QStringLiteral("Abmelden"));
    EXPECT_FALSE(list->tableView()->indexPathForSelectedRow().has_value());
    EXPECT_TRUE(list->groupTitles().contains(QStringLiteral("Synchronisation")));
    // The language is process-wide, so it goes back to English for the tests that follow.
    LanguageSwitcher::setLanguage(QStringLiteral("en"));
}

// The tabs are made at login, before the country (and with it the language) is chosen: a list first shown after the
// switch speaks the new language too.
TEST_F(SettingsScreenTest, AListFirstShownAfterALanguageSwitchSpeaksTheNewLanguage) {
    // The tab bar is built and shown in English, and the settings tab is chosen only after the
    // switch to German.
    m_items = std::make_unique<TabBarItems>();
    CustomTabBarController* tabs = CustomTabBarController::makeWithItems(*m_items);
    showWindow(tabs);
    settle();
    LanguageSwitcher::setLanguage(QStringLiteral("de"));
    core::NotificationCenter::defaultCenter().post(LocaleManager::languageSwitchNotification());
    settle();
    tabs->setSelectedViewController(tabs->tabWithScreen(QStringLiteral("SettingViewController")));
    settle();
    auto* list = qobject_cast<SettingViewController*>(tabs->screenNamed(QStringLiteral("SettingViewController")));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->title(), QStringLiteral("Optionen"));
    // Both titles are checked because each can be what a bar shows.
    EXPECT_EQ(list->navigationItem()->title(), QStringLiteral("Optionen"));
    LanguageSwitcher::setLanguage(QStringLiteral("en"));
}

// ---- Rows ----

TEST_F(SettingsScreenTest, StepperValuesOutsideTheirRangeAreStoredClampedAndUnknownKindsShowAsText) {
    // `stored` is what the store holds, `shown` the value after clamping, and `rewritten` whether
    // the store gets the clamped value back as a Double; the table implies bounds of 5 to 120 for
    // SYNC_INTERVAL and 1 to 30 for UNREAD_SHARE_LINKS_DAYS.
    struct Case {
        const char* key;
        QVariant stored;
        double shown;
        bool rewritten;
    };
    const Case cases[] = {
        {"SYNC_INTERVAL", 500, 120, true},
        {"SYNC_INTERVAL", 2, 5, true},
        {"SYNC_INTERVAL", 45, 45, false},
        {"UNREAD_SHARE_LINKS_DAYS", 0, 1, true},
        {"UNREAD_SHARE_LINKS_DAYS", 45.5, 30, true},
        {"UNREAD_SHARE_LINKS_DAYS", 3, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.stored.toString().toStdString());
        // The bounds follow the key, not the group: G_ROWS reuses the app's keys, so 500 shows as
        // 120 and 45.5 shows as 30.
        SettingsManager* settings = customSettings(
            {group(QStringLiteral("G_ROWS"), QStringLiteral("Rows"),
                   {setting(QString::fromLatin1(c.key), QStringLiteral("Number"), QStringLiteral("stepper"), c.stored),
                    setting(QStringLiteral("ODD"), QStringLiteral("A kind of its own"), QStringLiteral("slider"),
                            QStringLiteral("7 items")),
                    setting(QStringLiteral("VERSION"), QStringLiteral("Version"), QStringLiteral("text"),
                            QStringLiteral("{APP_VERSION}")),
                    setting(QStringLiteral("RESET"), QStringLiteral("Reset"), QStringLiteral("text"),
                            QStringLiteral("{RESET_SYNC}"))})});
        SettingViewController* list = showSettings(settings);
        SettingDetailViewController* detail = openGroup(list, QStringLiteral("G_ROWS"));
        ASSERT_NE(detail, nullptr);
        SettingViewCell* row = rowOf(detail, QString::fromLatin1(c.key));
        ASSERT_NE(row, nullptr);
        ASSERT_NE(row->stepper(), nullptr);
        EXPECT_EQ(row->stepper()->value(), c.shown);
        // The label shows the integer, e.g. a clamped 5.0 as "5".
        EXPECT_EQ(row->stepperLabel()->text(), QString::number(static_cast<int>(c.shown)));
        const QVariant after = settings->getSettingInGroup(QStringLiteral("G_ROWS"), QString::fromLatin1(c.key));
        if (c.rewritten) {
            EXPECT_EQ(after.typeId(), QMetaType::Double);
            EXPECT_EQ(after.toDouble(), c.shown);
        } else {
            // A value already in range is left as stored, e.g. an int 45 stays an int rather than
            // becoming 45.0.
            EXPECT_EQ(after, c.stored);
        }

        SettingViewCell* odd = rowOf(detail, QStringLiteral("ODD"));
        ASSERT_NE(odd, nullptr);
        // "slider" is not a kind the row knows, so it gets neither switch nor stepper and shows
        // its value as text.
        EXPECT_EQ(odd->switchControl(), nullptr);
        EXPECT_EQ(odd->stepper(), nullptr);
        ASSERT_NE(odd->valueLabel(), nullptr);
        EXPECT_EQ(odd->valueLabel()->text(), QStringLiteral("7 items"));
        EXPECT_EQ(odd->captionLabel()->text(), QStringLiteral("A kind of its own"));
        // Placeholders are resolved: {APP_VERSION} shows the version set in SetUp, and
        // {RESET_SYNC} shows nothing beside its caption.
        EXPECT_EQ(rowOf(detail, QStringLiteral("VERSION"))->valueLabel()->text(), QStringLiteral("4.2.1"));
        EXPECT_EQ(rowOf(detail, QStringLiteral("RESET"))->valueLabel()->text(), QString());
        m_window.reset();
    }
}

TEST_F(SettingsScreenTest, AWriteTheStoreCannotKeepPutsTheControlBackAndSaysSo) {
    SettingsManager* settings = customSettings({group(
        QStringLiteral("G_ROWS"), QStringLiteral("Rows"),
        {setting(QStringLiteral("FLAG"), QStringLiteral("Flag"), QStringLiteral("switch"), false),
         setting(QStringLiteral("SYNC_INTERVAL"), QStringLiteral("Interval"), QStringLiteral("stepper"), 30.0)})});
    SettingViewController* list = showSettings(settings);
    SettingDetailViewController* detail = openGroup(list, QStringLiteral("G_ROWS"));
    ASSERT_NE(detail, nullptr);
    // A folder where the settings file goes: the store cannot replace it.
    const QString file = settings->getPathForWritablePlist();
    // The store wrote its file when it was built; removing it must succeed before a directory
    // takes its place.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file));

    SettingViewCell* flag = rowOf(detail, QStringLiteral("FLAG"));
    ASSERT_NE(flag, nullptr);
    testkit::tap(flag->switchControl());
    settle();
    EXPECT_TRUE(testkit::visibleAlerts().contains(QStringLiteral("Error")));
    // After the failed write the switch is off again and the store still holds false.
    EXPECT_FALSE(flag->switchControl()->isOn());
    EXPECT_EQ(settings->getSettingInGroup(QStringLiteral("G_ROWS"), QStringLiteral("FLAG")), false);
    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Ok")));
    settle();

    SettingViewCell* interval = rowOf(detail, QStringLiteral("SYNC_INTERVAL"));
    ASSERT_NE(interval, nullptr);
    tapPlus(interval->stepper());
    settle();
    EXPECT_TRUE(testkit::visibleAlerts().contains(QStringLiteral("Error")));
    // The failed step leaves the stepper, its label and the store at 30.
    EXPECT_EQ(interval->stepper()->value(), 30.0);
    EXPECT_EQ(interval->stepperLabel()->text(), QStringLiteral("30"));
    EXPECT_EQ(settings->getSettingInGroup(QStringLiteral("G_ROWS"), QStringLiteral("SYNC_INTERVAL")), 30.0);
    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Ok")));
    settle();

    // Once the file can be written again, the same change goes through.
    ASSERT_TRUE(QDir(file).removeRecursively());
    // The same tap as before, with no alert this time and the store now holding true.
    testkit::tap(flag->switchControl());
    settle();
    EXPECT_TRUE(testkit::visibleAlerts().isEmpty());
    EXPECT_TRUE(flag->switchControl()->isOn());
    EXPECT_EQ(settings->getSettingInGroup(QStringLiteral("G_ROWS"), QStringLiteral("FLAG")), true);
}

// Each step writes a floating-point number and re-arms the automatic sync from that moment with the new interval;
// at a bound the stepper goes no further.
TEST_F(SettingsScreenTest, SteppersStopAtTheirBoundsAndTheIntervalReArmsTheAutomaticSync) {
    SettingsManager& settings = SettingsManager::sharedInstance();
    // Written straight into the app's store before the list is built; TearDown puts the snapshot
    // back.
    settings.writeSettingInGroup(settingkeys::kSyncGroup, settingkeys::kAutoSync, true);
    settings.writeSettingInGroup(settingkeys::kSyncGroup, settingkeys::kSyncInterval, 30.0);
    settings.writeSettingInGroup(settingkeys::kFileSharingGroup, settingkeys::kUnreadShareLinksDays, 3);

    SettingViewController* list = showSettings();
    SettingDetailViewController* sharing = openGroup(list, settingkeys::kFileSharingGroup);
    ASSERT_NE(sharing, nullptr);
    SettingViewCell* days = rowOf(sharing, settingkeys::kUnreadShareLinksDays);
    ASSERT_NE(days, nullptr);
    EXPECT_EQ(days->stepperLabel()->text(), QStringLiteral("3"));
    // The steppers are read without settling: the label follows each tap at once, 3 to 2 and then
    // to 4 after two plus taps.
    tapMinus(days->stepper());
    EXPECT_EQ(days->stepperLabel()->text(), QStringLiteral("2"));
    tapPlus(days->stepper());
    tapPlus(days->stepper());
    EXPECT_EQ(days->stepperLabel()->text(), QStringLiteral("4"));
    const QVariant written =
        settings.getSettingInGroup(settingkeys::kFileSharingGroup, settingkeys::kUnreadShareLinksDays);
    // A step always stores a Double, although 3 was written as an int.
    EXPECT_EQ(written.typeId(), QMetaType::Double);
    EXPECT_EQ(written.toDouble(), 4.0);
    // Forty taps go well past the bound of 30, so the stepper stops there and refuses to go
    // further; forty taps down stop at 1.
    for (int i = 0; i < 40; ++i) {
        tapPlus(days->stepper());
    }
    EXPECT_EQ(days->stepper()->value(), 30.0);
    EXPECT_FALSE(days->stepper()->canIncrement());
    for (int i = 0; i < 40; ++i) {
        tapMinus(days->stepper());
    }
    EXPECT_EQ(days->stepper()->value(), 1.0);
    EXPECT_EQ(settings.numberSettingInGroup(settingkeys::kFileSharingGroup, settingkeys::kUnreadShareLinksDays), 1.0);

    // Auto sync runs before the interval changes, so a timer is armed for the change to replace.
    m_manager->startAutoSync();
    SettingDetailViewController* sync = openGroup(list, settingkeys::kSyncGroup);
    ASSERT_NE(sync, nullptr);
    SettingViewCell* interval = rowOf(sync, settingkeys::kSyncInterval);
    ASSERT_NE(interval, nullptr);
    EXPECT_EQ(interval->stepperLabel()->text(), QStringLiteral("30"));
    // Twenty minutes into the interval, one step to 31 minutes: the sync comes 31 minutes from now, not at 30.
    m_clock.advance(std::chrono::minutes(20));
    tapPlus(interval->stepper());
    EXPECT_EQ(settings.numberSettingInGroup(settingkeys::kSyncGroup, settingkeys::kSyncInterval), 31.0);
    // The re-armed timer replaced the old one rather than adding a second.
    EXPECT_EQ(m_clock.pendingCount(), 1u);
    clearRequestLog();
    // Fifty minutes after the start, which is 30 after the tap, nothing is sent; the sync comes
    // only at the 31st minute after the tap.
    m_clock.advance(std::chrono::minutes(30));
    testsupport::drainMainQueue();
    EXPECT_TRUE(loggedRequests().empty());
    EXPECT_FALSE(m_manager->isAutoSyncActive());
    m_clock.advance(std::chrono::minutes(1));
    EXPECT_TRUE(m_manager->isAutoSyncActive());
    // The sync runs for real against the server, so the test waits up to 60 seconds for it to
    // finish before checking that requests went out.
    EXPECT_TRUE(testsupport::spinUntil([&] { return !m_manager->isAutoSyncActive(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(loggedRequests().empty());

    // Up to the bound and no further; every step re-armed the timer, which stays one.
    for (int i = 0; i < 100; ++i) {
        tapPlus(interval->stepper());
    }
    EXPECT_EQ(interval->stepper()->value(), 120.0);
    EXPECT_EQ(interval->stepperLabel()->text(), QStringLiteral("120"));
    EXPECT_FALSE(interval->stepper()->canIncrement());
    for (int i = 0; i < 130; ++i) {
        tapMinus(interval->stepper());
    }
    EXPECT_EQ(interval->stepper()->value(), 5.0);
    EXPECT_EQ(settings.numberSettingInGroup(settingkeys::kSyncGroup, settingkeys::kSyncInterval), 5.0);
    EXPECT_EQ(m_clock.pendingCount(), 1u);
}

// A row shows what the store holds each time it appears: after a change, a visit to another tab and a click back on
// the settings tab, the switch and the stepper show the stored values, and the next step counts from the stored one.
TEST_F(SettingsScreenTest, RowsShowTheStoredValuesWhenTheTabIsChosenAgain) {
    SettingsManager& settings = SettingsManager::sharedInstance();
    for (const ui::Idiom idiom : {ui::Idiom::Tablet, ui::Idiom::Phone}) {
        SCOPED_TRACE(idiom == ui::Idiom::Tablet ? "tablet" : "phone");
        useIdiom(idiom);
        // Both values are written again for each idiom because the previous iteration changed
        // them.
        settings.writeSettingInGroup(settingkeys::kFileSharingGroup, settingkeys::kSendAsFile, true);
        settings.writeSettingInGroup(settingkeys::kFileSharingGroup, settingkeys::kUnreadShareLinksDays, 3.0);
        SettingViewController* list = showSettingsTab();
        ASSERT_NE(list, nullptr);
        auto* tabs = qobject_cast<CustomTabBarController*>(m_window->rootViewController());
        ASSERT_NE(tabs, nullptr);
        SettingDetailViewController* sharing = openGroup(list, settingkeys::kFileSharingGroup);
        ASSERT_NE(sharing, nullptr);

        SettingViewCell* asFile = rowOf(sharing, settingkeys::kSendAsFile);
        ASSERT_NE(asFile, nullptr);
        ASSERT_TRUE(asFile->switchControl()->isOn());
        testkit::tap(asFile->switchControl());
        settle();
        SettingViewCell* days = rowOf(sharing, settingkeys::kUnreadShareLinksDays);
        ASSERT_NE(days, nullptr);
        ASSERT_EQ(days->stepperLabel()->text(), QStringLiteral("3"));
        // Two steps from 3 down to 1, together with the switch turned off; both are checked in the
        // store before leaving the tab.
        tapMinus(days->stepper());
        tapMinus(days->stepper());
        settle();
        ASSERT_FALSE(settings.boolSettingInGroup(settingkeys::kFileSharingGroup, settingkeys::kSendAsFile));
        ASSERT_EQ(settings.numberSettingInGroup(settingkeys::kFileSharingGroup, settingkeys::kUnreadShareLinksDays),
                  1.0);

        // Away to another tab and back, with clicks on the tab bar.
        const int settingsTab = tabs->selectedIndex();
        const int otherTab = settingsTab == 0 ? 1 : 0;
        testkit::tap(tabs->tabBar(), tabs->tabRect(otherTab).center());
        settle();
        ASSERT_EQ(tabs->selectedIndex(), otherTab);
        testkit::tap(tabs->tabBar(), tabs->tabRect(settingsTab).center());
        settle();
        ASSERT_EQ(tabs->selectedIndex(), settingsTab);

        // The rows are fetched again rather than reusing the pointers, as the table may have
        // rebuilt its cells while the tab was away.
        asFile = rowOf(sharing, settingkeys::kSendAsFile);
        ASSERT_NE(asFile, nullptr);
        EXPECT_FALSE(asFile->switchControl()->isOn());
        days = rowOf(sharing, settingkeys::kUnreadShareLinksDays);
        ASSERT_NE(days, nullptr);
        EXPECT_EQ(days->stepperLabel()->text(), QStringLiteral("1"));
        EXPECT_EQ(days->stepper()->value(), 1.0);
        // The step counts from the stored 1, giving 2.
        tapPlus(days->stepper());
        settle();
        EXPECT_EQ(settings.numberSettingInGroup(settingkeys::kFileSharingGroup, settingkeys::kUnreadShareLinksDays),
                  2.0);
        m_window.reset();
        settle();
    }
}

TEST_F(SettingsScreenTest, LeavingOfflineModeSendsTheWaitingReadConfirmationsAndEnteringItSendsNothing) {
    const std::vector<File*> files = usersDocuments();
    ASSERT_GE(files.size(), 2u);
    // The first document's confirmation waits to be sent, the second's is already sent; both are
    // saved so the sync reads them from the store.
    markRead(files[0], false);
    markRead(files[1], true);
    ASSERT_FALSE(store::records::defaultContext().save().has_value());
    // The request path that shows the waiting confirmation went out.
    const std::string waiting = "/read/confirm/" + std::to_string(*files[0]->cmsID());

    SettingViewController* list = showSettings();
    SettingDetailViewController* offline = openGroup(list, settingkeys::kOfflineGroup);
    ASSERT_NE(offline, nullptr);
    SettingViewCell* row = rowOf(offline, settingkeys::kOfflineMode);
    ASSERT_NE(row, nullptr);
    ASSERT_FALSE(row->switchControl()->isOn());
    clearRequestLog();
    // Entering offline mode sends no confirmation at all.
    testkit::tap(row->switchControl());
    settle();
    EXPECT_TRUE(InterfaceManager::isInOfflineMode());
    EXPECT_TRUE(requestsContaining("/read/confirm/").empty());

    testkit::tap(row->switchControl());
    settle();
    EXPECT_FALSE(InterfaceManager::isInOfflineMode());
    // Up to 30 seconds for the waiting confirmation, then until the sending ends, so the count
    // below is final.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !requestsContaining(waiting).empty(); }, std::chrono::seconds(30)));
    testsupport::spinUntil([&] { return !m_manager->isSendingReadConfirmations(); });
    // Only the one that waited: the confirmation already sent does not go again.
    EXPECT_EQ(requestsContaining("/read/confirm/").size(), 1u);
}

TEST_F(SettingsScreenTest, TheTrackingSwitchFollowsAndSetsTheUsersAnswer) {
    // The consent prompt is on, so the tracking group is in the list.
    writeDeploymentWith(QStringLiteral("personal"), {{QStringLiteral("TrackingOptInPrompt"), true}});
    for (const bool answer : {true, false}) {
        SCOPED_TRACE(answer ? "accepted" : "declined");
        TrackingOptInHelper::setTrackingAccepted(answer);
        // The store says the opposite: the answer wins.
        SettingsManager::sharedInstance().writeSettingInGroup(settingkeys::kTrackingGroup,
                                                              settingkeys::kTrackingEnabled, !answer);
        SettingViewController* list = showSettings();
        SettingDetailViewController* tracking = openGroup(list, settingkeys::kTrackingGroup);
        ASSERT_NE(tracking, nullptr);
        SettingViewCell* row = rowOf(tracking, settingkeys::kTrackingEnabled);
        ASSERT_NE(row, nullptr);
        // The switch shows the helper's answer although the store holds the opposite.
        EXPECT_EQ(row->switchControl()->isOn(), answer);
        testkit::tap(row->switchControl());
        settle();
        // One tap flips the answer, marks it as given, and writes the same value into the store.
        EXPECT_EQ(TrackingOptInHelper::trackingAccepted(), !answer);
        EXPECT_TRUE(TrackingOptInHelper::trackingAnswered());
        EXPECT_EQ(SettingsManager::sharedInstance().boolSettingInGroup(settingkeys::kTrackingGroup,
                                                                       settingkeys::kTrackingEnabled),
                  !answer);
        m_window.reset();
    }
}

TEST_F(SettingsScreenTest, TheTrafficLogSwitchSetsTheLoggersLevel) {
    SettingViewController* list = showSettings();
    SettingDetailViewController* log = openGroup(list, settingkeys::kLogGroup);
    ASSERT_NE(log, nullptr);
    SettingViewCell* row = rowOf(log, settingkeys::kLogHttpTraffic);
    ASSERT_NE(row, nullptr);
    // Level 2 is a value the switch never sets, so each level seen below comes from a tap: 1 when
    // the switch turns on, 0 when off.
    HTTPTrafficLogger::sharedLogger().setLevel(2);
    const bool before = row->switchControl()->isOn();
    // The first tap flips the switch from its state before, the second flips it back.
    for (const bool expected : {!before, before}) {
        testkit::tap(row->switchControl());
        settle();
        EXPECT_EQ(HTTPTrafficLogger::sharedLogger().level(), expected ? 1u : 0u);
    }
}

// ---- Actions ----

TEST_F(SettingsScreenTest, TheReadConfirmationResetAsksAndClearsOnlyTheCurrentUsersDates) {
    const std::vector<File*> files = usersDocuments();
    ASSERT_GE(files.size(), 2u);
    markRead(files[0], true);
    // Of the current user's documents, one has its confirmation sent and one waits.
    markRead(files[1], false);
    // A document only another user of the device holds.
    User* other = User::userWithID(9'999, QStringLiteral("bob"));
    ASSERT_NE(other, nullptr);
    File* others = store::records::create<File>();
    others->setCmsID(987'654);
    others->setTitle(QStringLiteral("Bob's document"));
    other->addFilesObject(others);
    // The other user's document is marked read and sent; the reset must leave it so.
    markRead(others, true);
    ASSERT_FALSE(store::records::defaultContext().save().has_value());

    SettingViewController* list = showSettings();
    SettingDetailViewController* sync = openGroup(list, settingkeys::kSyncGroup);
    ASSERT_NE(sync, nullptr);
    // "No" first, which must change nothing, then "Yes", which clears both dates and the sent flag
    // of the current user's documents.
    for (const char* answer : {"No", "Yes"}) {
        tapRow(rowOf(sync, settingkeys::kResetReadConfirmations));
        ASSERT_TRUE(testkit::visibleAlerts().contains(QStringLiteral("Reset read confirmations")))
            << testkit::visibleAlerts().join(QStringLiteral(", ")).toStdString();
        ASSERT_TRUE(testkit::pressAlertButton(QString::fromLatin1(answer)));
        settle();
        const bool reset = std::string(answer) == "Yes";
        for (File* file : {files[0], files[1]}) {
            EXPECT_EQ(file->confirmationDate().isValid(), !reset) << answer;
            // Only after "Yes" is a set sent flag a failure; after "No" the first document keeps
            // its flag.
            EXPECT_FALSE(file->didSendReadConfirmation() && reset) << answer;
        }
        EXPECT_TRUE(others->confirmationDate().isValid());
        EXPECT_TRUE(others->didSendReadConfirmation());
    }
    // Saved: a fresh look at the store file agrees.
    EXPECT_FALSE(store::records::defaultContext().hasChanges());
}

// The exact question the sync reset asks, in English.
constexpr const char* kResetSyncQuestion =
    "Do you really want to reset the sync? All data except your user will be erased from this device, including your "
    "drawings, bookmarks, favorites and link basket items.";

// `managedScreen` says which login screen ends the reset, `row` is the key of the reset row, and
// `deletesData` whether the documents are gone afterwards.
struct ResetCase {
    const char* name;
    const char* loginMode;
    bool managedScreen;
    const char* row;
    const char* alertTitle;
    // The question names what goes: the sync reset takes the user's own work along.
    const char* alertMessage;
    bool deletesData;
};

// The whole fixture, run once per ResetCase.
class SettingsResetTest : public SettingsScreenTest, public ::testing::WithParamInterface<ResetCase> {};

// "No" leaves everything running, a download included; "Yes" shows the progress over the window, deletes the data
// (the sync reset) or forgets the sync stamps (the timestamp reset), logs out and shows the login screen of the
// deployment's mode.
TEST_P(SettingsResetTest, TheResetAsksFirstAndEndsInTheLoginScreenOfTheMode) {
    writeDeploymentWith(QString::fromLatin1(GetParam().loginMode));
    const std::vector<File*> files = usersDocuments();
    ASSERT_FALSE(files.empty());
    const qint64 held = *files[0]->cmsID();
    // A hold fault on the document's path keeps its download in the queue; every callback except
    // the progress one marks the download as ended.
    addFault({{"path", QUrl(files[0]->fileURL()).path().toStdString()}, {"kind", "hold"}});
    bool downloadEnded = false;
    m_manager->downloadFileWithID(
        held, [&] { downloadEnded = true; }, [](double) {}, [&](const Error&) { downloadEnded = true; },
        [&] { downloadEnded = true; });
    ASSERT_TRUE(m_manager->isInDownloadQueueWithFileID(held));

    SettingViewController* list = showSettings();
    SettingDetailViewController* sync = openGroup(list, settingkeys::kSyncGroup);
    ASSERT_NE(sync, nullptr);
    const QString row = QString::fromLatin1(GetParam().row);
    tapRow(rowOf(sync, row));
    ASSERT_TRUE(testkit::visibleAlerts().contains(QString::fromLatin1(GetParam().alertTitle)));
    EXPECT_EQ(ui::AlertHost::shared().currentAlert()->message(), QString::fromLatin1(GetParam().alertMessage));
    // "No" leaves the held download queued, no overlay up and the user logged in.
    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("No")));
    settle();
    EXPECT_TRUE(m_manager->isInDownloadQueueWithFileID(held));
    EXPECT_FALSE(downloadEnded);
    EXPECT_EQ(sync->windowOverlay(), nullptr);
    EXPECT_TRUE(LoginManager::isLoggedIn());

    tapRow(rowOf(sync, row));
    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Yes")));
    // The overlay with its bar is up before the reset starts.
    ASSERT_NE(sync->windowOverlay(), nullptr);
    ASSERT_NE(sync->resetProgress(), nullptr);
    EXPECT_EQ(sync->resetProgress()->progress(), 0.0);
    // The detail screen may be destroyed when the window's root is replaced, so it is only looked
    // at if it still exists.
    QPointer<SettingDetailViewController> screen(sync);
    const bool managed = GetParam().managedScreen;
    // Waits until the window's root is the login screen of the mode, the managed one for emm.
    ASSERT_TRUE(testsupport::spinUntil([&] {
        ui::ViewController* root = m_window->rootViewController();
        return managed ? qobject_cast<EmmLoginViewController*>(root) != nullptr
                       : qobject_cast<LoginViewController*>(root) != nullptr;
    }));
    settle();
    EXPECT_TRUE(downloadEnded);
    EXPECT_FALSE(LoginManager::isLoggedIn());
    // The sync reset leaves no documents in the store; the timestamp reset keeps them.
    EXPECT_EQ(store::records::findAll<File>(store::Predicate::truePredicate()).empty(), GetParam().deletesData);
    // No busy view is left in the window once the login screen is up.
    EXPECT_TRUE(m_window->findChildren<LoadView*>().isEmpty());
    if (screen) {
        EXPECT_EQ(screen->windowOverlay(), nullptr);
    }
}

// Each case's name becomes the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(
    LoginModes, SettingsResetTest,
    ::testing::Values(ResetCase{"sync_personal", "personal", false, "RESET_SYNC", "Reset sync", kResetSyncQuestion,
                                true},
                      ResetCase{"sync_managed", "emm", true, "RESET_SYNC", "Reset sync", kResetSyncQuestion, true},
                      ResetCase{"timestamps_personal", "personal", false, "RESET_TIMESTAMPS", "Reset timestamp",
                                "Do you really want to reset the timestamps? All data will be refetched from the "
                                "server.",
                                false}),
    [](const ::testing::TestParamInfo<ResetCase>& param) { return std::string(param.param.name); });

TEST_F(SettingsScreenTest, TheImprintShowsTheStoredOneOfflineAndANoticeWhenTheServerHasNone) {
    // `alert` is the title of the alert a case expects, or null when the imprint itself should
    // show.
    struct Case {
        const char* name;
        bool offline;
        int status;  // a fault of the server, 0 for none
        const char* alert;
    };
    const Case cases[] = {
        // Online first: the server's imprint is what the store keeps for offline use.
        {"online", false, 0, nullptr},
        {"offline", true, 0, nullptr},
        {"not found", false, 404, "Imprint"},
        {"server error", false, 500, "No connection"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The faults are cleared for every case, and a status fault on the imprint path is added
        // only when the case names one.
        setOfflineMode(c.offline);
        control("DELETE", "/_control/faults");
        if (c.status) {
            addFault({{"path", "/api2/.*imprint.*"}, {"kind", "status"}, {"status", c.status}});
        }
        clearRequestLog();
        SettingViewController* list = showSettings();
        SettingDetailViewController* imprint = openGroup(list, settingkeys::kImprintGroup);
        ASSERT_NE(imprint, nullptr);
        tapRow(rowOf(imprint, settingkeys::kImprint));
        if (c.alert) {
            ASSERT_TRUE(testsupport::spinUntil([&] {
                return testkit::visibleAlerts().contains(QString::fromLatin1(c.alert));
            })) << testkit::visibleAlerts().join(QStringLiteral(", ")).toStdString();
            // A 404 means the server has no imprint, which brings the "Imprint" notice; a 500
            // brings "No connection", dismissed by its first button.
            if (c.status == 404) {
                EXPECT_EQ(ui::AlertHost::shared().currentAlert()->message(), QStringLiteral("No imprint available"));
            }
            EXPECT_TRUE(testkit::pressAlertButton(testkit::visibleAlerts().contains(QStringLiteral("Imprint"))
                                                      ? QStringLiteral("Ok")
                                                      : ui::AlertHost::shared().currentAlert()->buttonTitle(0)));
        } else {
            // The website screen is looked for under whatever the detail screen presents.
            auto shown = [&] {
                return qobject_cast<QVPDFWebsiteViewController*>(CustomTabBarController::findScreen(
                    imprint->presentedViewController(), QStringLiteral("QVPDFWebsiteViewController")));
            };
            ASSERT_TRUE(testsupport::spinUntil([&] { return shown() != nullptr; }));
            // The page shows the stored imprint of the current locale; online it was fetched by
            // one request, offline by none.
            EXPECT_EQ(shown()->htmlString(), LocaleManager::getCurrentLocale()->imprint()->text());
            EXPECT_EQ(requestsContaining("/imprint/").size(), c.offline ? 0u : 1u);
        }
        // The loading overlay must be gone before the window is torn down for the next case.
        ASSERT_TRUE(testsupport::spinUntil([&] { return imprint->loadingOverlay() == nullptr; }));
        m_window.reset();
        settle();
    }
    // Leaves offline mode so later tests run online.
    setOfflineMode(false);
}

// The log row asks nothing: the archive, with the store's redacted snapshot, goes to the mail program at once.
TEST_F(SettingsScreenTest, TheLogRowMailsExactlyOneZipWithTheDatabase) {
    m_attachments.clear();
    m_attachedEntries.clear();
    m_mails = 0;
    SettingViewController* list = showSettings();
    SettingDetailViewController* log = openGroup(list, settingkeys::kLogGroup);
    ASSERT_NE(log, nullptr);
    SettingViewCell* send = rowOf(log, settingkeys::kSendLog);
    ASSERT_NE(send, nullptr);
    // The row shows a disclosure indicator although tapping it opens no screen, only the export.
    EXPECT_EQ(send->accessoryType(), ui::TableViewCellAccessory::DisclosureIndicator);
    tapRow(send);
    // No question comes before the export.
    EXPECT_EQ(testkit::visibleAlerts(), QStringList{});
    // The archive is packed under the busy overlay, which names the stage.
    ASSERT_NE(log->windowOverlay(), nullptr);
    ASSERT_NE(log->exportStageLabel(), nullptr);
    EXPECT_EQ(log->exportStageLabel()->text(), QStringLiteral("Packing the log…"));
    // Done only when the mail went out and the exporter is released, up to 60 seconds for packing
    // the archive.
    ASSERT_TRUE(testsupport::spinUntil([&] { return m_mails == 1 && log->logExporter() == nullptr; },
                                       std::chrono::seconds(60)));
    settle();
    EXPECT_EQ(log->windowOverlay(), nullptr);
    // Exactly one attachment, named after log.zip; its entries were read by the launcher while the
    // archive still existed.
    ASSERT_EQ(m_attachments.size(), 1);
    EXPECT_TRUE(m_attachments.first().endsWith(QStringLiteral("log.zip")));
    EXPECT_TRUE(m_attachedEntries.contains(QStringLiteral("info.txt")));
    EXPECT_TRUE(m_attachedEntries.contains(QStringLiteral("settings.plist")));
    EXPECT_TRUE(m_attachedEntries.contains(QStringLiteral("Database.sqlite")));
    // The mail program took the mail; nothing says that it left.
    EXPECT_EQ(testkit::visibleAlerts(), QStringList{QStringLiteral("Email handed over")});
    EXPECT_EQ(ui::AlertHost::shared().currentAlert()->message(),
              QStringLiteral("Your email was handed to the mail program, where you can check and send it."));
    ASSERT_TRUE(testkit::pressAlertButton(QStringLiteral("Ok")));
    settle();
    m_window.reset();
}

TEST_F(SettingsScreenTest, TheLogoutAsksAndReturnsTheWindowToTheLoginScreenOnTheFirstTab) {
    for (const ui::Idiom idiom : {ui::Idiom::Tablet, ui::Idiom::Phone}) {
        SCOPED_TRACE(idiom == ui::Idiom::Tablet ? "tablet" : "phone");
        useIdiom(idiom);
        // The second idiom starts logged out after the first one's "Yes", so it logs in again with
        // the demo account.
        if (!LoginManager::isLoggedIn()) {
            ASSERT_FALSE(logIn(QString::fromLatin1(kDemoUser), QString::fromLatin1(kDemoUser)).has_value());
        }
        SettingViewController* list = showSettingsTab();
        ASSERT_NE(list, nullptr);
        auto* tabs = qobject_cast<CustomTabBarController*>(m_window->rootViewController());
        ASSERT_NE(tabs, nullptr);
        ui::BarButtonItem* logout = idiom == ui::Idiom::Tablet ? list->detailVC()->logoutItem() : list->logoutItem();
        ASSERT_NE(logout, nullptr);
        EXPECT_EQ(logout->title(), QStringLiteral("Logout"));
        // "No" first keeps the user logged in; "Yes" then logs out.
        for (const char* answer : {"No", "Yes"}) {
            logout->trigger();
            settle();
            ASSERT_TRUE(testkit::visibleAlerts().contains(QStringLiteral("Logout")));
            ASSERT_TRUE(testkit::pressAlertButton(QString::fromLatin1(answer)));
            settle();
        }
        EXPECT_FALSE(LoginManager::isLoggedIn());
        EXPECT_NE(qobject_cast<LoginViewController*>(m_window->rootViewController()), nullptr);
        // The tab bar is back on its first tab under the login screen.
        EXPECT_EQ(tabs->selectedIndex(), 0);
        m_window.reset();
        settle();
    }
}

// The chooser opens only when the current user has a choice, however many locales other users brought to the store.
TEST_F(SettingsScreenTest, TheLocaleRowCountsTheCurrentUsersLocales) {
    User* user = AccountManager::currentUser();
    ASSERT_NE(user, nullptr);
    const std::vector<Locale*> all = store::records::findAll<Locale>(store::Predicate::truePredicate());
    ASSERT_GE(all.size(), 2u);
    Locale* current = LocaleManager::getCurrentLocale();
    ASSERT_NE(current, nullptr);
    for (const bool userHasTwo : {false, true}) {
        SCOPED_TRACE(userHasTwo ? "the user has two" : "the user has one, the store two");
        // The user gets every other locale or loses them all; the store keeps at least two either
        // way.
        for (Locale* locale : all) {
            if (locale != current) {
                if (userHasTwo) {
                    user->addLocalesObject(locale);
                } else {
                    user->removeLocalesObject(locale);
                }
            }
        }
        // The current locale is always among the user's, so the one-locale case holds exactly it.
        user->addLocalesObject(current);
        ASSERT_FALSE(store::records::defaultContext().save().has_value());
        ASSERT_EQ(user->locales().size() >= 2, userHasTwo);

        SettingViewController* list = showSettings();
        SettingDetailViewController* locale = openGroup(list, settingkeys::kLocaleGroup);
        ASSERT_NE(locale, nullptr);
        SettingViewCell* row = rowOf(locale, settingkeys::kCurrentLocale);
        ASSERT_NE(row, nullptr);
        // In both cases the row names the current locale and shows a disclosure indicator; only
        // the tap differs.
        EXPECT_EQ(row->valueLabel()->text(), current->title());
        EXPECT_EQ(row->accessoryType(), ui::TableViewCellAccessory::DisclosureIndicator);
        tapRow(row);
        auto* chooser = qobject_cast<LocaleViewController*>(locale->presentedViewController());
        EXPECT_EQ(chooser != nullptr, userHasTwo);
        if (chooser) {
            // Dismissed without animation so the window can be dropped at once.
            chooser->dismiss(false);
            settle();
        }
        m_window.reset();
        settle();
    }
}

// A chooser opened from the settings to change the country can be left without a choice, by its Cancel button or by
// Escape through the window: the current country stays and the row still names it. At both idioms.
TEST_F(SettingsScreenTest, TheCountryChooserFromTheSettingsIsLeftByCancelOrEscapeKeepingTheCountry) {
    User* user = AccountManager::currentUser();
    ASSERT_NE(user, nullptr);
    Locale* current = LocaleManager::getCurrentLocale();
    ASSERT_NE(current, nullptr);
    // The user gets every locale in the store, so the chooser opens.
    for (Locale* locale : store::records::findAll<Locale>(store::Predicate::truePredicate())) {
        user->addLocalesObject(locale);
    }
    ASSERT_FALSE(store::records::defaultContext().save().has_value());
    ASSERT_GE(user->locales().size(), 2u);

    for (const ui::Idiom idiom : {ui::Idiom::Tablet, ui::Idiom::Phone}) {
        for (const bool byKey : {true, false}) {
            // Names like "tablet-escape", also used in the screenshot's file name.
            const QString name = QStringLiteral("%1-%2").arg(
                idiom == ui::Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone"),
                byKey ? QStringLiteral("escape") : QStringLiteral("cancel"));
            SCOPED_TRACE(name.toStdString());
            useIdiom(idiom);
            SettingViewController* list = showSettings();
            SettingDetailViewController* locale = openGroup(list, settingkeys::kLocaleGroup);
            ASSERT_NE(locale, nullptr);
            SettingViewCell* row = rowOf(locale, settingkeys::kCurrentLocale);
            tapRow(row);
            QPointer<LocaleViewController> chooser =
                qobject_cast<LocaleViewController*>(locale->presentedViewController());
            ASSERT_NE(chooser, nullptr);
            ASSERT_TRUE(chooser->cancelButton()->isVisible());
            EXPECT_EQ(chooser->cancelButton()->text(), QStringLiteral("Cancel"));
            ASSERT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("settings-country-chooser-") + name).isEmpty());

            if (byKey) {
                // The window is made active so the Escape key reaches it.
                QApplication::setActiveWindow(m_window.get());
                QTest::keyClick(m_window->windowHandle(), Qt::Key_Escape);
            } else {
                GradientButton* cancel = chooser->cancelButton();
                // A real mouse click at the button's centre, not a direct call.
                QTest::mouseClick(cancel, Qt::LeftButton, Qt::NoModifier, cancel->rect().center());
            }
            settle();
            // Waits until the chooser is dismissed, then checks the country and the row are
            // unchanged.
            EXPECT_TRUE(testsupport::spinUntil([&] { return locale->presentedViewController() == nullptr; }));
            EXPECT_EQ(LocaleManager::getCurrentLocale(), current);
            row = rowOf(locale, settingkeys::kCurrentLocale);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->valueLabel()->text(), current->title());
            m_window.reset();
            settle();
        }
    }
}

// The locations group: the switch that turns place watching off beside automatic selection, both captions inside their
// rows, at both idioms and in both languages.
TEST_F(SettingsScreenTest, TheLocationsGroupOffersToTurnPlaceWatchingOff) {
    for (const char* language : {"en", "de"}) {
        for (const ui::Idiom idiom : {ui::Idiom::Tablet, ui::Idiom::Phone}) {
            const QString suffix = QStringLiteral("%1-%2").arg(
                idiom == ui::Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone"),
                QString::fromLatin1(language));
            SCOPED_TRACE(suffix.toStdString());
            useIdiom(idiom);
            // The language is set before the tab bar is built, so the screens are made in it.
            LanguageSwitcher::setLanguage(QString::fromLatin1(language));
            SettingViewController* list = showSettingsTab();
            ASSERT_NE(list, nullptr);
            SettingDetailViewController* places = openGroup(list, settingkeys::kLocationGroup);
            ASSERT_NE(places, nullptr);
            SettingViewCell* watching = rowOf(places, settingkeys::kLocationMonitoring);
            SettingViewCell* autoSelect = rowOf(places, settingkeys::kAutoSelectLocation);
            ASSERT_TRUE(watching && autoSelect);
            ASSERT_NE(watching->switchControl(), nullptr);
            for (SettingViewCell* row : {watching, autoSelect}) {
                // Each caption has a width and ends inside its row.
                EXPECT_GT(row->captionLabel()->width(), 0);
                EXPECT_LE(row->captionLabel()->geometry().right(), row->width());
            }
            ASSERT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("settings-locations-") + suffix).isEmpty());
        }
    }
}

// ---- Screenshots ----

// The group list, a group with a switch, a stepper and text rows, and the log's database question, at both idioms,
// in English and German, with the built-in theme and the demo's server theme.
TEST_F(SettingsScreenTest, Screenshots) {
    // The consent prompt is on so the tracking group shows in the screenshots.
    writeDeploymentWith(QStringLiteral("personal"), {{QStringLiteral("TrackingOptInPrompt"), true}});
    // The first two theme cases, each applied before its screenshots are taken.
    const std::vector<contrastthemes::ThemeCase> themes = {contrastthemes::themeCases().at(0),
                                                           contrastthemes::themeCases().at(1)};
    for (const contrastthemes::ThemeCase& theme : themes) {
        contrastthemes::applyTheme(theme.answer);
        for (const char* language : {"en", "de"}) {
            for (const ui::Idiom idiom : {ui::Idiom::Tablet, ui::Idiom::Phone}) {
                const QString suffix =
                    QStringLiteral("%1-%2-%3")
                        .arg(QString::fromStdString(theme.name),
                             idiom == ui::Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone"),
                             QString::fromLatin1(language));
                SCOPED_TRACE(suffix.toStdString());
                useIdiom(idiom);
                LanguageSwitcher::setLanguage(QString::fromLatin1(language));
                SettingViewController* list = showSettingsTab();
                ASSERT_NE(list, nullptr);
                ASSERT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("settings-groups-") + suffix).isEmpty());

                SettingDetailViewController* sync = openGroup(list, settingkeys::kSyncGroup);
                ASSERT_NE(sync, nullptr);
                SettingViewCell* autoSync = rowOf(sync, settingkeys::kAutoSync);
                SettingViewCell* interval = rowOf(sync, settingkeys::kSyncInterval);
                SettingViewCell* reset = rowOf(sync, settingkeys::kResetSync);
                ASSERT_TRUE(autoSync && interval && reset);
                EXPECT_NE(autoSync->switchControl(), nullptr);
                EXPECT_NE(interval->stepper(), nullptr);
                EXPECT_NE(reset->valueLabel(), nullptr);
                // The captions are measured against the theme's light background.
                const QColor background = Theme::activeTheme().backgroundColorLight();
                for (SettingViewCell* row : {autoSync, interval, reset}) {
                    // Every caption stays inside its row, clear of its control (a German one may shrink), and reads
                    // on the theme's background.
                    EXPECT_GT(row->captionLabel()->width(), 0);
                    EXPECT_LE(row->captionLabel()->geometry().right(), row->width());
                    // A contrast ratio of at least 4.5 to 1.
                    EXPECT_GE(ui::contrast::contrastRatio(row->captionLabel()->textColor(), background), 4.5);
                }
                // The interval's caption ends left of the stepper's label, both in the row's
                // coordinates.
                EXPECT_LT(interval->captionLabel()->geometry().right(),
                          interval->stepperLabel()->mapTo(interval, QPoint()).x());
                ASSERT_FALSE(testkit::grabPng(m_window.get(), QStringLiteral("settings-sync-") + suffix).isEmpty());
                // The reset's question, which names the user's own work that goes with the data.
                tapRow(reset);
                ASSERT_EQ(testkit::visibleAlerts().size(), 1);
                ASSERT_FALSE(
                    testkit::grabPng(m_window.get(), QStringLiteral("settings-reset-question-") + suffix).isEmpty());
                // The "No" button's title in the current language, with English as the fallback.
                ASSERT_TRUE(
                    testkit::pressAlertButton(LanguageSwitcher::get(QStringLiteral("NO"), QStringLiteral("No"))));
                settle();

                // On phones the sync group is popped so the list is on screen for openGroup to
                // tap; on tablets it is beside the detail.
                if (idiom == ui::Idiom::Phone) {
                    list->navigationController()->popViewController(false);
                    settle();
                }
                SettingDetailViewController* log = openGroup(list, settingkeys::kLogGroup);
                ASSERT_NE(log, nullptr);
                // The log goes at once; the mail's outcome is the last alert, over this window.
                const int mails = m_mails;
                tapRow(rowOf(log, settingkeys::kSendLog));
                ASSERT_TRUE(testsupport::spinUntil([&] { return m_mails > mails && log->logExporter() == nullptr; },
                                                   std::chrono::seconds(60)));
                settle();
                ASSERT_NE(ui::AlertHost::shared().currentAlertWidget(), nullptr);
                // The alert is drawn in the window under test, as the surface provider from SetUp
                // makes it.
                EXPECT_EQ(ui::AlertHost::shared().currentAlertWidget()->window(), m_window.get());
                // In German the message is compared with the app's German text for
                // MAIL_HANDED_OVER.
                EXPECT_EQ(ui::AlertHost::shared().currentAlert()->message(),
                          std::string(language) == "de"
                              ? german("MAIL_HANDED_OVER")
                              : QStringLiteral("Your email was handed to the mail program, where you can check and "
                                               "send it."));
                ASSERT_FALSE(
                    testkit::grabPng(m_window.get(), QStringLiteral("settings-log-handed-over-") + suffix).isEmpty());
                ASSERT_TRUE(testkit::pressAlertButton(ui::AlertHost::shared().currentAlert()->buttonTitle(0)));
                settle();
                m_window.reset();
                settle();
            }
        }
    }
    // Language and theme are process-wide, so both go back to their defaults.
    LanguageSwitcher::setLanguage(QStringLiteral("en"));
    contrastthemes::restoreBuiltInTheme();
}

}  // namespace
}  // namespace backendtest

/*
 * Tests LocaleViewController, the country chooser, presented full screen over a tab bar built from
 * TabBarItems for a logged-in user. The fixture saves titled locales for that user and presents a
 * chooser whose completion counts its runs and records whether the chooser had already gone when
 * it ran. A table of cases covers when the chooser asks, picks a locale by itself, closes, or
 * reports an unavailable fixed country, depending on the number of locales, the login mode and the
 * static locale id. Further tests cover order and layout, double taps, a missing completion,
 * Escape and screenshots per idiom.
 */
#include "app/foundation/theme/GradientButton.h"
#include "app/shell/start/CustomTabBarController.h"
#include "app/shell/start/LocaleViewCell.h"
#include "app/shell/start/LocaleViewController.h"
#include "app/shell/start/TabBarItems.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "tests/app/shell/ShellTestWorld.h"

#include <QApplication>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace testkit = ui::testkit;

// The chooser as the app shows it: presented full screen, cross-dissolving, over the tab bar of the logged-in app.
class LocaleChooserTest : public ShellTestWorld {
protected:
    void SetUp() override {
        ShellTestWorld::SetUp();
        m_user = logIn(QStringLiteral("alice"), 1);
    }

    void TearDown() override {
        // The window is released before the TabBarItems from which its tab bar was made.
        m_window.reset();
        m_items.reset();
        ShellTestWorld::TearDown();
    }

    // Saved locales of the current user, with titles.
    Locale* addTitledLocale(qint64 id, const QString& iso2, const QString& title) {
        Locale* locale = addLocale(m_user, id, iso2);
        locale->setTitle(title);
        // save() has to report nothing for the locale to count as stored.
        EXPECT_FALSE(mainContext().save());
        return locale;
    }

    void addThreeLocales() {
        // The ids and titles are saved out of alphabetical order, so sorting by title shows:
        // Austria (6), Germany (7), Switzerland (5). Row 0 is therefore id 6 and row 1 is id 7.
        addTitledLocale(5, QStringLiteral("de"), QStringLiteral("Switzerland"));
        addTitledLocale(6, QStringLiteral("de"), QStringLiteral("Austria"));
        addTitledLocale(7, QStringLiteral("de"), QStringLiteral("Germany"));
    }

    void showTabBar() {
        m_items = std::make_unique<TabBarItems>();
        m_tabs = CustomTabBarController::makeWithItems(*m_items);
        showWindow(m_tabs);
    }

    // Presents a chooser whose completion counts its runs and notes whether the chooser was gone by then;
    // waits until the chooser is up and has settled what it settles on its own.
    LocaleViewController* presentChooser() {
        m_chooser = new LocaleViewController([this] {
            ++m_completions;
            // Reads the tab bar at the moment the completion runs: the value is true only if
            // nothing was presented any more by then.
            m_goneAtCompletion = m_tabs->presentedViewController() == nullptr;
        });
        m_chooser->setModalTransitionStyle(ui::TransitionStyle::CrossDissolve);
        bool presented = false;
        // The presentation animates. The flag is set by its completion, and the wait ends once
        // that has happened.
        m_tabs->present(m_chooser, ui::PresentationStyle::FullScreen, true, [&presented] { presented = true; });
        EXPECT_TRUE(testsupport::spinUntil([&] { return presented; }));
        return m_chooser;
    }

    bool waitForDismissal() {
        // Returns false when spinUntil gives up before the tab bar stops presenting.
        return testsupport::spinUntil([this] { return m_tabs->presentedViewController() == nullptr; });
    }

    std::optional<qint64> currentLocaleId() {
        Locale* current = LocaleManager::getCurrentLocale();
        // Empty both when LocaleManager has no current locale and when that locale has no cmsID.
        return current ? current->cmsID() : std::nullopt;
    }

    User* m_user = nullptr;
    std::unique_ptr<TabBarItems> m_items;
    CustomTabBarController* m_tabs = nullptr;
    // A QPointer, so it becomes null once the chooser is deleted.
    QPointer<LocaleViewController> m_chooser;
    int m_completions = 0;
    bool m_goneAtCompletion = false;
};

struct SettleCase {
    std::string name;
    int locales;  // 0, 1 or 3 granted locales
    // "personal" or "default"; the cases use a static id of 0 where none is set.
    const char* loginMode;
    qint64 staticLocaleId;
    bool listShown;                // the user is asked
    std::optional<qint64> chosen;  // the locale made current without asking
    // Whether the chooser dismisses itself without a tap.
    bool closes;
    int completions;
    bool unavailable;  // the fixed country is gone: the chooser says so instead of waiting
};

// gtest prints a case by its name in failure messages.
void PrintTo(const SettleCase& test, std::ostream* out) {
    *out << test.name;
}

class LocaleSettleTest : public LocaleChooserTest, public ::testing::WithParamInterface<SettleCase> {};

TEST_P(LocaleSettleTest, AsksOnlyWhenThereIsAChoice) {
    const SettleCase& test = GetParam();
    // Locale counts other than 1 or 3 add no locales at all.
    setDeployment(QString::fromLatin1(test.loginMode), test.staticLocaleId);
    if (test.locales == 1) {
        addTitledLocale(9, QStringLiteral("en"), QStringLiteral("United Kingdom"));
    } else if (test.locales == 3) {
        addThreeLocales();
    }
    showTabBar();
    LocaleViewController* chooser = presentChooser();

    if (test.closes) {
        ASSERT_TRUE(waitForDismissal());
    } else {
        // Nothing is pending: the chooser stays up.
        testsupport::drainMainQueue();
        EXPECT_EQ(m_tabs->presentedViewController(), chooser);
    }
    EXPECT_EQ(m_completions, test.completions);
    if (test.completions > 0) {
        // Only checked when a completion is expected, since otherwise the flag was never set.
        EXPECT_TRUE(m_goneAtCompletion) << "the completion ran before the chooser had gone";
    }
    EXPECT_EQ(currentLocaleId(), test.chosen);
    if (!test.closes) {
        // A chooser that stays up shows its prompt when it lists locales or reports an unavailable
        // one. Otherwise its spinner turns, which is the waiting state. For example, the
        // three-locale personal case shows the prompt, no spinner and 3 rows.
        EXPECT_EQ(chooser->promptLabel()->isVisible(), test.listShown || test.unavailable);
        EXPECT_EQ(chooser->activityIndicator()->isAnimating(), !test.listShown && !test.unavailable);
        EXPECT_EQ(chooser->showsUnavailableLocale(), test.unavailable);
        EXPECT_EQ(chooser->tableView()->numberOfRowsInSection(0), test.listShown ? test.locales : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LocaleSettleTest,
                         ::testing::Values(SettleCase{"OneLocaleIsSetWithoutAList", 1, "personal", 0, false, 9, true, 1,
                                                      false},
                                           SettleCase{"ThreeLocalesInPersonalModeAreListedDespiteAStaticId", 3,
                                                      "personal", 5, true, std::nullopt, false, 0, false},
                                           SettleCase{"ThreeLocalesInSharedModeWithoutStaticIdAreListed", 3, "default",
                                                      0, true, std::nullopt, false, 0, false},
                                           SettleCase{"TheStaticLocaleOfTheSharedModeIsSetWithoutAList", 3, "default",
                                                      5, false, 5, true, 1, false},
                                           SettleCase{"AStaticIdNamingNoLocaleSaysSoInsteadOfWaiting", 3, "default", 99,
                                                      false, std::nullopt, false, 0, true},
                                           SettleCase{"NoLocaleClosesWithoutCompletion", 0, "personal", 0, false,
                                                      std::nullopt, true, 0, false}),
                         [](const ::testing::TestParamInfo<SettleCase>& param) { return param.param.name; });

TEST_F(LocaleChooserTest, ListsByTitleAndTheChoiceCompletesOnceAfterTheChooserHasGone) {
    addThreeLocales();
    showTabBar();
    LocaleViewController* chooser = presentChooser();
    ASSERT_EQ(m_tabs->presentedViewController(), chooser);
    EXPECT_EQ(chooser->promptLabel()->text(), QStringLiteral("Please choose your country"));
    ASSERT_EQ(chooser->locales().size(), 3u);

    ui::TableView* table = chooser->tableView();
    table->layoutIfNeeded();
    std::vector<QString> titles;
    for (int row = 0; row < 3; ++row) {
        auto* cell = dynamic_cast<LocaleViewCell*>(table->cellForRowAt(ui::IndexPath::forRow(row, 0)));
        ASSERT_NE(cell, nullptr) << row;
        titles.push_back(cell->button()->title());
        EXPECT_EQ(cell->height(), LocaleViewCell::kRowHeight);
        // Each locale is one button the full width of the list.
        EXPECT_EQ(cell->button()->width(), table->viewport()->width());
        EXPECT_GE(cell->button()->height(), 44);
    }
    // Sorted by title, whatever the saving order was.
    EXPECT_EQ(titles, (std::vector<QString>{QStringLiteral("Austria"), QStringLiteral("Germany"),
                                            QStringLiteral("Switzerland")}));

    auto* germany = dynamic_cast<LocaleViewCell*>(table->cellForRowAt(ui::IndexPath::forRow(1, 0)));
    // Row 1 is Germany, id 7. The second tap comes while the chooser is fading out.
    testkit::tap(germany->button());
    // A second tap while the chooser fades out changes nothing.
    testkit::tap(germany->button());
    // The dismissal animates, so right after the taps the completion must not have run yet.
    EXPECT_EQ(m_completions, 0) << "the completion ran before the dismissal";
    ASSERT_TRUE(waitForDismissal());
    EXPECT_EQ(m_completions, 1);
    EXPECT_TRUE(m_goneAtCompletion);
    EXPECT_EQ(currentLocaleId(), 7);
    // The chooser switched the UI language to the locale's.
    EXPECT_EQ(LanguageSwitcher::getCurrentLanguage(), QStringLiteral("de"));
    // A further drain shows that no late second completion arrives.
    testsupport::drainMainQueue();
    EXPECT_EQ(m_completions, 1);
}

TEST_F(LocaleChooserTest, WithoutCompletionAChoiceStillClosesTheChooser) {
    addThreeLocales();
    showTabBar();
    // Built with an empty completion and presented without animation, so the chooser is up
    // immediately.
    auto* chooser = new LocaleViewController({});
    chooser->setModalTransitionStyle(ui::TransitionStyle::CrossDissolve);
    m_tabs->present(chooser, ui::PresentationStyle::FullScreen, false);
    ASSERT_EQ(chooser->locales().size(), 3u);
    chooser->tableView()->layoutIfNeeded();
    auto* cell = dynamic_cast<LocaleViewCell*>(chooser->tableView()->cellForRowAt(ui::IndexPath::forRow(0, 0)));
    ASSERT_NE(cell, nullptr);
    testkit::tap(cell->button());
    ASSERT_TRUE(waitForDismissal());
    // Row 0 is Austria, id 6.
    EXPECT_EQ(currentLocaleId(), 6);
}

// The first choice after a login has to be made: that chooser offers no way out, and Escape leaves it up.
TEST_F(LocaleChooserTest, TheFirstChoiceHasNoCancelAndEscapeLeavesItUp) {
    addThreeLocales();
    showTabBar();
    LocaleViewController* chooser = presentChooser();
    ASSERT_EQ(m_tabs->presentedViewController(), chooser);
    EXPECT_FALSE(chooser->cancelButton()->isVisible());
    // The window has to be active so that the key press reaches it.
    QApplication::setActiveWindow(m_window.get());
    QTest::keyClick(m_window->windowHandle(), Qt::Key_Escape);
    testsupport::drainMainQueue();
    EXPECT_EQ(m_tabs->presentedViewController(), chooser);
    // Besides still being presented, the chooser must not have started a dismissal either.
    EXPECT_FALSE(chooser->isDismissing());
    EXPECT_EQ(m_completions, 0);
}

class LocaleChooserScreenshotTest : public LocaleChooserTest, public ::testing::WithParamInterface<ui::Idiom> {};

TEST_P(LocaleChooserScreenshotTest, ThreeLocales) {
    // The idiom is set before the tab bar and the chooser are built.
    useIdiom(GetParam());
    addThreeLocales();
    showTabBar();
    LocaleViewController* chooser = presentChooser();
    ASSERT_EQ(m_tabs->presentedViewController(), chooser);
    ASSERT_FALSE(chooser->backgroundView()->image().isNull());
    // It turns with a tablet only.
    EXPECT_EQ(chooser->supportedInterfaceOrientations(),
              GetParam() == ui::Idiom::Tablet ? (Qt::PortraitOrientation | Qt::LandscapeOrientation |
                                                 Qt::InvertedPortraitOrientation | Qt::InvertedLandscapeOrientation)
                                              : Qt::ScreenOrientations(Qt::PortraitOrientation));
    // The list sits inside the screen, under its prompt, and shows every row.
    const QRect list = chooser->tableView()->geometry();
    // The list must lie wholly inside the view, be exactly three rows high and start no higher
    // than the bottom of the prompt.
    EXPECT_TRUE(chooser->view()->rect().contains(list));
    EXPECT_EQ(list.height(), 3 * LocaleViewCell::kRowHeight);
    EXPECT_LE(chooser->promptLabel()->geometry().bottom(), list.top());
    const QString name = GetParam() == ui::Idiom::Tablet ? QStringLiteral("locale-chooser-tablet")
                                                         : QStringLiteral("locale-chooser-phone");
    // An empty result from grabPng means no screenshot was written.
    ASSERT_FALSE(testkit::grabPng(m_window.get(), name).isEmpty());
    // German prompt.
    LanguageSwitcher::setLanguage(QStringLiteral("de"));
    // Changing the language alone does not retitle the chooser on screen; switchUILanguage
    // re-applies the texts before the "-de" screenshot is taken.
    chooser->switchUILanguage();
    ASSERT_FALSE(testkit::grabPng(m_window.get(), name + QStringLiteral("-de")).isEmpty());
}

// Names the instances Tablet and Phone.
INSTANTIATE_TEST_SUITE_P(Idioms, LocaleChooserScreenshotTest, ::testing::Values(ui::Idiom::Tablet, ui::Idiom::Phone),
                         [](const ::testing::TestParamInfo<ui::Idiom>& param) {
                             return param.param == ui::Idiom::Tablet ? std::string("Tablet") : std::string("Phone");
                         });

}  // namespace

/*
 * Checks the order in which view controllers get their appearance hooks across tab switches,
 * navigation pushes and pops, presentations, dismissals and root swaps. Each table case builds a
 * Scene (a shown window, named recording controllers and one shared log) and runs its setUp. It
 * then clears the log, runs its act and compares the log with the expected list. Animated cases
 * first see only part of that list and then spin the event loop until the rest arrives. The
 * remaining tests cover when a presentation hides its presenter, view loading, deletion of popped
 * controllers, ancestor getters, size transitions and which enclosing screen is offered a
 * presentation.
 */
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/RecordingViewController.h"
#include "tests/support/TestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// One scene per case: a window, the controllers the case builds, and the log they all write to.
struct Scene {
    // Shown at a tablet size, so transitions run against a visible window. The presenter test
    // below resizes it afterwards.
    Scene() {
        window.resize(1024, 768);
        window.show();
    }
    ui::Window window;
    QStringList log;
    // Controllers by the name they log under, plus the containers under "tabs" and "nav". Reusing
    // a name replaces the earlier entry.
    QMap<QString, ui::ViewController*> vc;

    // The controller writes entries such as "A willAppear" to the scene's shared log.
    ui::ViewController* make(const QString& name) {
        auto* controller = new RecordingViewController(name, &log);
        vc[name] = controller;
        return controller;
    }
};

struct LifecycleCase {
    const char* name;
    std::function<void(Scene&)> setUp;
    std::function<void(Scene&)> act;
    QStringList expected;
    bool animated = false;
};

void rootOf(Scene& s, const QString& name) {
    s.window.setRootViewController(s.make(name));
}

// Three tabs: A, B and a navigation stack rooted at C. A starts selected, so every tab case begins
// with A disappearing.
void tabs(Scene& s) {
    auto* tabBar = new ui::TabBarController;
    auto* nav = new ui::NavigationController(s.make("C"));
    tabBar->setViewControllers({s.make("A"), s.make("B"), nav});
    s.window.setRootViewController(tabBar);
    s.vc["tabs"] = tabBar;
}

// The last name ends up on top, and only it appears. The stack is set without animation, so setUp
// leaves no transition running.
void navigation(Scene& s, const QStringList& stack) {
    auto* nav = new ui::NavigationController;
    QList<ui::ViewController*> controllers;
    for (const auto& name : stack) {
        controllers.append(s.make(name));
    }
    nav->setViewControllers(controllers, false);
    s.window.setRootViewController(nav);
    s.vc["nav"] = nav;
}

// Valid only after setUp ran `tabs`; otherwise the map yields a null pointer.
ui::TabBarController* tabsOf(Scene& s) {
    return static_cast<ui::TabBarController*>(s.vc["tabs"]);
}
// Likewise needs `navigation` to have run.
ui::NavigationController* navOf(Scene& s) {
    return static_cast<ui::NavigationController*>(s.vc["nav"]);
}

// A presents a new B. Its completion logs "completion", so the expected lists show that the
// completion runs after every hook.
auto presenting(ui::PresentationStyle style, bool animated = false) {
    return [style, animated](Scene& s) {
        s.vc["A"]->present(s.make("B"), style, animated, [&s] { s.log.append("completion"); });
    };
}

// Setup for the dismiss cases: A is the root with B already presented, without animation and
// without a completion.
auto presented(ui::PresentationStyle style) {
    return [style](Scene& s) {
        rootOf(s, "A");
        s.vc["A"]->present(s.make("B"), style, false);
    };
}

auto dismissing(bool animated = false) {
    return [animated](Scene& s) { s.vc["B"]->dismiss(animated, [&s] { s.log.append("completion"); }); };
}

// Both will-hooks come before both did-hooks, and in each pair the controller leaving comes first.
const QStringList kAtoB{"A willDisappear", "B willAppear", "A didDisappear", "B didAppear"};
const QStringList kBtoA{"B willDisappear", "A willAppear", "B didDisappear", "A didAppear"};

std::vector<LifecycleCase> cases() {
    using Style = ui::PresentationStyle;
    // In PopToRoot, M is never on screen, so it gets no hooks. The page-sheet and popover cases
    // run at 1024 × 768, where A stays in view and gets none either. DismissFromThePresenter has
    // A, not B, dismiss what A presented.
    return {
        {"TabSwitchByTap", tabs, [](Scene& s) { tabsOf(s)->selectByUser(1); }, kAtoB},
        {"TabSwitchByCode", tabs, [](Scene& s) { tabsOf(s)->setSelectedIndex(1); }, kAtoB},
        {"TabSwitchIntoNavigation",
         tabs,
         [](Scene& s) { tabsOf(s)->setSelectedIndex(2); },
         {"A willDisappear", "C willAppear", "A didDisappear", "C didAppear"}},
        {"Push", [](Scene& s) { navigation(s, {"A"}); },
         [](Scene& s) { navOf(s)->pushViewController(s.make("B"), false); }, kAtoB},
        {"PushAnimated", [](Scene& s) { navigation(s, {"A"}); },
         [](Scene& s) { navOf(s)->pushViewController(s.make("B"), true); }, kAtoB, true},
        {"Pop",
         [](Scene& s) {
             navigation(s, {"A", "B"});
         },
         [](Scene& s) { navOf(s)->popViewController(false); }, kBtoA},
        {"PopToRootSkipsTheMiddle",
         [](Scene& s) {
             navigation(s, {"A", "M", "B"});
         },
         [](Scene& s) { navOf(s)->popToRootViewController(false); }, kBtoA},
        {"BackButtonOfTheBar",
         [](Scene& s) {
             navigation(s, {"A", "B"});
         },
         [](Scene& s) {
             QWidget* bar = navOf(s)->navigationBar();
             QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(20, 20));
         },
         kBtoA, true},
        {"PresentFullScreen", [](Scene& s) { rootOf(s, "A"); }, presenting(Style::FullScreen),
         kAtoB + QStringList{"completion"}},
        {"PresentFullScreenAnimated", [](Scene& s) { rootOf(s, "A"); }, presenting(Style::FullScreen, true),
         kAtoB + QStringList{"completion"}, true},
        {"DismissFullScreen", presented(Style::FullScreen), dismissing(), kBtoA + QStringList{"completion"}},
        {"PresentPageSheet",
         [](Scene& s) { rootOf(s, "A"); },
         presenting(Style::PageSheet),
         {"B willAppear", "B didAppear", "completion"}},
        {"DismissPageSheet",
         presented(Style::PageSheet),
         dismissing(),
         {"B willDisappear", "B didDisappear", "completion"}},
        {"DismissPageSheetAnimated",
         presented(Style::PageSheet),
         dismissing(true),
         {"B willDisappear", "B didDisappear", "completion"},
         true},
        {"PresentPopover",
         [](Scene& s) { rootOf(s, "A"); },
         presenting(Style::Popover),
         {"B willAppear", "B didAppear", "completion"}},
        {"DismissPopover",
         presented(Style::Popover),
         dismissing(),
         {"B willDisappear", "B didDisappear", "completion"}},
        {"DismissFromThePresenter", presented(Style::FullScreen),
         [](Scene& s) { s.vc["A"]->dismiss(false, [&s] { s.log.append("completion"); }); },
         kBtoA + QStringList{"completion"}},
        {"RootSwap", [](Scene& s) { rootOf(s, "A"); }, [](Scene& s) { rootOf(s, "B"); }, kAtoB},
    };
}

class LifecycleOrder : public ::testing::TestWithParam<LifecycleCase> {};

// Clearing the log after setUp keeps the hooks of building the scene out of the comparison. An
// animated case's log is checked before the event loop runs, so it must still be short.
// spinUntil's result is not asserted, so a timeout shows up as a mismatch in the final check.
TEST_P(LifecycleOrder, CallsTheHooksInAFixedOrder) {
    const LifecycleCase& c = GetParam();
    Scene scene;
    c.setUp(scene);
    scene.log.clear();
    c.act(scene);
    if (c.animated) {
        // An animated transition reports the will-hooks at once and the did-hooks when it ends.
        EXPECT_LT(scene.log.size(), c.expected.size()) << scene.log.join(", ").toStdString();
        testsupport::spinUntil([&] { return scene.log.size() >= c.expected.size(); });
    }
    EXPECT_EQ(scene.log, c.expected) << scene.log.join(", ").toStdString();
}

// Each instance is named after its case's name field.
INSTANTIATE_TEST_SUITE_P(Transitions, LifecycleOrder, ::testing::ValuesIn(cases()),
                         [](const auto& param) { return std::string(param.param.name); });

// A presentation that hides its presenter makes it disappear and, once dismissed, appear again: full screen at any
// width, and page and form sheets in a window too narrow to show them beside it (they then fill it). A popover, and
// a sheet with its presenter still in view beside it, leave the presenter's hooks alone.
TEST(Lifecycle, ThePresenterDisappearsAndComesBackExactlyWhenAPresentationHidesIt) {
    using Style = ui::PresentationStyle;
    // `covers` says whether the presented controller hides A.
    struct Case {
        const char* name;
        Style style;
        QSize window;
        bool covers;
    };
    const QSize tablet(1024, 768);
    const QSize tabletPortrait(768, 1024);
    const QSize phone(390, 844);
    const Case cases[] = {
        {"full screen, tablet", Style::FullScreen, tablet, true},
        {"full screen, phone", Style::FullScreen, phone, true},
        {"page sheet, tablet", Style::PageSheet, tablet, false},
        {"page sheet, tablet portrait", Style::PageSheet, tabletPortrait, false},
        {"page sheet, phone", Style::PageSheet, phone, true},
        {"form sheet, tablet", Style::FormSheet, tablet, false},
        {"form sheet, phone", Style::FormSheet, phone, true},
        {"popover, tablet", Style::Popover, tablet, false},
        {"popover, phone", Style::Popover, phone, false},
    };
    // Every case runs once without and once with animation, each time in a fresh scene.
    for (const Case& c : cases) {
        for (const bool animated : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (animated ? ", animated" : ""));
            Scene scene;
            // The window is resized before any controller is set, so the presentation already sees
            // the case's size. Going by the expected results, 390 wide is narrow enough for sheets
            // to fill the window, while 768 and 1024 are not.
            scene.window.resize(c.window);
            // The presenter sits in a navigation stack, as screens do: the hooks reach it through its container.
            navigation(scene, {"A"});

            scene.log.clear();
            bool done = false;
            scene.vc["A"]->present(scene.make("B"), c.style, animated, [&done] { done = true; });
            ASSERT_TRUE(testsupport::spinUntil([&done] { return done; }));
            // A covering presentation exchanges A's and B's hooks; one shown beside A only brings
            // B in.
            EXPECT_EQ(scene.log, c.covers ? kAtoB : (QStringList{"B willAppear", "B didAppear"}))
                << scene.log.join(", ").toStdString();
            EXPECT_EQ(scene.vc["A"]->isInAppearingHierarchy(), !c.covers);
            // The panel of a covering presentation fills the window exactly; any other panel does
            // not.
            EXPECT_EQ(scene.window.presentationHost()->panelFor(scene.vc["B"])->geometry() == scene.window.rect(),
                      c.covers);

            scene.log.clear();
            done = false;
            scene.vc["B"]->dismiss(animated, [&done] { done = true; });
            ASSERT_TRUE(testsupport::spinUntil([&done] { return done; }));
            EXPECT_EQ(scene.log, c.covers ? kBtoA : (QStringList{"B willDisappear", "B didDisappear"}))
                << scene.log.join(", ").toStdString();
            // Whatever the style, A ends up appeared again.
            EXPECT_EQ(scene.vc["A"]->appearanceState(), ui::AppearanceState::Appeared);
        }
    }
}

// Under a stack of presentations only the topmost covering one decides what shows: a phone's sheet over a full-screen
// presentation hides that one, and its dismissal brings back that one only, not the base below it.
TEST(Lifecycle, ASheetOverAFullScreenPresentationOnAPhoneHidesOnlyWhatIsOnScreen) {
    // At phone width a page sheet covers. A stays disappeared under B throughout, because only the
    // topmost covering presentation decides what shows.
    Scene scene;
    scene.window.resize(390, 844);
    rootOf(scene, "A");
    scene.vc["A"]->present(scene.make("B"), ui::PresentationStyle::FullScreen, false);
    scene.log.clear();
    scene.vc["B"]->present(scene.make("C"), ui::PresentationStyle::PageSheet, false);
    EXPECT_EQ(scene.log, (QStringList{"B willDisappear", "C willAppear", "B didDisappear", "C didAppear"}));
    scene.log.clear();
    scene.vc["C"]->dismiss(false);
    EXPECT_EQ(scene.log, (QStringList{"C willDisappear", "B willAppear", "C didDisappear", "B didAppear"}));
    EXPECT_EQ(scene.vc["A"]->appearanceState(), ui::AppearanceState::Disappeared);
}

// A stack built outside any window calls no hooks. Once it becomes the root, only B on top
// appears, and A below it gets no hooks.
TEST(Lifecycle, ContainersOffScreenCallNoHooksUntilTheyAppear) {
    QStringList log;
    auto* nav = new ui::NavigationController(new RecordingViewController("A", &log));
    nav->pushViewController(new RecordingViewController("B", &log), false);
    EXPECT_TRUE(log.isEmpty());
    ui::Window window;
    window.setRootViewController(nav);
    EXPECT_EQ(log, (QStringList{"B willAppear", "B didAppear"}));
}

// The view loads before the first appearance. A later call to view() returns the loaded view
// without loading it again.
TEST(Lifecycle, LoadsTheViewOnceBeforeTheFirstAppearance) {
    struct Counting : ui::ViewController {
        int loads = 0;
        bool loadedBeforeAppear = false;
        void viewDidLoad() override { ++loads; }
        void viewWillAppear(bool) override { loadedBeforeAppear = loads == 1; }
    };
    auto* vc = new Counting;
    EXPECT_FALSE(vc->isViewLoaded());
    ui::Window window;
    window.setRootViewController(vc);
    EXPECT_TRUE(vc->loadedBeforeAppear);
    vc->view();
    EXPECT_EQ(vc->loads, 1);
}

// Neither popped controller has another owner at the pop. C gets a parent afterwards and survives,
// while B is deleted on a later turn of the event loop. Draining the queue after B is gone runs
// any deletion still pending before C is checked.
TEST(Lifecycle, PoppedControllersAreDeletedLaterUnlessKept) {
    QStringList log;
    ui::Window window;
    auto* nav = new ui::NavigationController(new RecordingViewController("A", &log));
    window.setRootViewController(nav);
    QPointer<ui::ViewController> dropped = new RecordingViewController("B", &log);
    nav->pushViewController(dropped, false);
    nav->popViewController(false);
    auto keeper = std::make_unique<QObject>();
    QPointer<ui::ViewController> kept = new RecordingViewController("C", &log);
    nav->pushViewController(kept, false);
    nav->popViewController(false);
    kept->setParent(keeper.get());
    testsupport::spinUntil([&] { return dropped.isNull(); });
    testsupport::drainMainQueue();
    EXPECT_TRUE(dropped.isNull());
    EXPECT_FALSE(kept.isNull());
    EXPECT_EQ(nav->viewControllers().size(), 1);
}

// Each getter walks up the parents. The navigation controller is the nearest container, the tab
// bar sits above it, and no split view is in the chain.
TEST(Lifecycle, ContainerGettersFindTheNearestAncestor) {
    auto* tabBar = new ui::TabBarController;
    auto* leaf = new ui::ViewController;
    auto* nav = new ui::NavigationController(leaf);
    tabBar->setViewControllers({nav});
    ui::Window window;
    window.setRootViewController(tabBar);
    EXPECT_EQ(leaf->navigationController(), nav);
    EXPECT_EQ(leaf->tabBarController(), tabBar);
    EXPECT_EQ(leaf->splitViewController(), nullptr);
    EXPECT_EQ(leaf->parentViewController(), nav);
    EXPECT_EQ(leaf->window(), &window);
}

// sheetTop answers through its container: its presenting controller is the one that presented the
// sheet. Dismissing from sheetTop removes the whole sheet from the host.
TEST(Lifecycle, PresentedAndPresentingAnswerFromAnywhereInTheirHierarchies) {
    ui::Window window;
    auto* leaf = new ui::ViewController;
    window.setRootViewController(new ui::NavigationController(leaf));
    auto* sheetTop = new ui::ViewController;
    auto* sheet = new ui::NavigationController(sheetTop);
    leaf->present(sheet, ui::PresentationStyle::FormSheet, false);
    EXPECT_EQ(leaf->presentedViewController(), sheet);
    EXPECT_EQ(sheet->presentingViewController(), leaf);
    EXPECT_EQ(sheetTop->presentingViewController(), leaf);
    EXPECT_EQ(window.presentationHost()->presentedControllers(), (QList<ui::ViewController*>{sheet}));
    sheetTop->dismiss(false);
    EXPECT_EQ(leaf->presentedViewController(), nullptr);
    EXPECT_TRUE(window.presentationHost()->presentedControllers().isEmpty());
}

// Resizing the window passes the new size to a controller inside a navigation stack. The alongside
// block runs before the completion, and each runs once.
TEST(Lifecycle, SizeTransitionRunsAlongsideAndCompletionOnce) {
    struct Sizing : ui::ViewController {
        QStringList* log = nullptr;
        void viewWillTransitionToSize(const QSize& size, ui::TransitionCoordinator& coordinator) override {
            log->append(QStringLiteral("will %1x%2").arg(size.width()).arg(size.height()));
            coordinator.animateAlongside([this] { log->append("alongside"); }, [this] { log->append("completion"); });
        }
    };
    QStringList log;
    auto* child = new Sizing;
    child->log = &log;
    auto* nav = new ui::NavigationController(child);
    ui::Window window;
    window.resize(1024, 768);
    window.show();
    window.setRootViewController(nav);
    window.resize(768, 1024);
    EXPECT_EQ(log, (QStringList{"will 768x1024", "alongside", "completion"}));
}

}  // namespace

namespace {

// A screen that prepares for what covers it, and counts what it was asked about.
class CoveredScreen final : public ui::ViewController {
public:
    // Each presentation this screen was asked about, with its style, in order.
    QList<std::pair<ui::ViewController*, ui::PresentationStyle>> asked;
    // Returned by willPresentOver: whether this screen takes the presentation or passes it
    // outward.
    bool handles = true;

protected:
    bool willPresentOver(ui::ViewController* controller, ui::PresentationStyle style) override {
        asked.append({controller, style});
        return handles;
    }
};

// Every presentation that a screen or anything inside it makes passes the nearest screen that handles it, once; a
// screen that does not handle it leaves it to the screens around it.
TEST(CoverPathTest, EveryPresentationFromAScreenOrItsPartsPassesItsCoverPath) {
    // part sits inside inner, which sits inside outer. A popover from part is offered to inner,
    // the nearest screen, which takes it, so outer is never asked. Once inner declines, a
    // full-screen presentation is offered to inner and then to outer.
    ui::Window window;
    window.resize(1024, 768);
    window.show();
    auto* outer = new CoveredScreen;
    auto* inner = new CoveredScreen;
    auto* part = new ui::ViewController;
    outer->addChild(inner);
    inner->addChild(part);
    window.setRootViewController(outer);

    auto* menu = new ui::ViewController;
    part->present(menu, ui::PresentationStyle::Popover, false);
    ASSERT_EQ(inner->asked.size(), 1);
    EXPECT_EQ(inner->asked.front().first, menu);
    EXPECT_EQ(inner->asked.front().second, ui::PresentationStyle::Popover);
    EXPECT_TRUE(outer->asked.isEmpty()) << "the inner screen handled it";
    EXPECT_EQ(menu->presentingViewController(), part);
    menu->dismiss(false);

    inner->handles = false;
    auto* cover = new ui::ViewController;
    part->present(cover, ui::PresentationStyle::FullScreen, false);
    EXPECT_EQ(inner->asked.size(), 2);
    ASSERT_EQ(outer->asked.size(), 1);
    EXPECT_EQ(outer->asked.front().first, cover);
    EXPECT_EQ(outer->asked.front().second, ui::PresentationStyle::FullScreen);
    cover->dismiss(false);
}

}  // namespace

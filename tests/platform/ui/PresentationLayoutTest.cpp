#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/RecordingViewController.h"
#include "tests/support/TestSupport.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A window as wide or as tall as a tablet, shown offscreen so that layouts run.
struct Tablet {
    explicit Tablet(QSize size = QSize(1024, 768)) {
        window.resize(size);
        window.show();
    }
    ui::Window window;
};

TEST(Popover, TakesThePreferredSizeAndFollowsItsChanges) {
    Tablet tablet;
    auto* screen = new ui::ViewController;
    auto* button = new ui::BarButtonItem(QStringLiteral("Folders"));
    screen->navigationItem()->setRightBarButtonItem(button);
    tablet.window.setRootViewController(new ui::NavigationController(screen));
    ASSERT_NE(button->hostWidget(), nullptr);

    auto* content = new ui::ViewController;
    content->setPreferredContentSize(QSize(300, 200));
    content->setPopoverSource(button);
    screen->present(content, ui::PresentationStyle::Popover, false);

    QWidget* panel = tablet.window.presentationHost()->panelFor(content);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->size(), QSize(300, 200));
    // Below the button, within the window.
    EXPECT_GE(panel->y(), ui::NavigationController::kBarHeight);
    EXPECT_LE(panel->geometry().right(), tablet.window.width());

    content->setPreferredContentSize(QSize(300, 350));
    EXPECT_EQ(panel->size(), QSize(300, 350));
}

TEST(Popover, ANavigationControllerAddsItsBarToItsTopControllersSize) {
    Tablet tablet;
    auto* screen = new ui::ViewController;
    tablet.window.setRootViewController(screen);
    auto* list = new ui::ViewController;
    list->setPreferredContentSize(QSize(300, 100));
    auto* nav = new ui::NavigationController(list);
    nav->setPopoverSource(screen->view(), QRect(500, 300, 20, 20));
    screen->present(nav, ui::PresentationStyle::Popover, false);
    QWidget* panel = tablet.window.presentationHost()->panelFor(nav);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->size(), QSize(300, 100 + ui::NavigationController::kBarHeight));
    list->setPreferredContentSize(QSize(300, 250));
    EXPECT_EQ(panel->size(), QSize(300, 250 + ui::NavigationController::kBarHeight));
}

TEST(Popover, ATapOutsideDismissesIt) {
    Tablet tablet;
    auto* screen = new ui::ViewController;
    tablet.window.setRootViewController(screen);
    auto* content = new ui::ViewController;
    content->setPopoverSource(screen->view(), QRect(100, 100, 10, 10));
    screen->present(content, ui::PresentationStyle::Popover, false);
    QWidget* host = tablet.window.presentationHost();
    QTest::mouseClick(host->childAt(QPoint(1000, 700)), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(testsupport::spinUntil([&] { return screen->presentedViewController() == nullptr; }));
}

TEST(Sheets, PageAndFormSheetsAreCentredPanels) {
    Tablet tablet;
    auto* screen = new ui::ViewController;
    tablet.window.setRootViewController(screen);
    auto* page = new ui::ViewController;
    screen->present(page, ui::PresentationStyle::PageSheet, false);
    QWidget* pagePanel = tablet.window.presentationHost()->panelFor(page);
    ASSERT_NE(pagePanel, nullptr);
    EXPECT_LT(pagePanel->width(), tablet.window.width());
    EXPECT_NEAR(pagePanel->geometry().center().x(), tablet.window.rect().center().x(), 2);

    auto* form = new ui::ViewController;
    form->setPreferredContentSize(QSize(400, 300));
    screen->present(form, ui::PresentationStyle::FormSheet, false);
    EXPECT_EQ(page->presentedViewController(), form);
    QWidget* formPanel = tablet.window.presentationHost()->panelFor(form);
    ASSERT_NE(formPanel, nullptr);
    EXPECT_EQ(formPanel->size(), QSize(400, 300));
    EXPECT_NEAR(formPanel->geometry().center().y(), tablet.window.rect().center().y(), 2);

    // Dismissing the lower sheet takes the one above with it.
    screen->dismiss(false);
    EXPECT_TRUE(tablet.window.presentationHost()->presentedControllers().isEmpty());
}

TEST(SplitView, ShowsBothColumnsWhenWiderThanTall) {
    QStringList log;
    Tablet tablet(QSize(1024, 768));
    auto* primary = new RecordingViewController("P", &log);
    auto* secondary = new RecordingViewController("S", &log);
    auto* split = new ui::SplitViewController;
    split->setViewControllers({primary, secondary});
    QSignalSpy modes(split, &ui::SplitViewController::willChangeDisplayMode);
    tablet.window.setRootViewController(split);

    EXPECT_EQ(split->displayMode(), ui::SplitDisplayMode::OneBesideSecondary);
    EXPECT_TRUE(primary->view()->isVisible());
    EXPECT_TRUE(secondary->view()->isVisible());
    EXPECT_EQ(primary->view()->geometry().left(), 0);
    EXPECT_GT(secondary->view()->geometry().left(), primary->view()->geometry().right());
    EXPECT_EQ(secondary->view()->geometry().right(), tablet.window.width() - 1);
    EXPECT_TRUE(log.contains("P didAppear"));
    EXPECT_TRUE(log.contains("S didAppear"));

    log.clear();
    tablet.window.resize(768, 1024);
    EXPECT_EQ(split->displayMode(), ui::SplitDisplayMode::SecondaryOnly);
    EXPECT_FALSE(primary->view()->isVisible());
    EXPECT_EQ(secondary->view()->width(), 768);
    EXPECT_EQ(log, (QStringList{"P willDisappear", "P didDisappear"}));
    ASSERT_FALSE(modes.isEmpty());
    EXPECT_EQ(modes.last().at(0).value<ui::SplitDisplayMode>(), ui::SplitDisplayMode::SecondaryOnly);

    // The display-mode button slides the primary over the secondary.
    split->displayModeButtonItem()->trigger();
    EXPECT_EQ(split->displayMode(), ui::SplitDisplayMode::OneOverSecondary);
    EXPECT_TRUE(primary->view()->isVisible());
    EXPECT_EQ(secondary->view()->width(), 768);

    tablet.window.resize(1024, 768);
    EXPECT_EQ(split->displayMode(), ui::SplitDisplayMode::OneBesideSecondary);
}

TEST(SplitView, APreferredModeKeepsBothColumnsInPortrait) {
    Tablet tablet(QSize(768, 1024));
    auto* split = new ui::SplitViewController;
    split->setViewControllers({new ui::ViewController, new ui::ViewController});
    split->setPreferredDisplayMode(ui::SplitDisplayMode::OneBesideSecondary);
    tablet.window.setRootViewController(split);
    EXPECT_EQ(split->displayMode(), ui::SplitDisplayMode::OneBesideSecondary);
    EXPECT_TRUE(split->primaryViewController()->view()->isVisible());
}

TEST(NavigationBar, OpaqueBarsPushTheContentDownAndHiddenBarsGiveItBack) {
    Tablet tablet;
    auto* screen = new ui::ViewController;
    auto* nav = new ui::NavigationController(screen);
    tablet.window.setRootViewController(nav);
    EXPECT_EQ(screen->view()->y(), 0);  // translucent by default
    nav->setTranslucent(false);
    EXPECT_EQ(screen->view()->y(), ui::NavigationController::kBarHeight);
    nav->setNavigationBarHidden(true);
    EXPECT_EQ(screen->view()->y(), 0);
    EXPECT_FALSE(nav->navigationBar()->isVisible());
}

TEST(NavigationBar, TappingAnItemRunsItsAction) {
    Tablet tablet;
    auto* screen = new ui::ViewController;
    int taps = 0;
    auto* done = new ui::BarButtonItem(ui::SystemItem::Done);
    done->setAction([&taps] { ++taps; });
    screen->navigationItem()->setRightBarButtonItem(done);
    auto* nav = new ui::NavigationController(screen);
    tablet.window.setRootViewController(nav);
    ASSERT_EQ(done->hostWidget(), nav->navigationBar());
    QTest::mouseClick(nav->navigationBar(), Qt::LeftButton, {}, done->frame().center());
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(done->title(), QStringLiteral("Done"));
}

}  // namespace

namespace {

TEST(Presentation, ADeletedPresenterTakesItsPresentationsAlong) {
    Tablet tablet;
    auto* screen = new ui::ViewController;
    tablet.window.setRootViewController(screen);
    QPointer<ui::ViewController> sheet = new ui::ViewController;
    screen->present(sheet, ui::PresentationStyle::PageSheet, false);
    auto* popover = new ui::ViewController;
    sheet->present(popover, ui::PresentationStyle::Popover, false);
    delete popover;
    EXPECT_EQ(sheet->presentedViewController(), nullptr);
    EXPECT_EQ(tablet.window.presentationHost()->presentedControllers(), (QList<ui::ViewController*>{sheet}));
    tablet.window.setRootViewController(new ui::ViewController);
    EXPECT_TRUE(testsupport::spinUntil([&] { return sheet.isNull(); }));
    EXPECT_TRUE(tablet.window.presentationHost()->presentedControllers().isEmpty());
}

TEST(Window, LayersShowOnlyWhileTheyHoldSomething) {
    Tablet tablet;
    EXPECT_FALSE(tablet.window.alertLayer()->isVisible());
    auto* alert = new QWidget(tablet.window.alertLayer());
    EXPECT_TRUE(tablet.window.alertLayer()->isVisible());
    EXPECT_EQ(tablet.window.alertLayer()->geometry(), tablet.window.rect());
    delete alert;
    EXPECT_FALSE(tablet.window.alertLayer()->isVisible());
    EXPECT_EQ(ui::Window::keyWindow(), &tablet.window);
}

}  // namespace

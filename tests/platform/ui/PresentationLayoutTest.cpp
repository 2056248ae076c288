/*
 * Checks how presented and container controllers lay out on an offscreen window of tablet or phone
 * size. The window hosts popovers, page sheets and form sheets, a split view whose columns follow
 * the window's shape, navigation bars (content offset, back titles, tooltips, item widths, tint
 * contrast, actions), tab bar title fitting, and window layers. Each test builds a Tablet,
 * installs a root controller, and then checks geometry, visibility, appearance logs, signals or
 * grabbed images. The tint test changes the shared Appearance and resets it at its end.
 */
#include "platform/ui/Appearance.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TabBarItem.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/platform/ui/RecordingViewController.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

namespace {

// A window as wide or as tall as a tablet, shown offscreen so that layouts run.
struct Tablet {
    // The default 1024×768 is a landscape tablet; tests pass 768×1024 for portrait or 390×844 for
    // a phone.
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
    // The popover anchors to this button, so the test stops here if the bar has not placed it.
    ASSERT_NE(button->hostWidget(), nullptr);

    auto* content = new ui::ViewController;
    content->setPreferredContentSize(QSize(300, 200));
    content->setPopoverSource(button);
    screen->present(content, ui::PresentationStyle::Popover, false);

    // panelFor returns the widget that holds the presented content inside the window's
    // presentation host.
    QWidget* panel = tablet.window.presentationHost()->panelFor(content);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->size(), QSize(300, 200));
    // Below the button, within the window.
    EXPECT_GE(panel->y(), ui::NavigationController::kBarHeight);
    EXPECT_LE(panel->geometry().right(), tablet.window.width());

    // A new preferred size resizes the panel immediately, with no pass through the event loop.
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
    // Here the source is a rectangle in a view rather than a bar item.
    nav->setPopoverSource(screen->view(), QRect(500, 300, 20, 20));
    screen->present(nav, ui::PresentationStyle::Popover, false);
    QWidget* panel = tablet.window.presentationHost()->panelFor(nav);
    ASSERT_NE(panel, nullptr);
    // e.g. a 300×100 list gives a panel 300 wide and 100 + kBarHeight tall.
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
    // childAt picks whichever host widget lies near the bottom-right corner, far from the popover
    // anchored near (100, 100). The click lands at (5, 5) in that widget's own coordinates.
    QTest::mouseClick(host->childAt(QPoint(1000, 700)), Qt::LeftButton, {}, QPoint(5, 5));
    // Dismissal may finish only after the event loop runs, so spinUntil polls for it.
    EXPECT_TRUE(testsupport::spinUntil([&] { return screen->presentedViewController() == nullptr; }));
}

// Presses inside the popover belong to its content, also where nothing takes them (a bar's item, a bare view): they
// never reach the layer behind it as a tap outside. The popover's bar items work and it stays.
TEST(Popover, APressInsideItNeverDismissesIt) {
    Tablet tablet;
    auto* screen = new ui::ViewController;
    tablet.window.setRootViewController(screen);
    auto* list = new ui::ViewController;
    int edits = 0;
    auto* edit = new ui::BarButtonItem(QStringLiteral("Edit"));
    edit->setAction([&edits] { ++edits; });
    list->navigationItem()->setRightBarButtonItem(edit);
    list->setPreferredContentSize(QSize(300, 200));
    auto* nav = new ui::NavigationController(list);
    nav->setPopoverSource(screen->view(), QRect(500, 100, 20, 20));
    screen->present(nav, ui::PresentationStyle::Popover, false);
    // The Edit item lives in the popover's own bar, so its frame is in that bar's coordinates.
    ASSERT_EQ(edit->hostWidget(), nav->navigationBar());

    // The three clicks hit the Edit item, a bare spot of the bar, and the middle of the bare
    // content view.
    QTest::mouseClick(nav->navigationBar(), Qt::LeftButton, {}, edit->frame().center());
    QTest::mouseClick(nav->navigationBar(), Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseClick(list->view(), Qt::LeftButton, {}, list->view()->rect().center());
    // Any dismissal queued by those presses would run here, before the checks.
    testsupport::drainMainQueue();
    // Exactly one action shows that only the click on Edit reached it.
    EXPECT_EQ(edits, 1);
    // A dismissal would have begun at once: the popover would be on its way out.
    EXPECT_EQ(nav->appearanceState(), ui::AppearanceState::Appeared);
    EXPECT_EQ(screen->presentedViewController(), nav);

    // Outside it, a press still dismisses it.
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
    // The page sheet is narrower than the window and horizontally centred to within 2 px.
    EXPECT_NEAR(pagePanel->geometry().center().x(), tablet.window.rect().center().x(), 2);

    auto* form = new ui::ViewController;
    form->setPreferredContentSize(QSize(400, 300));
    // The presenter is screen, yet the form ends up presented by the page, on top of it.
    screen->present(form, ui::PresentationStyle::FormSheet, false);
    EXPECT_EQ(page->presentedViewController(), form);
    QWidget* formPanel = tablet.window.presentationHost()->panelFor(form);
    ASSERT_NE(formPanel, nullptr);
    EXPECT_EQ(formPanel->size(), QSize(400, 300));
    // The form sheet keeps its preferred 400×300 size and is vertically centred.
    EXPECT_NEAR(formPanel->geometry().center().y(), tablet.window.rect().center().y(), 2);

    // Dismissing the lower sheet takes the one above with it.
    screen->dismiss(false);
    EXPECT_TRUE(tablet.window.presentationHost()->presentedControllers().isEmpty());
}

TEST(SplitView, ShowsBothColumnsWhenWiderThanTall) {
    QStringList log;
    Tablet tablet(QSize(1024, 768));
    // Each recorder logs its name with its appearance callback, e.g. "P didAppear".
    auto* primary = new RecordingViewController("P", &log);
    auto* secondary = new RecordingViewController("S", &log);
    auto* split = new ui::SplitViewController;
    split->setViewControllers({primary, secondary});
    // The spy records each willChangeDisplayMode emission; last().at(0) is the first argument of
    // the latest one.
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
    // Turning the window to portrait hides the primary column and gives the secondary the full 768
    // px.
    tablet.window.resize(768, 1024);
    EXPECT_EQ(split->displayMode(), ui::SplitDisplayMode::SecondaryOnly);
    EXPECT_FALSE(primary->view()->isVisible());
    EXPECT_EQ(secondary->view()->width(), 768);
    // Only the primary's disappearance is logged; the secondary stays on screen throughout.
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
    // The preferred mode wins over the portrait default of SecondaryOnly.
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
    // A translucent bar lets content start under it at y = 0; an opaque one moves the content down
    // by kBarHeight.
    EXPECT_EQ(screen->view()->y(), 0);  // translucent by default
    nav->setTranslucent(false);
    EXPECT_EQ(screen->view()->y(), ui::NavigationController::kBarHeight);
    nav->setNavigationBarHidden(true);
    EXPECT_EQ(screen->view()->y(), 0);
    EXPECT_FALSE(nav->navigationBar()->isVisible());
}

// On a phone the back button has a third of the bar: a longer title ends in "…" after its last whole word, and one
// whose first word does not fit whole says "Back" rather than a word cut through ("Präsentatio…").
TEST(NavigationBar, ABackTitleTooLongForItsRoomKeepsItsWordsWhole) {
    const QChar ellipsis(0x2026);
    enum class Shown { Whole, WholeWords, Back };
    struct Case {
        QString below;
        Shown shown;
    };
    // "Library" fits whole, "Preise und Listen" is cut after a whole word, and the last two need a
    // first word too long for the room, so they fall back to "Back". Each case gets a fresh
    // phone-sized window.
    for (const Case& c :
         {Case{QStringLiteral("Library"), Shown::Whole}, Case{QStringLiteral("Preise und Listen"), Shown::WholeWords},
          Case{QStringLiteral("Präsentation Zubehör 58"), Shown::Back},
          Case{QStringLiteral("Montageanleitungen und Preislisten"), Shown::Back}}) {
        SCOPED_TRACE(c.below.toStdString());
        Tablet phone(QSize(390, 844));
        auto* below = new ui::ViewController;
        below->setTitle(c.below);
        auto* nav = new ui::NavigationController(below);
        phone.window.setRootViewController(nav);
        // Pushing a second screen makes the first screen's title the back button's title.
        nav->pushViewController(new ui::ViewController, false);

        const QString shown = nav->shownBackButtonTitle();
        const QRect frame = nav->backButtonFrame();
        // Snapshots are named by case kind: one for the title shown whole, one for the shortened
        // ones.
        ASSERT_FALSE(ui::testkit::grabPng(nav->navigationBar(), c.shown == Shown::Whole
                                                                    ? QStringLiteral("navigation-back-short-phone")
                                                                    : QStringLiteral("navigation-back-long-phone"))
                         .isEmpty());
        ASSERT_FALSE(frame.isEmpty());
        const QFontMetrics metrics(nav->navigationBar()->font());
        // The check measures the chevron and a space together with the title, so the whole label
        // must fit the button's frame.
        EXPECT_LE(metrics.horizontalAdvance(QStringLiteral("\u2039 ") + shown), frame.width()) << shown.toStdString();
        switch (c.shown) {
            case Shown::Whole:
                EXPECT_EQ(shown, c.below);
                break;
            case Shown::WholeWords:
                ASSERT_TRUE(shown.endsWith(ellipsis)) << shown.toStdString();
                // chopped(1) drops the "…"; requiring a following space in the full title proves
                // the cut fell between words, e.g. "Preise…" from "Preise und Listen".
                EXPECT_TRUE(c.below.startsWith(shown.chopped(1) + QLatin1Char(' '))) << shown.toStdString();
                break;
            case Shown::Back:
                EXPECT_EQ(shown, QStringLiteral("Back"));
                break;
        }
        // The button still leads back.
        QTest::mouseClick(nav->navigationBar(), Qt::LeftButton, {}, frame.center());
        // The pop may complete after the event loop runs, so the test polls until one controller
        // remains.
        EXPECT_TRUE(testsupport::spinUntil([&] { return nav->viewControllers().size() == 1; }));
    }
}

// Bar items drawn as icons carry their title as a tooltip.
TEST(NavigationBar, AnIconItemShowsItsTitleAsATooltip) {
    Tablet tablet;
    auto* screen = new ui::ViewController;
    // A plain black image makes the item draw as an icon instead of as text.
    QImage icon(20, 20, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::black);
    auto* sort = new ui::BarButtonItem(icon);
    sort->setTitle(QStringLiteral("Sort"));
    screen->navigationItem()->setRightBarButtonItem(sort);
    auto* nav = new ui::NavigationController(screen);
    tablet.window.setRootViewController(nav);
    ASSERT_EQ(sort->hostWidget(), nav->navigationBar());

    QWidget* bar = nav->navigationBar();
    // The tooltip event carries the item's centre in bar coordinates and in global coordinates.
    // sendEvent delivers it synchronously, so QToolTip::text is already set when it is checked.
    QHelpEvent hover(QEvent::ToolTip, sort->frame().center(), bar->mapToGlobal(sort->frame().center()));
    QCoreApplication::sendEvent(bar, &hover);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Sort"));
    // Hiding the tooltip keeps it from staying up into later tests.
    QToolTip::hideText();
}

// Tab titles are all drawn in one font ("Kategorien" shrunk on its own looked smaller than its neighbours): the
// bar's size, or on narrow tabs the size at which every title fits. A title too long even at the smallest size ends
// in "…" and leaves the others their size.
TEST(TabBar, TitlesShareOneSizeAndATooLongOneEndsInAnEllipsis) {
    struct Case {
        const char* name;
        QStringList titles;
        bool atBarSize;
        // atBarSize says whether the shared font keeps the bar's own pixel size; elided names the
        // single title cut short.
        int elided;  // the index of the title that ends in "…", or -1
    };
    // Four tabs keep the bar's size and cut only the very long title. Seven narrower tabs shrink
    // the shared font instead and cut none.
    const std::vector<Case> cases = {
        {"four tabs", {"Highlights", "Kategorien", "Favoriten", "Verkaufsunterlagenarchiv der Region"}, true, 3},
        {"seven tabs", {"Highlights", "Kategorien", "Favoriten", "Sync", "TV", "Optionen", "Berichte"}, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tablet phone(QSize(390, 844));
        auto* tabs = new ui::TabBarController;
        QList<ui::ViewController*> screens;
        for (const QString& title : c.titles) {
            auto* screen = new ui::ViewController;
            screen->setTabBarItem(new ui::TabBarItem(title, QImage(), 0, screen));
            screens.append(screen);
        }
        tabs->setViewControllers(screens);
        phone.window.setRootViewController(tabs);

        const QFont font = tabs->titleFont();
        EXPECT_EQ(font.pixelSize() == tabs->tabBar()->font().pixelSize(), c.atBarSize) << font.pixelSize();
        // However many tabs there are, the shared size never falls below 9 px.
        EXPECT_GE(font.pixelSize(), 9);
        const QFontMetrics metrics(font);
        for (int i = 0; i < c.titles.size(); ++i) {
            SCOPED_TRACE(c.titles.at(i).toStdString());
            const QString shown = tabs->shownTitle(i);
            // Each shown title must fit its tab, leaving 4 px of the tab's width unused.
            EXPECT_LE(metrics.horizontalAdvance(shown), tabs->tabRect(i).width() - 4);
            if (i == c.elided) {
                EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
                // The cut title is the start of the full one followed by "…".
                EXPECT_TRUE(c.titles.at(i).startsWith(shown.chopped(1)));
            } else {
                EXPECT_EQ(shown, c.titles.at(i));
            }
        }
    }
}

// A light highlight colour on a light bar: the items' titles (a text item, a "Done" item with its own tint) are
// drawn in a colour that reads on the bar, at both idioms; a tint that reads there is kept as it is.
TEST(NavigationBar, ItemTitlesReadOnTheBarWhateverTheTint) {
    struct Case {
        const char* name;
        QColor tint;
        bool kept;
    };
    // A light yellow that cannot read on a light bar, and a dark blue that can and should be kept
    // exactly.
    const Case cases[] = {{"light tint", QColor(0xff, 0xd0, 0x40), false},
                          {"dark tint", QColor(0x10, 0x40, 0x90), true}};
    // Each case runs on a tablet and on a phone; a width over 400 marks the tablet in trace names
    // and snapshot names.
    for (const QSize screenSize : {QSize(1024, 768), QSize(390, 844)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (screenSize.width() > 400 ? " tablet" : " phone"));
            // The shared tint is set before the window and bar are built.
            ui::Appearance::shared().setTintColor(c.tint);
            Tablet tablet(screenSize);
            auto* screen = new ui::ViewController;
            screen->setTitle(QStringLiteral("Folders"));
            auto* edit = new ui::BarButtonItem(QStringLiteral("Edit"));
            auto* done = new ui::BarButtonItem(ui::SystemItem::Done);
            done->setTintColor(c.tint);
            screen->navigationItem()->setLeftBarButtonItem(edit);
            screen->navigationItem()->setRightBarButtonItem(done);
            auto* nav = new ui::NavigationController(screen);
            nav->setTranslucent(false);
            tablet.window.setRootViewController(nav);
            const QImage bar = nav->navigationBar()->grab().toImage();
            // The bar's colour is sampled at mid-width, 2 px from the top.
            const QColor background = bar.pixelColor(nav->navigationBar()->width() / 2, 2);
            for (ui::BarButtonItem* item : {edit, done}) {
                // The colour of the item's strokes: the pixel that differs most from the bar inside its frame.
                QColor ink = background;
                // Starting at 1, only a pixel whose ratio exceeds 1 replaces ink; if none does,
                // ink stays the background colour.
                double strongest = 1;
                const QRect frame = item->frame();
                for (int y = frame.top(); y <= frame.bottom(); ++y) {
                    for (int x = frame.left(); x <= frame.right(); ++x) {
                        const double ratio = ui::contrast::contrastRatio(bar.pixelColor(x, y), background);
                        if (ratio > strongest) {
                            strongest = ratio;
                            ink = bar.pixelColor(x, y);
                        }
                    }
                }
                // The strongest stroke must reach the minimum text contrast against the bar,
                // whatever tint was asked for.
                EXPECT_GE(strongest, ui::contrast::kMinimumTextContrast) << item->title().toStdString();
                if (c.kept) {
                    // QColor::rgb() returns the colour with an opaque alpha, so only red, green
                    // and blue are compared.
                    EXPECT_EQ(ink.rgb(), c.tint.rgb()) << item->title().toStdString();
                }
            }
            // Only the light tint, where the colour is replaced, is kept as a snapshot.
            if (!c.kept) {
                EXPECT_FALSE(ui::testkit::grabPng(
                                 nav->navigationBar(),
                                 QStringLiteral("navigation-light-tint-") +
                                     (screenSize.width() > 400 ? QStringLiteral("tablet") : QStringLiteral("phone")))
                                 .isEmpty());
            }
        }
    }
    // Later tests see the default tint again; every check above is a non-fatal EXPECT, so this
    // line is always reached.
    ui::Appearance::shared().resetToDefaults();
}

// A custom view made without a parent and never shown has Qt's default width (640): the bar gives it the width it asks
// for (its size hint) unless its owner set one.
TEST(NavigationBar, ACustomViewTakesItsOwnWidthNotItsDefaultOne) {
    Tablet tablet;
    auto* screen = new ui::ViewController;
    auto* field = new QLineEdit;
    auto* sized = new QLineEdit;
    sized->setFixedSize(180, 30);
    auto* fieldItem = new ui::BarButtonItem(field);
    auto* sizedItem = new ui::BarButtonItem(sized);
    screen->navigationItem()->setLeftBarButtonItem(fieldItem);
    screen->navigationItem()->setRightBarButtonItem(sizedItem);
    const QFontMetrics metrics(QApplication::font());
    // Before any bar exists, the unsized field asks for its size hint, while the fixed-size one
    // asks for its fixed 180.
    EXPECT_EQ(fieldItem->preferredWidth(metrics, 44), field->sizeHint().width());
    EXPECT_EQ(sizedItem->preferredWidth(metrics, 44), 180);
    auto* nav = new ui::NavigationController(screen);
    tablet.window.setRootViewController(nav);
    EXPECT_EQ(field->width(), field->sizeHint().width());
    EXPECT_LE(field->height(), ui::NavigationController::kBarHeight);
    EXPECT_EQ(sized->size(), QSize(180, 30));
    // Both items keep their asked-for widths and still sit side by side without overlapping.
    EXPECT_LT(field->geometry().right(), sized->x()) << "the two fit side by side";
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
    // A Done system item gets the title "Done" without one being set.
    EXPECT_EQ(done->title(), QStringLiteral("Done"));
}

}  // namespace

namespace {

TEST(Presentation, ADeletedPresenterTakesItsPresentationsAlong) {
    Tablet tablet;
    auto* screen = new ui::ViewController;
    tablet.window.setRootViewController(screen);
    // QPointer lets the test see when the sheet is deleted.
    QPointer<ui::ViewController> sheet = new ui::ViewController;
    screen->present(sheet, ui::PresentationStyle::PageSheet, false);
    auto* popover = new ui::ViewController;
    sheet->present(popover, ui::PresentationStyle::Popover, false);
    delete popover;
    // Deleting the popover clears its presenter's link to it, and the host then lists only the
    // sheet.
    EXPECT_EQ(sheet->presentedViewController(), nullptr);
    EXPECT_EQ(tablet.window.presentationHost()->presentedControllers(), (QList<ui::ViewController*>{sheet}));
    tablet.window.setRootViewController(new ui::ViewController);
    // Replacing the root controller removes the sheet it presented; the deletion may be deferred,
    // so the test polls.
    EXPECT_TRUE(testsupport::spinUntil([&] { return sheet.isNull(); }));
    EXPECT_TRUE(tablet.window.presentationHost()->presentedControllers().isEmpty());
}

TEST(Window, LayersShowOnlyWhileTheyHoldSomething) {
    Tablet tablet;
    // The alert layer stays hidden while it is empty, shows and covers the whole window once a
    // child is added, and hides again when that child is deleted.
    EXPECT_FALSE(tablet.window.alertLayer()->isVisible());
    auto* alert = new QWidget(tablet.window.alertLayer());
    EXPECT_TRUE(tablet.window.alertLayer()->isVisible());
    EXPECT_EQ(tablet.window.alertLayer()->geometry(), tablet.window.rect());
    delete alert;
    EXPECT_FALSE(tablet.window.alertLayer()->isVisible());
    EXPECT_EQ(ui::Window::keyWindow(), &tablet.window);
}

}  // namespace

// The library lists' view under a navigation bar: the list and its empty sentence start below exactly the part of a
// translucent bar that lies over the view, wherever the view sits in its screen.
#include "app/shell/library/LibraryStyle.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "tests/app/shell/ShellTestWorld.h"

#include <QCoreApplication>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

class LibraryListViewTest : public ShellTestWorld {};

TEST_F(LibraryListViewTest, TheListStartsBelowThePartOfATranslucentBarThatCoversIt) {
    constexpr int kBar = ui::NavigationController::kBarHeight;
    struct Case {
        const char* name;
        bool translucent;
        bool barHidden;
        // Where the view's holder starts in the screen, and where the view starts in its holder.
        int holderTop;
        int viewTop;
        int expectedTop;
    };
    const Case cases[] = {
        {"at the top under a translucent bar", true, false, 0, 0, kBar},
        {"at the top under an opaque bar", false, false, 0, 0, 0},
        {"at the top, the bar hidden", true, true, 0, 0, 0},
        {"starting inside the bar", true, false, 0, 20, kBar - 20},
        {"its holder starting inside the bar", true, false, 30, 0, kBar - 30},
        {"at the top of a holder below the bar", true, false, 100, 0, 0},
        {"below the bar in its holder", true, false, 0, 60, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* screen = new ui::ViewController;
        auto* navigation = new ui::NavigationController(screen);
        navigation->setTranslucent(c.translucent);
        navigation->setNavigationBarHidden(c.barHidden);
        showWindow(navigation);
        QWidget* content = screen->view();
        auto* holder = new QWidget(content);
        holder->setGeometry(0, c.holderTop, content->width(), content->height() - c.holderTop);
        QPointer<LibraryListView> list = new LibraryListView(screen);
        list->setParent(holder);
        list->setGeometry(0, c.viewTop, holder->width(), holder->height() - c.viewTop);
        holder->show();
        list->show();
        QCoreApplication::processEvents();

        EXPECT_EQ(list->tableView()->geometry().top(), c.expectedTop);
        EXPECT_EQ(list->tableView()->geometry().bottom(), list->rect().bottom());
        EXPECT_EQ(list->emptyLabel()->geometry().top(), c.expectedTop);
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace

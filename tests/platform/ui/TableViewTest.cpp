/*
 * Exercises the table view against an in-memory contact list that is both its data source and its
 * delegate. The tests cover row geometry from header and row heights, screen-supplied headers,
 * cell styles, partial reloads, tap selection, swipe buttons and the matching context menu, cell
 * reuse on long lists, theme-driven colours, pull to refresh and a saved screenshot. The fixture
 * registers one cell factory per style under the identifier the source later dequeues with, so
 * Contacts::style decides which cell type every row gets. Gestures use viewport points, which
 * centreOf derives by subtracting the scroll offset from content coordinates.
 */
#include "platform/ui/Appearance.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/TableView.h"
#include "tests/support/BuildPaths.h"

#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>

#include "CollectionTestSupport.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

using ui::IndexPath;
using ui::TableViewCellAccessory;
using ui::TableViewCellStyle;
using namespace uitest;

namespace {

// Texts and accessory for one row. A row built without an accessory gets none.
struct Row {
    QString title;
    QString detail;
    TableViewCellAccessory accessory = TableViewCellAccessory::None;
};

// Two sections of three and two rows, titled from headers. It records every selection callback and
// every swipe action run, so tests can compare them with the expected rows.
class Contacts : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    std::vector<QString> headers{"Customers", "Offices"};
    std::vector<std::vector<Row>> rows{{{"Anna Berger", "Munich", TableViewCellAccessory::DisclosureIndicator},
                                        {"Carl Dorn", "Hamburg", TableViewCellAccessory::Checkmark},
                                        {"Eva Fink", "Cologne", TableViewCellAccessory::None}},
                                       {{"Head office", "3 visits", TableViewCellAccessory::DisclosureIndicator},
                                        {"Warehouse", "1 visit", TableViewCellAccessory::None}}};
    // Picks the reuse identifier, and with it the registered cell style, for every row.
    TableViewCellStyle style = TableViewCellStyle::Subtitle;
    std::vector<IndexPath> selected, deselected, deletedByAction, flaggedByAction;
    // Row in section 0 that is 80 points tall; -1 means no row is.
    int tallRow = -1;

    int numberOfSections(ui::TableView&) override { return int(rows.size()); }
    int numberOfRowsInSection(ui::TableView&, int section) override { return int(rows[section].size()); }
    QString titleForHeaderInSection(ui::TableView&, int section) override { return headers[section]; }
    ui::TableViewCell* cellForRowAt(ui::TableView& table, const IndexPath& ip) override {
        // Dequeues by the style's identifier, which must be registered before the first layout.
        // SetUp registers all three.
        ui::TableViewCell* cell = table.dequeueReusableCell(identifier(), ip);
        const Row& row = rows[ip.section][ip.row()];
        cell->textLabel()->setText(row.title);
        // Only some styles have a detail label. A default-style cell returns null here, as the
        // cells test shows.
        if (cell->detailTextLabel())
            cell->detailTextLabel()->setText(row.detail);
        cell->setAccessoryType(row.accessory);
        return cell;
    }
    int heightForRowAt(ui::TableView&, const IndexPath& ip) override {
        // Returning -1 leaves the row at the table's own row height, as the height test shows: the
        // rows other than the tall one take the 50 set there.
        return ip.section == 0 && ip.row() == tallRow ? 80 : -1;
    }
    void didSelectRowAt(ui::TableView&, const IndexPath& ip) override { selected.push_back(ip); }
    void didDeselectRowAt(ui::TableView&, const IndexPath& ip) override { deselected.push_back(ip); }
    QList<ui::SwipeAction> trailingSwipeActionsForRowAt(ui::TableView&, const IndexPath& ip) override {
        // Section 1 offers no actions, so its rows neither swipe nor get a context menu.
        if (ip.section != 0)
            return {};
        // Order is display order. Flag comes first and Delete second, and Delete ends at the
        // cell's right edge.
        return {ui::SwipeAction{"Flag", QColor(0xf0, 0x9a, 0x1a),
                                [this](const IndexPath& p) { flaggedByAction.push_back(p); }},
                ui::SwipeAction{"Delete", QColor(0xd9, 0x3a, 0x2f),
                                [this](const IndexPath& p) { deletedByAction.push_back(p); }}};
    }
    QString identifier() const {
        return style == TableViewCellStyle::Subtitle ? "subtitle"
               : style == TableViewCellStyle::Value1 ? "value"
                                                     : "plain";
    }
};

class TableViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        table = std::make_unique<ui::TableView>();
        // A throwaway Contacts maps each style to its identifier, so the registrations use exactly
        // the names that cellForRowAt dequeues with.
        for (auto style : {TableViewCellStyle::Default, TableViewCellStyle::Subtitle, TableViewCellStyle::Value1}) {
            Contacts probe;
            probe.style = style;
            // The style is captured by value, because the loop variable ends with each pass.
            table->registerCell(probe.identifier(), [style] { return new ui::TableViewCell(style); });
        }
        table->resize(360, 480);
        table->show();
        table->setDataSource(&contacts);
        table->setDelegate(&contacts);
        table->layoutIfNeeded();
    }
    // Viewport point in the middle of a row.
    QPoint centreOf(const IndexPath& ip) const { return table->rectForRow(ip).center() - table->contentOffset(); }

    Contacts contacts;
    std::unique_ptr<ui::TableView> table;
};

TEST_F(TableViewTest, StacksSectionsUnderTheirHeadersWithRowHeights) {
    const int h = ui::TableView::kDefaultHeaderHeight;
    const int r = ui::TableView::kDefaultRowHeight;
    EXPECT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(table->numberOfRowsInSection(0), 3);
    // Rows start below their section's header: row 0 at h, row 2 at h + 2r. Section 1 starts after
    // all three rows of section 0 and a second header, at 2h + 3r.
    EXPECT_EQ(table->rectForRow(IndexPath::forRow(0, 0)), QRect(0, h, 360, r));
    EXPECT_EQ(table->rectForRow(IndexPath::forRow(2, 0)), QRect(0, h + 2 * r, 360, r));
    EXPECT_EQ(table->rectForRow(IndexPath::forRow(0, 1)), QRect(0, 2 * h + 3 * r, 360, r));
    // Two headers and five rows make up the whole content height.
    EXPECT_EQ(table->contentSize().height(), 2 * h + 5 * r);
    // One header view per section.
    EXPECT_EQ(table->visibleDecorationViews().size(), 2);

    contacts.tallRow = 1;
    // Row 1 keeps its 80 from the delegate and the others take the new 50. Row 1 therefore starts
    // at h + 50, and section 1's first row at 2h + 50 + 80 + 50 = 2h + 180.
    table->setRowHeight(50);
    table->layoutIfNeeded();
    EXPECT_EQ(table->rectForRow(IndexPath::forRow(1, 0)), QRect(0, h + 50, 360, 80));
    EXPECT_EQ(table->rectForRow(IndexPath::forRow(0, 1)), QRect(0, 2 * h + 180, 360, 50));
    EXPECT_EQ(table->cellForRowAt(IndexPath::forRow(1, 0))->height(), 80);
    // Row 1 spans h + 50 up to h + 130, so h + 60 falls inside it.
    EXPECT_EQ(table->indexPathForRowAtPoint(QPoint(10, h + 60)), IndexPath::forRow(1, 0));
    EXPECT_EQ(table->indexPathForRowAtPoint(QPoint(10, h + 1)), IndexPath::forRow(0, 0));
    EXPECT_FALSE(table->indexPathForRowAtPoint(QPoint(10, 5)));  // a header is not a row
}

// A header drawn by the screen; counts the titles it was given.
class BannerHeader : public ui::TableViewHeaderView {
public:
    // Records each title given instead of drawing it, so the test can see which titles the table
    // handed out.
    void setTitle(const QString& title) override { titles.push_back(title); }
    std::vector<QString> titles;
};

TEST_F(TableViewTest, AScreensOwnHeadersGetTheSectionTitlesAndThePlainOnesComeBack) {
    // A table that registers its headers before it shows any, as a screen does when it builds its view.
    const auto makeTable = [&](std::function<ui::TableViewHeaderView*()> headers) {
        auto made = std::make_unique<ui::TableView>();
        // Two factories are registered and the later one wins. An empty second factory must
        // therefore bring back the plain headers even though a banner factory came first.
        made->registerHeaderView([] { return new BannerHeader; });
        made->registerHeaderView(std::move(headers));
        // Header height set before the first layout; each banner is checked against it.
        made->setSectionHeaderHeight(48);
        made->registerCell(contacts.identifier(), [] { return new ui::TableViewCell(TableViewCellStyle::Subtitle); });
        made->resize(360, 480);
        made->show();
        made->setDataSource(&contacts);
        made->layoutIfNeeded();
        return made;
    };

    auto banners = makeTable([] { return new BannerHeader; });
    std::vector<QString> titles;
    // The test does not rely on the order of the visible headers, so it sorts the titles before
    // comparing.
    for (ui::CollectionReusableView* view : banners->visibleDecorationViews()) {
        auto* banner = dynamic_cast<BannerHeader*>(view);
        ASSERT_NE(banner, nullptr);
        ASSERT_FALSE(banner->titles.empty());
        // Only the latest title counts, since a header may be given a title more than once.
        titles.push_back(banner->titles.back());
        EXPECT_EQ(banner->height(), 48);
    }
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<QString>{"Customers", "Offices"}));

    // An empty factory restores the plain strips.
    auto plain = makeTable({});
    ASSERT_EQ(plain->visibleDecorationViews().size(), 2);
    for (ui::CollectionReusableView* view : plain->visibleDecorationViews()) {
        EXPECT_EQ(dynamic_cast<BannerHeader*>(view), nullptr);
        // Plain headers show their section title in a label.
        ASSERT_NE(view->findChild<QLabel*>(), nullptr);
        EXPECT_FALSE(view->findChild<QLabel*>()->text().isEmpty());
    }
}

TEST_F(TableViewTest, CellsShowTheirStyleTextsAndAccessories) {
    ui::TableViewCell* first = table->cellForRowAt(IndexPath::forRow(0, 0));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->style(), TableViewCellStyle::Subtitle);
    EXPECT_EQ(first->textLabel()->text(), "Anna Berger");
    EXPECT_EQ(first->detailTextLabel()->text(), "Munich");
    // Subtitle style stacks the detail label below the title.
    EXPECT_LT(first->textLabel()->geometry().bottom(), first->detailTextLabel()->geometry().top());
    EXPECT_EQ(first->accessoryType(), TableViewCellAccessory::DisclosureIndicator);
    EXPECT_EQ(table->cellForRowAt(IndexPath::forRow(1, 0))->accessoryType(), TableViewCellAccessory::Checkmark);
    EXPECT_EQ(table->cellForRowAt(IndexPath::forRow(2, 0))->accessoryType(), TableViewCellAccessory::None);

    ui::TableViewCell value(TableViewCellStyle::Value1);
    value.resize(300, 44);
    value.show();
    // Value1 puts the detail to the right of the title and aligns it right.
    EXPECT_LT(value.textLabel()->geometry().right(), value.detailTextLabel()->geometry().left());
    EXPECT_TRUE(value.detailTextLabel()->alignment() & Qt::AlignRight);
    // Default style has no detail label at all.
    ui::TableViewCell plain;
    EXPECT_EQ(plain.detailTextLabel(), nullptr);
}

TEST_F(TableViewTest, ReloadsRowsAndSections) {
    ui::TableViewCell* untouched = table->cellForRowAt(IndexPath::forRow(0, 0));
    contacts.rows[0][1].title = "Carl Dorn-Ebert";
    contacts.rows[0][1].accessory = TableViewCellAccessory::None;
    // Reloading one row refreshes that cell, and other visible cells stay the same widgets.
    table->reloadRows({IndexPath::forRow(1, 0)});
    EXPECT_EQ(table->cellForRowAt(IndexPath::forRow(1, 0))->textLabel()->text(), "Carl Dorn-Ebert");
    EXPECT_EQ(table->cellForRowAt(IndexPath::forRow(1, 0))->accessoryType(), TableViewCellAccessory::None);
    EXPECT_EQ(table->cellForRowAt(IndexPath::forRow(0, 0)), untouched);

    contacts.rows[1].push_back({"Showroom", "new", TableViewCellAccessory::Checkmark});
    // Reloading section 1 picks up its new third row, while section 0's cells are left alone.
    table->reloadSections({1});
    EXPECT_EQ(table->numberOfRowsInSection(1), 3);
    EXPECT_EQ(table->cellForRowAt(IndexPath::forRow(2, 1))->textLabel()->text(), "Showroom");
    EXPECT_EQ(table->cellForRowAt(IndexPath::forRow(0, 0)), untouched);

    contacts.rows[0].erase(contacts.rows[0].begin());
    // The data changes before the table is told, so both agree that the former row 1 is now row 0.
    table->deleteRows({IndexPath::forRow(0, 0)});
    EXPECT_EQ(table->cellForRowAt(IndexPath::forRow(0, 0))->textLabel()->text(), "Carl Dorn-Ebert");
}

TEST_F(TableViewTest, TapSelectsARowAndMultipleSelectionToggles) {
    click(table->viewport(), centreOf(IndexPath::forRow(1, 0)));
    EXPECT_EQ(contacts.selected, std::vector<IndexPath>{IndexPath::forRow(1, 0)});
    EXPECT_EQ(table->indexPathForSelectedRow(), IndexPath::forRow(1, 0));
    EXPECT_TRUE(table->cellForRowAt(IndexPath::forRow(1, 0))->isSelected());

    // Without multiple selection, tapping another row replaces the selection and unselects the
    // first cell.
    click(table->viewport(), centreOf(IndexPath::forRow(0, 1)));
    EXPECT_EQ(table->indexPathsForSelectedRows(), QList<IndexPath>{IndexPath::forRow(0, 1)});
    EXPECT_FALSE(table->cellForRowAt(IndexPath::forRow(1, 0))->isSelected());

    table->setAllowsMultipleSelection(true);
    click(table->viewport(), centreOf(IndexPath::forRow(2, 0)));
    EXPECT_EQ(table->indexPathsForSelectedRows().size(), 2);
    // A second tap on a selected row deselects it and tells the delegate.
    click(table->viewport(), centreOf(IndexPath::forRow(2, 0)));
    EXPECT_EQ(contacts.deselected, std::vector<IndexPath>{IndexPath::forRow(2, 0)});
    EXPECT_EQ(table->indexPathsForSelectedRows(), QList<IndexPath>{IndexPath::forRow(0, 1)});

    table->deselectRow(IndexPath::forRow(0, 1));
    // Removing the last selected row leaves no selected row.
    EXPECT_FALSE(table->indexPathForSelectedRow());
}

TEST_F(TableViewTest, SwipingLeftRevealsTheButtonsAndAButtonRunsItsAction) {
    const IndexPath row = IndexPath::forRow(1, 0);
    const QPoint start = centreOf(row);
    press(table->viewport(), start);
    // Mostly sideways moves, drifting a few points down, still count as a swipe.
    move(table->viewport(), start + QPoint(-40, 2));
    move(table->viewport(), start + QPoint(-120, 3));
    ui::TableViewCell* cell = table->cellForRowAt(row);
    // During the drag the offset follows the pointer, 120 to the left, and the content view shifts
    // by the same amount.
    EXPECT_EQ(cell->swipeOffset(), 120);
    EXPECT_EQ(cell->contentView()->x(), -120);
    release(table->viewport(), start + QPoint(-120, 3));
    // A release that ends a swipe is not a tap and selects nothing.
    EXPECT_TRUE(contacts.selected.empty());
    EXPECT_EQ(table->swipedRow(), row);
    ASSERT_EQ(cell->swipeButtons().size(), 2);
    // On release the offset settles at the full width of the buttons.
    EXPECT_EQ(cell->swipeOffset(), cell->swipeButtonsWidth());
    EXPECT_EQ(cell->swipeButtons()[1]->text(), "Delete");
    // right() is the last pixel column, so width - 1 means the button ends flush with the cell.
    EXPECT_EQ(cell->swipeButtons()[1]->geometry().right(), cell->width() - 1);

    cell->swipeButtons()[1]->click();
    EXPECT_EQ(contacts.deletedByAction, std::vector<IndexPath>{row});
    // Running an action closes the buttons and slides the row back.
    EXPECT_FALSE(table->swipedRow());
    EXPECT_EQ(cell->swipeOffset(), 0);
}

TEST_F(TableViewTest, ShortSwipeSlidesBackAndPressElsewhereCloses) {
    const IndexPath row = IndexPath::forRow(0, 0);
    press(table->viewport(), centreOf(row));
    move(table->viewport(), centreOf(row) + QPoint(-30, 0));
    // A 30-point swipe is too short and slides back closed.
    release(table->viewport(), centreOf(row) + QPoint(-30, 0));
    EXPECT_FALSE(table->swipedRow());
    EXPECT_EQ(table->cellForRowAt(row)->swipeOffset(), 0);

    table->openSwipeActions(row);
    EXPECT_EQ(table->swipedRow(), row);
    click(table->viewport(), centreOf(IndexPath::forRow(2, 0)));
    EXPECT_FALSE(table->swipedRow());
    EXPECT_TRUE(contacts.selected.empty());  // that press only closed the buttons

    press(table->viewport(), centreOf(IndexPath::forRow(0, 1)));  // rows without actions do not swipe
    move(table->viewport(), centreOf(IndexPath::forRow(0, 1)) + QPoint(-150, 0));
    release(table->viewport(), centreOf(IndexPath::forRow(0, 1)) + QPoint(-150, 0));
    EXPECT_EQ(table->cellForRowAt(IndexPath::forRow(0, 1))->swipeOffset(), 0);
}

TEST_F(TableViewTest, ContextMenuOffersTheSwipeActions) {
    // The menu offers the same actions as the swipe buttons, and triggering one runs it with this
    // row.
    QMenu* menu = table->contextMenuForRow(IndexPath::forRow(2, 0));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Flag");
    menu->actions()[0]->trigger();
    EXPECT_EQ(contacts.flaggedByAction, std::vector<IndexPath>{IndexPath::forRow(2, 0)});
    // The test deletes the menu itself, so the caller owns what contextMenuForRow returns.
    delete menu;
    // Section 1 has no actions, so it gets no menu.
    EXPECT_EQ(table->contextMenuForRow(IndexPath::forRow(0, 1)), nullptr);
}

TEST_F(TableViewTest, LongTablesKeepOnlyTheRowsOnScreen) {
    // Section 1 is emptied, so the 2000 new rows follow the three originals in section 0 as rows 3
    // to 2002.
    contacts.rows[1].clear();
    for (int i = 0; i < 2000; ++i)
        contacts.rows[0].push_back({QString("Customer %1").arg(i), "Berlin"});
    table->reloadData();
    // Scrolling 700 points at a time through 40,000 points churns cells, so creation counts only
    // stay low if cells are reused.
    for (int y = 0; y < 40'000; y += 700)
        table->setContentOffset(QPoint(0, y));
    // 480 points plus a quarter above and below is 16 rows of 44, and a partial row at each end.
    EXPECT_LE(table->visibleCells().size(), 18);
    // At most 16 cells beyond one screenful may ever have been created over the whole scroll.
    EXPECT_LE(table->cellsCreated(), 18 + 16);
    // Row 2002 is the last: three originals plus 2000 new rows, so its text is the one made with
    // 1999.
    const IndexPath last = IndexPath::forRow(2002, 0);
    table->scrollToItem(last);
    ASSERT_TRUE(table->cellForRowAt(last));
    EXPECT_EQ(table->cellForRowAt(last)->textLabel()->text(), "Customer 1999");
}

// Below the rows and behind the section titles the table shows the theme's light background, and follows the theme
// when it changes; the titles read on it whatever the theme's text colour. A screen's own background is kept.
TEST_F(TableViewTest, TheBackgroundAndTheSectionTitlesFollowTheTheme) {
    struct Case {
        const char* name;
        QColor background;
        QColor text;
    };
    // The last case pairs dark text with a dark background, so the titles must get a colour that
    // reads on the background instead of the theme's text colour.
    const Case cases[] = {
        {"built-in", ui::Appearance::defaultBackgroundColorLight(), ui::Appearance::defaultTextColor()},
        {"light server theme", QColor(0xf4, 0xf4, 0xf4), QColor(0x1e, 0x1e, 0x1e)},
        {"dark background, dark text", QColor(0x20, 0x28, 0x30), QColor(0x30, 0x30, 0x30)},
    };
    // A point below the last row; the assert after it keeps it off every row.
    const QPoint belowTheRows(180, 470);
    ASSERT_LT(table->contentSize().height(), belowTheRows.y());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::Appearance::shared().setBackgroundColorLight(c.background);
        ui::Appearance::shared().setTextColor(c.text);
        table->layoutIfNeeded();
        const QImage shot = table->grab().toImage();
        EXPECT_EQ(shot.pixelColor(belowTheRows).rgb(), c.background.rgb());
        QLabel* title = nullptr;
        for (QLabel* label : table->viewport()->findChildren<QLabel*>()) {
            if (label->text() == QStringLiteral("Customers")) {
                title = label;
            }
        }
        ASSERT_NE(title, nullptr);
        // One pixel below the title's top-left corner must already be background, so the title's
        // strip takes the theme colour too.
        EXPECT_EQ(shot.pixelColor(title->mapTo(table.get(), QPoint(0, 1))).rgb(), c.background.rgb());
        // The title must meet the minimum text contrast on the background, whatever text colour
        // the theme set.
        EXPECT_GE(ui::contrast::contrastRatio(title->palette().color(QPalette::WindowText), c.background),
                  ui::contrast::kMinimumTextContrast);
    }
    QPalette own = table->viewport()->palette();
    own.setColor(QPalette::Base, QColor(0x10, 0x60, 0x30));
    // A palette the screen sets on the viewport itself wins over later theme changes.
    table->viewport()->setPalette(own);
    ui::Appearance::shared().setBackgroundColorLight(QColor(0xee, 0xdd, 0xcc));
    EXPECT_EQ(table->grab().toImage().pixelColor(belowTheRows).rgb(), QColor(0x10, 0x60, 0x30).rgb());
    // Appearance is shared across tests, so it is reset here for those that follow.
    ui::Appearance::shared().resetToDefaults();
}

TEST_F(TableViewTest, WritesAScreenshot) {
    table->selectRow(IndexPath::forRow(2, 0));
    table->openSwipeActions(IndexPath::forRow(1, 1));  // no actions in that section: stays closed
    table->openSwipeActions(IndexPath::forRow(1, 0));
    table->layoutIfNeeded();
    // An environment variable can name the artifact folder; otherwise the build's folder is used.
    QString folder = qEnvironmentVariable("FOLIORO_TEST_ARTIFACTS");
    if (folder.isEmpty())
        folder = buildpaths::testArtifacts();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath("table_view.png");
    const QPixmap shot = table->grab();
    ASSERT_TRUE(shot.save(path));
    // Reading the file back checks that the whole 360 x 480 table was written.
    EXPECT_EQ(QImage(path).size(), QSize(360, 480));
}

TEST_F(TableViewTest, PullToRefreshWorksOnTablesToo) {
    auto* refresh = new ui::RefreshControl;
    table->setRefreshControl(refresh);
    QSignalSpy triggered(refresh, &ui::RefreshControl::triggered);
    // A 100-point drag down from near the top is expected to fire the refresh once, and the press
    // must not select the row under it.
    press(table->viewport(), QPoint(100, 60));
    move(table->viewport(), QPoint(100, 160));
    release(table->viewport(), QPoint(100, 160));
    EXPECT_EQ(triggered.count(), 1);
    EXPECT_TRUE(contacts.selected.empty());
}

}  // namespace

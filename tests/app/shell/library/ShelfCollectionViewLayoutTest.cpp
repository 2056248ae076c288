/*
 * Checks how the shelf's collection view layout places cells and the decoration strips behind each
 * row, for each device idiom in grid and list mode. Every test builds a favourites shelf through
 * showShelf, which saves the documents, makes the shelf and lays the view out at the idiom's
 * screen size. strips() then reads the layout's decoration frames for the visible rect and checks
 * them against the strip views the collection view shows. The tests cover sizes, scrolling, a mode
 * change, a theme switch and screenshots.
 */
#include "app/foundation/theme/Theme.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/ImageView.h"
#include "tests/app/shell/library/ShelfTestShelf.h"
#include "tests/app/shell/library/ShelfTestWorld.h"

#include <QCoreApplication>

#include <algorithm>
#include <map>
#include <memory>

using Mode = ShelfCollectionViewLayout::Mode;

class ShelfCollectionViewLayoutTest : public ShelfTestWorld {
protected:
    void TearDown() override {
        // Drops the shelf before the world tears down, so the shelf goes while the clock it was
        // given still exists.
        m_shelf.reset();
        ShelfTestWorld::TearDown();
    }

    // A favourites shelf of `count` documents at the idiom's screen size in `mode`.
    void showShelf(ui::Idiom idiom, Mode mode, int count) {
        useIdiom(idiom);
        // Manual sort ids follow creation order, so the favourites shelf, which sorts by
        // sortIdManual first, shows document i as item i.
        for (int i = 0; i < count; ++i) {
            FileState* state = document(QStringLiteral("Document %1").arg(i + 1), i);
            state->setFavorite(true);
            state->setSortIdManual(i);
        }
        // Saved before the shelf is made, so the shelf's fetch finds the documents.
        save();
        m_shelf = std::make_unique<TestShelf>(ShelfDatabaseFilter::filterForFavorites(m_clock), m_clock);
        ui::CollectionView* view = m_shelf->collectionView();
        view->resize(ui::Device::screenSize());
        view->show();
        // The view has already been resized, so the layout gets the screen width to work out the
        // item size and the column count.
        m_shelf->layout()->setupForMode(mode, view->width());
        view->layoutIfNeeded();
        // From here on, only cell requests made after the first layout are counted; the theme test
        // expects none.
        m_shelf->cellRequests = 0;
    }

    // The strips the layout gives for what the view shows, by row, in content coordinates; the view shows one
    // decoration view for each.
    std::map<int, QRect> strips() {
        ui::CollectionView* view = m_shelf->collectionView();
        std::map<int, QRect> frames;
        // The visible rect in content coordinates. x stays 0 because strips span the full width,
        // and y is the scroll offset.
        const QRect shown(QPoint(0, view->contentOffset().y()), view->viewport()->size());
        // Keys by indexPath.item, which is the row for decorations. Cells are skipped.
        for (const ui::LayoutAttributes& attributes : m_shelf->layout()->layoutAttributesForElementsInRect(shown))
            if (attributes.category == ui::ElementCategory::Decoration)
                frames[attributes.indexPath.item] = attributes.frame;
        int shownStrips = 0;
        // Counts decoration views that are visible and overlap the viewport, comparing in the
        // viewport's own coordinates.
        for (ui::CollectionReusableView* strip : view->visibleDecorationViews())
            shownStrips += strip->isVisible() && strip->geometry().intersects(view->viewport()->rect()) ? 1 : 0;
        // The shown strip views may number up to two fewer than the frames the layout lists for
        // the rect.
        EXPECT_GE(shownStrips, int(frames.size()) - 2);
        return frames;
    }

    std::unique_ptr<TestShelf> m_shelf;
};

TEST_F(ShelfCollectionViewLayoutTest, CellsAndStripsPerIdiomAndMode) {
    struct Case {
        const char* name;
        ui::Idiom idiom;
        Mode mode;
        QSize item;
        int rowHeight;
        QRect firstCell;
        int columns;
    };
    // Tablet grid: five 192-wide columns take 960 of the 1024-point width, which leaves 64 for the
    // insets and four spacings, and the 202 row height is the item's 192 plus 10. Phone grid:
    // three 120-wide columns take 360 of 390.
    const std::vector<Case> cases{
        {"tablet grid", ui::Idiom::Tablet, Mode::Grid, QSize(192, 192), 202, QRect(10, 10, 192, 192), 5},
        {"tablet list", ui::Idiom::Tablet, Mode::List, QSize(512, 146), 146, QRect(0, 0, 512, 146), 2},
        {"phone grid", ui::Idiom::Phone, Mode::Grid, QSize(120, 100), 110, QRect(5, 10, 120, 100), 3},
        {"phone list", ui::Idiom::Phone, Mode::List, QSize(390, 146), 146, QRect(0, 0, 390, 146), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the previous case's shelf, then deletes every state, so this case's two documents
        // are the only ones.
        m_shelf.reset();
        for (FileState* state : mainContext().fetch<FileState>(FileState::fetchRequest()))
            mainContext().deleteObject(state);
        // Two documents stay within row 0 except in phone list, where the single column puts the
        // second one in row 1.
        showShelf(c.idiom, c.mode, 2);
        ShelfCollectionViewLayout* layout = m_shelf->layout();
        EXPECT_EQ(layout->itemSize(), c.item);
        EXPECT_EQ(layout->rowHeight(), c.rowHeight);
        EXPECT_EQ(layout->columnCount(), c.columns);
        EXPECT_EQ(m_shelf->collectionView()->cellForItemAt(ui::IndexPath{0, 0})->geometry(), c.firstCell);
        // The columns fill the width: no gap wider than the spacing on the right.
        const int right = layout->sectionInset().left() + c.columns * c.item.width() +
                          (c.columns - 1) * layout->minimumInteritemSpacing() + layout->sectionInset().right();
        // The leftover may be up to one point per column, which allows for item widths rounded
        // down. Anything beyond the screen width fails.
        EXPECT_GE(right, ui::Device::screenSize().width() - c.columns);
        EXPECT_LE(right, ui::Device::screenSize().width());

        // Two items, yet strips down to the bottom of the screen, without gaps, one per row.
        const std::map<int, QRect> frames = strips();
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.begin()->first, 0);
        // The first strip starts at 0 unless the first cell sits less than one line spacing below
        // the top; in that case it starts one spacing above the cell. It is one spacing taller
        // than later rows, so it also covers the space above the first row.
        EXPECT_EQ(frames.at(0).top(), std::min(0, c.firstCell.top() - layout->minimumLineSpacing()));
        EXPECT_EQ(frames.at(0).height(), c.rowHeight + layout->minimumLineSpacing());
        int expectedTop = frames.at(0).top();
        for (const auto& [row, frame] : frames) {
            SCOPED_TRACE(row);
            EXPECT_EQ(frame.top(), expectedTop);
            EXPECT_EQ(frame.left(), 0);
            EXPECT_EQ(frame.width(), ui::Device::screenSize().width());
            // Row 0 is exempt because its height was checked above.
            if (row > 0) {
                EXPECT_EQ(frame.height(), c.rowHeight);
            }
            expectedTop = frame.top() + frame.height();
        }
        // The strips reach the bottom of the screen even though two documents fill at most two
        // rows.
        EXPECT_GE(expectedTop, ui::Device::screenSize().height());
        // Each cell stands in the strip of its row, which ends one line spacing below it.
        for (ui::CollectionViewCell* cell : m_shelf->collectionView()->visibleCells()) {
            // With two items and five columns both cells fall in row 0. With one column, item 1
            // falls in row 1.
            const int row = cell->indexPath().item / c.columns;
            EXPECT_TRUE(frames.at(row).contains(cell->geometry())) << row;
            // bottom() is inclusive on both rects, so the difference is exactly the gap below the
            // cell.
            EXPECT_EQ(frames.at(row).bottom() - cell->geometry().bottom(), layout->minimumLineSpacing());
        }
    }
}

TEST_F(ShelfCollectionViewLayoutTest, StripsFollowTheScrollAndAModeChange) {
    showShelf(ui::Idiom::Tablet, Mode::Grid, 60);  // twelve rows of five
    ui::CollectionView* view = m_shelf->collectionView();
    // Scrolls down by five tablet grid rows of 202.
    view->setContentOffset(QPoint(0, 5 * 202));
    view->layoutIfNeeded();
    std::map<int, QRect> frames = strips();
    ASSERT_FALSE(frames.empty());
    EXPECT_LE(frames.begin()->first, 5);
    EXPECT_GE(frames.rbegin()->first, 9);
    // Row k's strip starts at 10 + k * 202: the taller first strip puts row 1 at 212 and each
    // later row 202 lower, so row 6 starts at 1222.
    EXPECT_EQ(frames.at(6).top(), 10 + 6 * 202);

    // Lays out again in list mode for the same width. The offset goes back to the top so that row
    // 1 lies in the visible rect.
    m_shelf->layout()->setupForMode(Mode::List, view->width());
    view->setContentOffset(QPoint(0, 0));
    view->layoutIfNeeded();
    frames = strips();
    // List rows are 146 tall and full width, so on the 1024-wide tablet row 1 spans 146 to 292.
    EXPECT_EQ(frames.at(1), QRect(0, 146, 1024, 146));
}

TEST_F(ShelfCollectionViewLayoutTest, AThemeSwitchRedrawsVisibleStripsWithoutAReload) {
    // Seven documents give two grid rows, one of five and one of two.
    showShelf(ui::Idiom::Tablet, Mode::Grid, 7);
    std::map<ShelfDecorationView*, qint64> before;
    for (ui::CollectionReusableView* strip : m_shelf->collectionView()->visibleDecorationViews()) {
        auto* shelfStrip = qobject_cast<ShelfDecorationView*>(strip);
        ASSERT_TRUE(shelfStrip);
        ASSERT_FALSE(shelfStrip->imageView()->image().isNull());
        EXPECT_EQ(shelfStrip->imageView()->geometry(), shelfStrip->rect());
        // Remembers each strip's image by its cache key, which changes when a new image is set.
        before[shelfStrip] = shelfStrip->imageView()->image().cacheKey();
    }
    ASSERT_FALSE(before.empty());
    // The strips must be redrawn by the time the post returns, because the check follows at once.
    core::NotificationCenter::defaultCenter().post(QString::fromLatin1(Theme::kThemeSwitchEvent));
    for (const auto& [strip, key] : before)
        EXPECT_NE(strip->imageView()->image().cacheKey(), key);
    // No cell was requested, so the redraw did not reload the collection view.
    EXPECT_EQ(m_shelf->cellRequests, 0);
}

TEST_F(ShelfCollectionViewLayoutTest, Screenshots) {
    for (ui::Idiom idiom : {ui::Idiom::Tablet, ui::Idiom::Phone}) {
        for (Mode mode : {Mode::Grid, Mode::List}) {
            m_shelf.reset();
            for (FileState* state : mainContext().fetch<FileState>(FileState::fetchRequest()))
                mainContext().deleteObject(state);
            // A fresh store and shelf for every idiom and mode, each with seven documents.
            showShelf(idiom, mode, 7);
            const QString name =
                QStringLiteral("shelf_layout_%1_%2")
                    .arg(idiom == ui::Idiom::Tablet ? "tablet" : "phone", mode == Mode::Grid ? "grid" : "list");
            // Only checks that grabbing the view yields non-empty PNG data under this name.
            EXPECT_FALSE(ui::testkit::grabPng(m_shelf->collectionView(), name).isEmpty());
        }
    }
}

/*
 * Runs a table of flow-layout cases through a real CollectionView. Each case fills a data source
 * with its item counts per section and sets the layout's item size, spacings and section inset. It
 * then shows the view at the case's width and forces a layout pass. The test checks the column
 * count, the content size and one probed item's frame. It also checks that a rectangle query for
 * that frame returns the item, and only items that touch the frame.
 */
#include "platform/ui/CollectionView.h"
#include "platform/ui/FlowLayout.h"

#include "CollectionTestSupport.h"
#include <gtest/gtest.h>

using ui::IndexPath;

namespace {

struct GeometryCase {
    const char* name;
    int viewWidth;
    QSize itemSize;
    int lineSpacing;
    int interitemSpacing;
    QMargins inset;
    // One entry per section, giving its item count. An entry of 0 makes an empty section, which
    // still adds its top and bottom insets (10 of the 120 in the last case).
    std::vector<int> itemsPerSection;
    // Items fit in a row only while n items plus n − 1 gaps fit inside the insets. 320 holds three
    // 100-wide items with two 10 gaps; 319 holds only two. An item wider than the view still gets
    // one column.
    int expectedColumns;
    // Rows times item height, plus line spacing between rows, plus each section's top and bottom
    // insets. For example, ten 100-high items in three columns make four rows: 4 × 100 + 3 × 10 =
    // 430.
    int expectedContentHeight;
    IndexPath probe;
    // Item n sits in row n / columns and column n % columns, after the insets. For example, item 4
    // of three columns is at (110, 110). With insets of 20 left and 30 top, item 3 is at (20, 30 +
    // 110).
    QRect expectedFrame;
};

class FlowLayoutGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(FlowLayoutGeometry, PlacesItemsInRowsThatWrapAtTheViewWidth) {
    const GeometryCase& c = GetParam();
    uitest::NumberSource source;
    // Drops whatever sections the source starts with, so only the case's sections exist.
    source.sections.clear();
    for (int count : c.itemsPerSection)
        source.sections.emplace_back(std::vector<int>(count, 0));
    auto* layout = new ui::FlowLayout;
    layout->setItemSize(c.itemSize);
    layout->setMinimumLineSpacing(c.lineSpacing);
    layout->setMinimumInteritemSpacing(c.interitemSpacing);
    layout->setSectionInset(c.inset);
    ui::CollectionView view(layout);
    view.registerCell("number", [] { return new uitest::NumberCell; });
    view.resize(c.viewWidth, 500);
    view.show();
    view.setDataSource(&source);
    view.layoutIfNeeded();

    EXPECT_EQ(layout->columnCount(), c.expectedColumns);
    // The width equals the view width even when an item is wider than the view.
    EXPECT_EQ(layout->collectionViewContentSize(), QSize(c.viewWidth, c.expectedContentHeight));
    const auto attributes = layout->layoutAttributesForItem(c.probe);
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes->frame, c.expectedFrame);
    // The rectangle query agrees with the per-item answer, and finds only items that intersect it.
    const QList<ui::LayoutAttributes> inRect = layout->layoutAttributesForElementsInRect(c.expectedFrame);
    EXPECT_TRUE(inRect.contains(*attributes));
    for (const ui::LayoutAttributes& a : inRect)
        EXPECT_TRUE(a.frame.intersects(c.expectedFrame));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, FlowLayoutGeometry, ::testing::Values(
    GeometryCase{"ThreeColumns", 400, {100, 100}, 10, 10, {}, {10}, 3, 430, {0, 4}, QRect(110, 110, 100, 100)},
    GeometryCase{"ExactFit", 320, {100, 50}, 5, 10, {}, {7}, 3, 50 * 3 + 5 * 2, {0, 6}, QRect(0, 110, 100, 50)},
    GeometryCase{"OneTooNarrow", 319, {100, 50}, 5, 10, {}, {7}, 2, 50 * 4 + 5 * 3, {0, 3}, QRect(110, 55, 100, 50)},
    GeometryCase{"WiderThanView", 80, {100, 40}, 0, 10, {}, {3}, 1, 120, {0, 2}, QRect(0, 80, 100, 40)},
    GeometryCase{"ListMode", 600, {600, 146}, 0, 10, {}, {5}, 1, 730, {0, 3}, QRect(0, 438, 600, 146)},
    GeometryCase{"Insets", 400, {100, 100}, 10, 10, {20, 30, 20, 40}, {4}, 3, 30 + 210 + 40, {0, 3},
                 QRect(20, 140, 100, 100)},
    GeometryCase{"SecondSection", 400, {100, 100}, 10, 10, {0, 5, 0, 5}, {4, 2}, 3, 220 + 110, {1, 1},
                 QRect(110, 225, 100, 100)},
    GeometryCase{"EmptySectionKeepsInsets", 400, {100, 100}, 10, 10, {0, 5, 0, 5}, {0, 1}, 3, 10 + 110, {1, 0},
                 QRect(0, 15, 100, 100)}),
    [](const ::testing::TestParamInfo<GeometryCase>& p) { return p.param.name; });
// clang-format on

}  // namespace

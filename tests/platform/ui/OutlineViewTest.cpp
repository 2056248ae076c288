/*
 * Tests an outline view against a small tree that acts as both its data source and its delegate.
 * The fixture builds two roots, a (with a1 and, below it, a1x) and b (with b1). Tree counts every
 * child-count query per node name in asked, and logs every expand or collapse notice as "+name" or
 * "-name" in events. shownRows turns the visible rows into strings indented one space per level,
 * so each expectation reads as an outline. The tests cover lazy child queries, expansion state
 * kept under a collapsed parent, toggling by tap, and a 20,000-deep chain that loops back.
 */
#include "platform/ui/OutlineView.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// A tree of named nodes; it counts how often each node was asked for its children.
struct Node {
    std::string name;
    std::vector<Node*> children;
};

class Tree : public ui::OutlineViewDataSource, public ui::OutlineViewDelegate {
public:
    // Nodes live in unique_ptrs, so the Node* handed out stays valid when nodes grows. A null
    // parent makes the node a root.
    Node* add(const std::string& name, Node* parent = nullptr) {
        nodes.push_back(std::make_unique<Node>(Node{name, {}}));
        Node* node = nodes.back().get();
        (parent ? parent->children : roots).push_back(node);
        return node;
    }

    // A null item stands for the invisible top of the tree: it is counted under "<root>" and
    // answers with the number of roots.
    int numberOfChildrenOfItem(ui::OutlineView&, ui::OutlineItem item) override {
        const Node* node = static_cast<const Node*>(item);
        ++asked[node ? node->name : std::string("<root>")];
        return int(node ? node->children.size() : roots.size());
    }
    // The index is expected to lie below the count that numberOfChildrenOfItem returned for the
    // same item.
    ui::OutlineItem childOfItem(ui::OutlineView&, int index, ui::OutlineItem item) override {
        const Node* node = static_cast<const Node*>(item);
        return node ? node->children[std::size_t(index)] : roots[std::size_t(index)];
    }
    ui::TableViewCell* cellForItem(ui::OutlineView& outline, ui::OutlineItem item,
                                   const ui::IndexPath& indexPath) override {
        // The "row" identifier must match the cell factory registered in SetUp.
        ui::TableViewCell* cell = outline.dequeueReusableCell(QStringLiteral("row"), indexPath);
        cell->textLabel()->setText(QString::fromStdString(static_cast<const Node*>(item)->name));
        return cell;
    }
    void willExpandItem(ui::OutlineView&, ui::OutlineItem item) override {
        events.push_back("+" + static_cast<const Node*>(item)->name);
    }
    void willCollapseItem(ui::OutlineView&, ui::OutlineItem item) override {
        events.push_back("-" + static_cast<const Node*>(item)->name);
    }

    // nodes owns every node; roots and each Node's children only point into it.
    std::vector<std::unique_ptr<Node>> nodes;
    std::vector<Node*> roots;
    // A name missing from asked means its children were never requested, which is why the tests
    // check count() == 0.
    std::map<std::string, int> asked;
    std::vector<std::string> events;
};

// Each row is prefixed with one space per level, e.g. a1x at level 2 becomes "  a1x".
std::vector<std::string> shownRows(const ui::OutlineView& outline) {
    std::vector<std::string> rows;
    for (int row = 0; row < outline.numberOfRows(); ++row) {
        rows.push_back(std::string(std::size_t(outline.levelForRow(row)), ' ') +
                       static_cast<const Node*>(outline.itemForRow(row))->name);
    }
    return rows;
}

class OutlineViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        outline.resize(400, 600);
        outline.registerCell(QStringLiteral("row"), [] { return new ui::TableViewCell; });
        a = tree.add("a");
        a1 = tree.add("a1", a);
        a1x = tree.add("a1x", a1);
        b = tree.add("b");
        b1 = tree.add("b1", b);
        outline.setOutlineDelegate(&tree);
        outline.setOutlineDataSource(&tree);
    }

    Tree tree;
    ui::OutlineView outline;
    Node *a, *a1, *a1x, *b, *b1;
};

TEST_F(OutlineViewTest, ChildrenAreAskedForOnlyWhenTheirParentExpands) {
    // Only the roots are listed at first, so a's children have not been requested yet.
    EXPECT_EQ(shownRows(outline), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(tree.asked.count("a"), 0u);
    outline.expandItem(a);
    EXPECT_EQ(shownRows(outline), (std::vector<std::string>{"a", " a1", "b"}));
    // a1 is now shown, but its own children are not requested until it opens.
    EXPECT_EQ(tree.asked.count("a1"), 0u);
    EXPECT_EQ(tree.asked.count("b"), 0u);
    EXPECT_EQ(outline.levelForItem(a1), 1);
    EXPECT_EQ(outline.rowForItem(b), 2);
    EXPECT_EQ(tree.events, (std::vector<std::string>{"+a"}));
}

TEST_F(OutlineViewTest, CollapsingKeepsTheExpansionBelowAndExpandAllAnnouncesEachItem) {
    // The second argument also expands everything below a, so a1x appears too.
    outline.expandItem(a, true);
    EXPECT_EQ(shownRows(outline), (std::vector<std::string>{"a", " a1", "  a1x", "b"}));
    outline.collapseItem(a);
    EXPECT_EQ(shownRows(outline), (std::vector<std::string>{"a", "b"}));
    // Collapsing a hides a1 but leaves a1 marked expanded, so reopening a brings a1x back at once.
    EXPECT_TRUE(outline.isItemExpanded(a1));
    outline.expandItem(a);
    EXPECT_EQ(shownRows(outline), (std::vector<std::string>{"a", " a1", "  a1x", "b"}));
    tree.events.clear();
    outline.expandAll();
    EXPECT_EQ(shownRows(outline), (std::vector<std::string>{"a", " a1", "  a1x", "b", " b1"}));
    // Only b is announced: a and a1 were already open, and b1 has no children to open.
    EXPECT_EQ(tree.events, (std::vector<std::string>{"+b"}));
    tree.events.clear();
    outline.collapseAll();
    EXPECT_EQ(shownRows(outline), (std::vector<std::string>{"a", "b"}));
    // Every expanded item is announced as it closes, a1 included, although it was hidden under a.
    EXPECT_EQ(tree.events, (std::vector<std::string>{"-a", "-a1", "-b"}));
}

TEST_F(OutlineViewTest, ATapOnARowOpensAndClosesIt) {
    outline.show();
    outline.layoutIfNeeded();
    // rectForRow is in content coordinates, so subtracting contentOffset gives the point in the
    // viewport.
    const QPoint rowA = outline.rectForRow(ui::IndexPath::forRow(0, 0)).center() - outline.contentOffset();
    QTest::mouseClick(outline.viewport(), Qt::LeftButton, {}, rowA);
    EXPECT_EQ(shownRows(outline), (std::vector<std::string>{"a", " a1", "b"}));
    // A tap opens the row without leaving it selected.
    EXPECT_TRUE(outline.indexPathsForSelectedRows().isEmpty());
    QTest::mouseClick(outline.viewport(), Qt::LeftButton, {}, rowA);
    EXPECT_EQ(shownRows(outline), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(tree.events, (std::vector<std::string>{"+a", "-a"}));
}

TEST_F(OutlineViewTest, ADeepChainAndATreeLeadingBackIntoItselfAreListedWithoutRecursion) {
    Node* parent = b1;
    for (int i = 0; i < 20'000; ++i) {
        parent = tree.add("deep" + std::to_string(i), parent);
    }
    // A loop: the last node lists its own ancestor, which shows as a row but does not open again.
    parent->children.push_back(b);
    outline.expandAll();
    // 5 fixture nodes + 20,000 chain nodes + b shown once more at the chain's end = 20,006 rows.
    EXPECT_EQ(outline.numberOfRows(), 5 + 20'000 + 1);
    // b1 is at level 1, so deep0 is at 2, deep19999 at 20,001, and the repeated b at 20,002.
    EXPECT_EQ(outline.levelForRow(outline.numberOfRows() - 1), 20'002);
    EXPECT_EQ(outline.itemForRow(outline.numberOfRows() - 1), b);
}

}  // namespace

/*
 * Tests lookup of named destinations in a qpdf document that DestinationFile builds in memory from
 * blank pages, a hand-made name tree under the catalog's /Names /Dests and, where needed, the
 * older catalog /Dests dictionary. Each result is a page dictionary that pageOf turns into a
 * 1-based page number, with -1 where nothing was found. pageOfName looks each name up twice, by
 * direct search and through a NameIndex, and requires both to agree. Further tests cover cyclic
 * and too-deep /Kids, how many pairs an index reads, every destination form, listing all names,
 * and files or processes without a tree.
 */
#include "QVPDFKit/QVPDFPageDictForName.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A file in memory with `pageCount` empty pages, to hang destinations on.
class DestinationFile {
public:
    // Each page is made indirect and parented to /Pages, and /Count is set to match, so
    // getAllPages returns pageCount pages.
    explicit DestinationFile(int pageCount) {
        qpdf.emptyPDF();
        QPDFObjectHandle root = qpdf.getRoot().getKey("/Pages");
        QPDFObjectHandle kids = QPDFObjectHandle::newArray();
        for (int index = 0; index < pageCount; ++index) {
            QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>");
            page.replaceKey("/Parent", root);
            kids.appendItem(qpdf.makeIndirectObject(page));
        }
        root.replaceKey("/Kids", kids);
        root.replaceKey("/Count", QPDFObjectHandle::newInteger(pageCount));
    }

    // Numbers are 1-based; at() throws for a number outside the file's pages.
    QPDFObjectHandle page(int number) { return qpdf.getAllPages().at(static_cast<size_t>(number - 1)); }
    // Builds the explicit destination [page /Fit], the plain array form the lookups resolve.
    QPDFObjectHandle fit(int number) {
        QPDFObjectHandle dest = QPDFObjectHandle::newArray();
        dest.appendItem(page(number));
        dest.appendItem(QPDFObjectHandle::newName("/Fit"));
        return dest;
    }
    QPDFObjectHandle indirect(QPDFObjectHandle object) { return qpdf.makeIndirectObject(object); }
    // A leaf node of the name tree with the given pairs.
    QPDFObjectHandle leaf(const std::vector<std::pair<std::string, QPDFObjectHandle>>& pairs) {
        QPDFObjectHandle names = QPDFObjectHandle::newArray();
        for (const auto& [name, value] : pairs) {
            names.appendItem(QPDFObjectHandle::newString(name));
            names.appendItem(value);
        }
        QPDFObjectHandle node = QPDFObjectHandle::newDictionary();
        node.replaceKey("/Names", names);
        return indirect(node);
    }
    // An intermediate node holds only a /Kids array, with no /Names of its own.
    QPDFObjectHandle node(const std::vector<QPDFObjectHandle>& kids) {
        QPDFObjectHandle node = indirect(QPDFObjectHandle::newDictionary());
        node.replaceKey("/Kids", QPDFObjectHandle::newArray(kids));
        return node;
    }
    // Replaces any earlier /Names, so calling it again swaps in a whole new tree.
    void setNameTree(QPDFObjectHandle dests) {
        QPDFObjectHandle names = QPDFObjectHandle::newDictionary();
        names.replaceKey("/Dests", dests);
        qpdf.getRoot().replaceKey("/Names", names);
    }
    // An empty handle maps to -1 here, which is how missing names appear in the comparisons.
    int pageOf(const QPDFObjectHandle& pageDict) { return QVPDFPageNumbers(qpdf).pageNumberOf(pageDict); }
    // The page a search for `name` finds; an index read from the same tree must find the same one.
    int pageOfName(const char* name) {
        const int searched = pageOf(QVPDFPageDictForName::getForName(qpdf, QString::fromUtf8(name)));
        QVPDFPageDictForName::NameIndex index;
        // A fresh index per name still exercises the index's own reading of the tree.
        EXPECT_EQ(pageOf(index.pageDictForName(qpdf, name)), searched) << name;
        return searched;
    }

    QPDF qpdf;
};

TEST(QVPDFPageDictForNameTest, FlatNamesArrayResolvesNamesToTheirPages) {
    DestinationFile file(4);
    // The /Dests root holds /Names directly with no /Kids, so the whole tree is one leaf.
    QPDFObjectHandle dests = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle names = QPDFObjectHandle::newArray();
    names.appendItem(QPDFObjectHandle::newString("intro"));
    names.appendItem(file.fit(2));
    // A Unicode string key must match the same name given as UTF-8 in a QString.
    names.appendItem(QPDFObjectHandle::newUnicodeString("Übersicht"));
    names.appendItem(file.fit(4));
    names.appendItem(QPDFObjectHandle::newString("not-an-array"));
    names.appendItem(QPDFObjectHandle::parse("<< /D [ 3 /Fit ] >>"));
    dests.replaceKey("/Names", names);
    file.setNameTree(dests);

    EXPECT_EQ(file.pageOfName("intro"), 2);
    EXPECT_EQ(file.pageOfName("Übersicht"), 4);
    // A page given by number addresses another file.
    EXPECT_EQ(file.pageOfName("not-an-array"), -1);
    EXPECT_FALSE(QVPDFPageDictForName::getForName(file.qpdf, QStringLiteral("missing")).isInitialized());
    // Only exact names match; a prefix of "intro" finds nothing.
    EXPECT_FALSE(QVPDFPageDictForName::getForName(file.qpdf, QStringLiteral("intr")).isInitialized());
}

TEST(QVPDFPageDictForNameTest, KidsAreSearchedInEveryLeafWithBothValueForms) {
    DestinationFile file(5);
    QPDFObjectHandle first = file.leaf({{"a", file.fit(1)}, {"b", file.fit(2)}});
    QPDFObjectHandle dictValue = QPDFObjectHandle::newDictionary();
    dictValue.replaceKey("/D", file.fit(5));
    QPDFObjectHandle second = file.leaf({{"c", file.fit(3)}, {"d", dictValue}});
    // "d" sits one node deeper than the others and its value is a dictionary whose /D holds the
    // array, so the search must reach the nested leaf and unwrap /D; "e" is in no leaf.
    file.setNameTree(file.node({first, file.node({second})}));

    const std::vector<std::pair<const char*, int>> cases = {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 5}, {"e", -1}};
    for (const auto& [name, page] : cases) {
        EXPECT_EQ(file.pageOfName(name), page) << name;
    }
}

TEST(QVPDFPageDictForNameTest, CyclicKidsAndAbsurdDepthEndTheSearch) {
    DestinationFile file(2);
    QPDFObjectHandle leaf = file.leaf({{"late", file.fit(2)}});
    QPDFObjectHandle root = file.node({});
    QPDFObjectHandle loop = file.node({});
    // The loop node lists itself and the root before the leaf that holds the name.
    loop.replaceKey("/Kids", QPDFObjectHandle::newArray({loop, root, leaf}));
    // Root and loop list each other, and loop also lists itself.
    root.replaceKey("/Kids", QPDFObjectHandle::newArray({loop}));
    file.setNameTree(root);
    // The search must skip the revisited loop and root and still reach the leaf listed third.
    EXPECT_EQ(file.pageOfName("late"), 2);
    EXPECT_FALSE(QVPDFPageDictForName::getForName(file.qpdf, QStringLiteral("nowhere")).isInitialized());

    // A chain deeper than any honest file: the search gives up instead of running out of stack.
    QPDFObjectHandle deepest = file.leaf({{"deep", file.fit(1)}});
    QPDFObjectHandle chain = deepest;
    // The leaf ends up kMaxTreeDepth + 5 nodes below the root, past the limit, so "deep" is not
    // found although it exists.
    for (int level = 0; level < QVPDFPageDictForName::kMaxTreeDepth + 5; ++level) {
        chain = file.node({chain});
    }
    file.setNameTree(chain);
    EXPECT_FALSE(QVPDFPageDictForName::getForName(file.qpdf, QStringLiteral("deep")).isInitialized());
}

TEST(QVPDFPageDictForNameTest, AnIndexReadsEachPairOnceForAnyNumberOfLookups) {
    constexpr int kLeaves = 40;
    constexpr int kPerLeaf = 80;
    DestinationFile file(10);
    std::vector<QPDFObjectHandle> leaves;
    std::vector<std::string> names;
    for (int leaf = 0; leaf < kLeaves; ++leaf) {
        std::vector<std::pair<std::string, QPDFObjectHandle>> pairs;
        for (int item = 0; item < kPerLeaf; ++item) {
            // Pairs 0 to 3199 are named "n0" to "n3199" and point at page number % 10 + 1, so
            // "n57" maps to page 8.
            names.push_back("n" + std::to_string(leaf * kPerLeaf + item));
            pairs.emplace_back(names.back(), file.fit((leaf * kPerLeaf + item) % 10 + 1));
        }
        leaves.push_back(file.leaf(pairs));
    }
    // The first pair of a name listed twice wins, as in a search.
    leaves.push_back(file.leaf({{"n0", file.fit(10)}}));
    // Two intermediate nodes split the leaves 20 and 21, the second group ending with the
    // duplicate.
    file.setNameTree(file.node({file.node(std::vector<QPDFObjectHandle>(leaves.begin(), leaves.begin() + 20)),
                                file.node(std::vector<QPDFObjectHandle>(leaves.begin() + 20, leaves.end()))}));

    QVPDFPageDictForName::NameIndex index;
    const std::uint64_t before = QVPDFPageDictForName::pairsRead();
    for (size_t number = 0; number < names.size(); ++number) {
        // ASSERT stops at the first wrong page; "n0" expects page 1 from its first pair, not page
        // 10 from the duplicate.
        ASSERT_EQ(file.pageOf(index.pageDictForName(file.qpdf, names[number])), int(number % 10) + 1) << names[number];
    }
    EXPECT_FALSE(index.pageDictForName(file.qpdf, "missing").isInitialized());
    // 40 × 80 = 3200 pairs plus the duplicate make 3201 reads over all 3200 lookups and the miss,
    // so no pair is read twice.
    EXPECT_EQ(QVPDFPageDictForName::pairsRead() - before, std::uint64_t(kLeaves * kPerLeaf + 1));
}

TEST(QVPDFPageDictForNameTest, DestinationsOfEveryFormReachTheirPage) {
    DestinationFile file(6);
    // The tree maps "tree" to page 3 and "both" to page 4; the old dictionary below maps "old" to
    // 5, "both" to 6 and "wrapped" to a dictionary around page 2.
    file.setNameTree(file.node({file.leaf({{"tree", file.fit(3)}, {"both", file.fit(4)}})}));
    QPDFObjectHandle legacy = QPDFObjectHandle::newDictionary();
    legacy.replaceKey("/old", file.fit(5));
    legacy.replaceKey("/both", file.fit(6));
    QPDFObjectHandle wrapped = QPDFObjectHandle::newDictionary();
    wrapped.replaceKey("/D", file.fit(2));
    legacy.replaceKey("/wrapped", wrapped);
    file.qpdf.getRoot().replaceKey("/Dests", legacy);

    struct Case {
        const char* what;
        QPDFObjectHandle destination;
        int page;
    };
    const std::vector<Case> cases = {
        {"explicit array", file.fit(1), 1},
        {"dictionary with D", wrapped, 2},
        {"string in the name tree", QPDFObjectHandle::newString("tree"), 3},
        // Strings name entries of the name tree, names those of the old dictionary, never the other way round.
        {"string of the old dictionary", QPDFObjectHandle::newString("old"), -1},
        {"string in both", QPDFObjectHandle::newString("both"), 4},
        {"name in both", QPDFObjectHandle::newName("/both"), 6},
        {"name of the name tree", QPDFObjectHandle::newName("/tree"), -1},
        {"name of the old dictionary", QPDFObjectHandle::newName("/old"), 5},
        {"name whose entry wraps its array", QPDFObjectHandle::newName("/wrapped"), 2},
        {"unknown name", QPDFObjectHandle::newName("/none"), -1},
        {"page by number", QPDFObjectHandle::parse("[ 0 /Fit ]"), -1},
        {"empty array", QPDFObjectHandle::newArray(), -1},
        {"number", QPDFObjectHandle::newInteger(3), -1},
        {"null", QPDFObjectHandle::newNull(), -1},
    };
    QVPDFPageDictForName::NameIndex index;
    for (const Case& test : cases) {
        // Each destination is resolved with and without an index, and both routes must give the
        // same page.
        EXPECT_EQ(file.pageOf(QVPDFPageDictForName::pageDictOfDestination(file.qpdf, test.destination)), test.page)
            << test.what;
        EXPECT_EQ(file.pageOf(QVPDFPageDictForName::pageDictOfDestination(file.qpdf, test.destination, &index)),
                  test.page)
            << test.what << " (through an index)";
    }
}

TEST(QVPDFPageDictForNameTest, AllNamedDestinationsListsTreeThenOldDictionary) {
    DestinationFile file(3);
    // The null value of "y" leaves it listed without a page.
    QPDFObjectHandle root = file.node({file.leaf({{"x", file.fit(2)}, {"y", QPDFObjectHandle::newNull()}})});
    // The root's /Kids becomes [leaf, root], a self loop; "x" and "y" must still be listed once
    // each.
    root.replaceKey("/Kids", QPDFObjectHandle::newArray({root.getKey("/Kids").getArrayItem(0), root}));
    file.setNameTree(root);
    QPDFObjectHandle legacy = QPDFObjectHandle::newDictionary();
    legacy.replaceKey("/z", file.fit(3));
    file.qpdf.getRoot().replaceKey("/Dests", legacy);

    const auto all = QVPDFPageDictForName::allNamedDestinations(file.qpdf);
    // Two tree entries and one old-dictionary entry; the loop adds no duplicates.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].name, QStringLiteral("x"));
    EXPECT_TRUE(all[0].fromNameTree);
    EXPECT_EQ(file.pageOf(all[0].pageDict), 2);
    EXPECT_EQ(all[1].name, QStringLiteral("y"));
    EXPECT_FALSE(all[1].pageDict.isInitialized());
    EXPECT_EQ(all[2].name, QStringLiteral("z"));
    EXPECT_FALSE(all[2].fromNameTree);
    EXPECT_EQ(file.pageOf(all[2].pageDict), 3);
}

TEST(QVPDFPageDictForNameTest, NoNameTreeOrNoDocumentGivesNone) {
    DestinationFile file(1);
    EXPECT_FALSE(QVPDFPageDictForName::getForName(file.qpdf, QStringLiteral("a")).isInitialized());
    // A /Names that is not a dictionary counts as no tree.
    file.qpdf.getRoot().replaceKey("/Names", QPDFObjectHandle::newInteger(1));
    EXPECT_FALSE(QVPDFPageDictForName::getForName(file.qpdf, QStringLiteral("a")).isInitialized());
    // Nothing is open in this process's document.
    EXPECT_FALSE(QVPDFPageDictForName::getForName(QStringLiteral("a")).isInitialized());
    // The page-number lookup reports -1 when no document is open.
    EXPECT_EQ(QVPDFPageDictForName::getPageNumberForName(QStringLiteral("a")), -1);
}

}  // namespace

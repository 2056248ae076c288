/*
 * Tests the outline walker QVPDFToc by turning each element map it reports into a (title, level,
 * page) row, where page -1 marks an entry whose destination reaches no page. Each test opens a
 * fixture, or a file built here with qpdf, through the QVPDFDocument singleton, which TearDown
 * closes again. It then creates a walker and calls getTOC, which answers an optional list that is
 * empty-handed when there is no outline. Later tests run the walk on the global queue and check
 * that reports reach a PDFTocDelegate on the main queue, one at a time or in batches, and stop
 * once the delegate is cleared. QVPDFPageDictForName's name lookups and its count of name-tree
 * pairs read are checked alongside the walk.
 */
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFPageDictForName.h"
#include "QVPDFKit/QVPDFToc.h"
#include "platform/core/Dispatch.h"
#include "tests/QVPDFKit/PdfKitFixtures.h"
#include "tests/support/TestSupport.h"
#include "tools/pdf-fixtures/OutlineFixtures.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdint>
#include <functional>
#include <vector>

namespace {

// A flattened element, so gtest can compare whole lists with == and print the three fields through
// PrintTo when they differ.
struct Row {
    QString title;
    int level;
    int page;
    bool operator==(const Row&) const = default;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << "{" << row.title.toStdString() << ", " << row.level << ", " << row.page << "}";
}

// Keeps the walker's order; a missing key becomes an empty title or 0 through QVariant's
// conversions rather than failing.
std::vector<Row> rows(const QList<QVariantMap>& elements) {
    std::vector<Row> result;
    for (const QVariantMap& element : elements) {
        result.push_back({element.value(QStringLiteral("title")).toString(),
                          element.value(QStringLiteral("level")).toInt(),
                          element.value(QStringLiteral("page")).toInt()});
    }
    return result;
}

class QVPDFTocTest : public ::testing::Test {
protected:
    // Closing after every test keeps the singleton's document from carrying into the next test;
    // NoneWithoutOutlineOrDocument expects to start with nothing open.
    void TearDown() override { QVPDFDocument::getInstance().closeDocument(); }

    // The success flag is asserted right after the call, so the open has to finish before
    // openDocument returns; the error callback is dropped and a failed open shows only as this
    // assertion with its path. ASSERT_TRUE here leaves only this helper, so the calling test goes
    // on.
    void open(const QString& path) {
        bool opened = false;
        QVPDFDocument::getInstance().openDocument(
            QUrl::fromLocalFile(path), [&opened] { opened = true; }, [](const Error&) {});
        ASSERT_TRUE(opened) << qPrintable(path);
    }

    // A file of `pageCount` pages whose outline `build` makes; answers its path.
    QString writeFile(int pageCount, const std::function<void(QPDF&, const std::vector<QPDFObjectHandle>&)>& build) {
        QPDF qpdf;
        // emptyPDF gives a catalog with an empty /Pages node; each page names it as /Parent and is
        // made indirect so that /Kids and outline destinations can refer to the same object.
        qpdf.emptyPDF();
        QPDFObjectHandle root = qpdf.getRoot().getKey("/Pages");
        QPDFObjectHandle kids = QPDFObjectHandle::newArray();
        std::vector<QPDFObjectHandle> pages;
        for (int index = 0; index < pageCount; ++index) {
            QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>");
            page.replaceKey("/Parent", root);
            pages.push_back(qpdf.makeIndirectObject(page));
            kids.appendItem(pages.back());
        }
        root.replaceKey("/Kids", kids);
        // /Count must match the kids just added, e.g. 3 for writeFile(3, ...).
        root.replaceKey("/Count", QPDFObjectHandle::newInteger(pageCount));
        // The outline is built only after the page tree exists, so `build` can point destinations
        // at `pages`.
        build(qpdf, pages);
        // The name is fixed, so a second call in the same test writes over the first file.
        const QString path = QDir(m_folder.path()).filePath(QStringLiteral("made.pdf"));
        // The writer keeps the name's pointer until write(), so the bytes must outlive it.
        const QByteArray fileName = QFile::encodeName(path);
        QPDFWriter writer(qpdf, fileName.constData());
        writer.write();
        return path;
    }

    // A null title leaves /Title out and an uninitialized handle, as passed with {}, leaves /Dest
    // out; the broken-entry test builds its faulty entries from these gaps. A given page becomes
    // an explicit [page /Fit] destination.
    static QPDFObjectHandle item(QPDF& qpdf, const char* title, QPDFObjectHandle page) {
        QPDFObjectHandle entry = qpdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        if (title) {
            entry.replaceKey("/Title", QPDFObjectHandle::newString(title));
        }
        if (page.isInitialized()) {
            entry.replaceKey("/Dest", QPDFObjectHandle::newArray({page, QPDFObjectHandle::newName("/Fit")}));
        }
        return entry;
    }

    // Only /Next is set: no /Prev, /Parent, /Last or /Count, so the walker has to follow /First
    // and /Next alone. The handles refer to indirect objects, so edits through the copies in this
    // vector reach the file.
    static void chain(std::vector<QPDFObjectHandle> entries) {
        for (size_t index = 0; index + 1 < entries.size(); ++index) {
            entries[index].replaceKey("/Next", entries[index + 1]);
        }
    }

    // A minimal outline root with just /First, hung on the catalog.
    static void setOutline(QPDF& qpdf, QPDFObjectHandle first) {
        QPDFObjectHandle outlines = qpdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        outlines.replaceKey("/First", first);
        qpdf.getRoot().replaceKey("/Outlines", outlines);
    }

    // Holds made.pdf and is removed together with the fixture after each test.
    QTemporaryDir m_folder;
};

// Rows come in depth-first order: a child follows its parent with level + 1, and the list drops
// back to level 0 after the deepest entry, Metric units at level 4.
TEST_F(QVPDFTocTest, EveryLevelOfANestedOutlineWithEveryKindOfDestination) {
    open(pdfkittest::fixturePath(pdffixtures::kOutlineNested));
    // Without an argument getTOC walks the open document; compare the call that passes engines
    // further down.
    const auto elements = QVPDFToc::create()->getTOC();
    ASSERT_TRUE(elements.has_value());
    const std::vector<Row> expected = {
        {QStringLiteral("Introduction"), 0, 1}, {QStringLiteral("Scope"), 1, 2},
        {QStringLiteral("Terms"), 2, 3},        {QStringLiteral("Units"), 3, 4},
        {QStringLiteral("Metric units"), 4, 5}, {QStringLiteral("Imperial units"), 4, 6},
        {QStringLiteral("Symbols"), 3, -1},     {QStringLiteral("Audience"), 1, 7},
        {QStringLiteral("Products"), 0, 8},     {QStringLiteral("Pumps"), 1, 9},
        {QStringLiteral("Prices"), 0, 10},      {QStringLiteral("Übersicht"), 0, 11},
        {QStringLiteral("Contact"), 0, 12},
    };
    EXPECT_EQ(rows(*elements), expected);
    // The same names through the document, for callers that hold only a name's text.
    EXPECT_EQ(QVPDFPageDictForName::getPageNumberForName(QStringLiteral("terms")), 3);
    EXPECT_EQ(QVPDFPageDictForName::getPageNumberForName(QStringLiteral("Übersicht")), 11);
    EXPECT_EQ(QVPDFPageDictForName::getPageNumberForName(QStringLiteral("units")), 4);
    EXPECT_EQ(QVPDFPageDictForName::getPageNumberForName(QStringLiteral("nothing")), -1);
    EXPECT_TRUE(QVPDFPageDictForName::getForName(QStringLiteral("prices")).isDictionary());
}

// The fixture's loops do not repeat entries: the walk stops at the loop and each of A, A1, A2 and
// B appears once.
TEST_F(QVPDFTocTest, LoopsInTheOutlineAndInTheNameTreeEndTheWalk) {
    open(pdfkittest::fixturePath(pdffixtures::kOutlineCycle));
    EXPECT_EQ(rows(*QVPDFToc::create()->getTOC()), (std::vector<Row>{{QStringLiteral("A"), 0, 1},
                                                                     {QStringLiteral("A1"), 1, 2},
                                                                     {QStringLiteral("A2"), 1, 3},
                                                                     {QStringLiteral("B"), 0, 4}}));

    // Outline entries go through named destinations here; a name the tree lacks yields page -1, as
    // for "Unknown name".
    open(pdfkittest::fixturePath(pdffixtures::kNames2000));
    EXPECT_EQ(rows(*QVPDFToc::create()->getTOC()), (std::vector<Row>{{QStringLiteral("First name"), 0, 1},
                                                                     {QStringLiteral("Middle name"), 0, 34},
                                                                     {QStringLiteral("Late name"), 0, 39},
                                                                     {QStringLiteral("Unknown name"), 0, -1}}));
    EXPECT_EQ(QVPDFPageDictForName::getPageNumberForName(QStringLiteral("name-2000")), 40);

    // The legacy destination fixture gives the same -1 for an entry named "Missing".
    open(pdfkittest::fixturePath(pdffixtures::kDestsLegacy));
    EXPECT_EQ(rows(*QVPDFToc::create()->getTOC()), (std::vector<Row>{{QStringLiteral("Chapter 1"), 0, 1},
                                                                     {QStringLiteral("Chapter 2"), 0, 3},
                                                                     {QStringLiteral("Appendix"), 0, 6},
                                                                     {QStringLiteral("Missing"), 0, -1}}));
}

// Each of 32,000 entries goes through the name tree: the walk reads the tree once, not once per entry (which took
// minutes), and every entry still reaches its page.
TEST_F(QVPDFTocTest, AnOutlineOfManyNamedDestinationsReadsTheNameTreeOnce) {
    open(pdfkittest::fixturePath(pdffixtures::kOutlineNames32000));
    // pairsRead is a running counter across the process, so only the difference around this one
    // walk is measured.
    const std::uint64_t before = QVPDFPageDictForName::pairsRead();
    const auto elements = QVPDFToc::create()->getTOC();
    const std::uint64_t read = QVPDFPageDictForName::pairsRead() - before;
    ASSERT_TRUE(elements.has_value());
    const std::vector<Row> found = rows(*elements);
    ASSERT_EQ(found.size(), size_t(pdffixtures::kOutlineNames32000Entries));
    for (size_t index = 0; index < found.size(); ++index) {
        // Entry N goes to page ((N - 1) % 100) + 1: index 0 is "Entry 1" on page 1, index 100 is
        // "Entry 101" on page 1 again, index 257 is "Entry 258" on page 58.
        const Row expected{QStringLiteral("Entry %1").arg(index + 1), 0, int(index % 100) + 1};
        // ASSERT stops at the first wrong row instead of reporting thousands of failures.
        ASSERT_EQ(found[index], expected);
    }
    // The walk must read exactly as many pairs as there are outline entries.
    EXPECT_EQ(read, std::uint64_t(pdffixtures::kOutlineNames32000Entries));
}

TEST_F(QVPDFTocTest, BrokenEntriesAreSkippedAndTheWalkGoesOn) {
    const QString path = writeFile(3, [](QPDF& qpdf, const std::vector<QPDFObjectHandle>& pages) {
        QPDFObjectHandle first = item(qpdf, "First", pages[0]);
        // No title: neither it nor its child is shown, the entries after it are.
        QPDFObjectHandle untitled = item(qpdf, nullptr, pages[1]);
        untitled.replaceKey("/First", item(qpdf, "Child of untitled", pages[1]));
        QPDFObjectHandle notAPage = item(qpdf, "Not a page", {});
        // The destination's first item is the number 7, not a page reference; the walk keeps the
        // entry with page -1.
        notAPage.replaceKey("/Dest", QPDFObjectHandle::parse("[ 7 /Fit ]"));
        QPDFObjectHandle goToNothing = item(qpdf, "GoTo without D", {});
        // A GoTo action with no /D also keeps its entry, with page -1.
        goToNothing.replaceKey("/A", QPDFObjectHandle::parse("<< /S /GoTo >>"));
        QPDFObjectHandle deep = item(qpdf, "Deep", pages[2]);
        // Far deeper than any honest outline: the walk shows the first levels and goes on after it.
        QPDFObjectHandle parent = deep;
        // Hangs kMaxDepth + 9 "Deeper" entries under Deep, reaching levels 1 to kMaxDepth + 9;
        // only levels up to kMaxDepth - 1 are expected back.
        for (int level = 1; level < QVPDFToc::kMaxDepth + 10; ++level) {
            QPDFObjectHandle child = item(qpdf, "Deeper", pages[2]);
            parent.replaceKey("/First", child);
            parent = child;
        }
        QPDFObjectHandle last = item(qpdf, "Last", pages[2]);
        // Its Next points at an object the file does not have.
        QPDFObjectHandle dangling = item(qpdf, "Dangling", {});
        // Object 999 0 does not exist in this file, so Dangling's /Next leads nowhere and Dangling
        // must be the last row.
        dangling.replaceKey("/Next", qpdf.getObject(999, 0));
        last.replaceKey("/Next", dangling);
        // Untitled is left out with its child, so the siblings shown are First, Not a page, GoTo
        // without D, Deep, Last and Dangling.
        chain({first, untitled, notAPage, goToNothing, deep, last});
        setOutline(qpdf, first);
    });
    open(path);
    const std::vector<Row> found = rows(*QVPDFToc::create()->getTOC());
    // 5 + kMaxDepth rows: First, Not a page, GoTo without D, Last and Dangling make 5, and Deep
    // with its shown descendants at levels 0 to kMaxDepth - 1 makes kMaxDepth more.
    ASSERT_EQ(found.size(), 5u + QVPDFToc::kMaxDepth);
    EXPECT_EQ(found[0], (Row{QStringLiteral("First"), 0, 1}));
    EXPECT_EQ(found[1], (Row{QStringLiteral("Not a page"), 0, -1}));
    EXPECT_EQ(found[2], (Row{QStringLiteral("GoTo without D"), 0, -1}));
    EXPECT_EQ(found[3], (Row{QStringLiteral("Deep"), 0, 3}));
    // The deepest row shown sits at index 3 + kMaxDepth - 1, with level kMaxDepth - 1.
    EXPECT_EQ(found[3 + QVPDFToc::kMaxDepth - 1], (Row{QStringLiteral("Deeper"), QVPDFToc::kMaxDepth - 1, 3}));
    EXPECT_EQ(found[found.size() - 2], (Row{QStringLiteral("Last"), 0, 3}));
    EXPECT_EQ(found.back(), (Row{QStringLiteral("Dangling"), 0, -1}));
}

TEST_F(QVPDFTocTest, NoneWithoutOutlineOrDocument) {
    // With no document open there is no value at all.
    EXPECT_FALSE(QVPDFToc::create()->getTOC().has_value());
    // This fixture is expected to have no outline.
    open(pdfkittest::fixturePath(pdffixtures::kRotated));
    EXPECT_FALSE(QVPDFToc::create()->getTOC().has_value());
    const QString path = writeFile(1, [](QPDF& qpdf, const std::vector<QPDFObjectHandle>&) {
        // An /Outlines dictionary with no /First also counts as no outline.
        qpdf.getRoot().replaceKey("/Outlines", qpdf.makeIndirectObject(QPDFObjectHandle::newDictionary()));
    });
    open(path);
    EXPECT_FALSE(QVPDFToc::create()->getTOC().has_value());
}

TEST_F(QVPDFTocTest, ACancelledWalkerStaysCancelledAndAClosedFileStaysReadable) {
    open(pdfkittest::fixturePath(pdffixtures::kOutlineNested));
    std::shared_ptr<QVPDFToc> cancelled = QVPDFToc::create();
    // Cancelled before it walks, getTOC still answers a value, but elements() gathered nothing.
    cancelled->cancel();
    ASSERT_TRUE(cancelled->getTOC().has_value());
    EXPECT_TRUE(cancelled->elements().isEmpty());

    // A walk that holds the engines reads on after the document closed on the main thread.
    const std::shared_ptr<const QVPDFEngines> engines = QVPDFDocument::getInstance().getDocument();
    QVPDFDocument::getInstance().closeDocument();
    const auto elements = QVPDFToc::create()->getTOC(engines);
    ASSERT_TRUE(elements.has_value());
    EXPECT_EQ(elements->size(), 13);
}

// Overrides only the one-element callback. It still sees batches because the base tocElementsFound
// hands each element to tocElementFound, as the letting-go test shows.
class RecordingDelegate : public PDFTocDelegate {
public:
    void tocElementFound(QVPDFToc&, const QVariantMap& element) override {
        // Fails if a report arrives anywhere but the main queue.
        EXPECT_TRUE(dispatch::MainQueue::isCurrent());
        titles << element.value(QStringLiteral("title")).toString();
    }
    QStringList titles;
};

TEST_F(QVPDFTocTest, ReportsReachTheDelegateOnTheMainQueueUnlessItLetGo) {
    open(pdfkittest::fixturePath(pdffixtures::kDestsLegacy));
    RecordingDelegate delegate;
    std::shared_ptr<QVPDFToc> toc = QVPDFToc::create();
    toc->setDelegate(&delegate);
    std::atomic<bool> done = false;
    // toc is captured by value so the walker outlives this scope while the pool task runs.
    dispatch::globalQueue().async([toc, &done] {
        toc->getTOC();
        done = true;
    });
    // Both conditions are waited for, because reports reach the main queue after the pool task has
    // already set done.
    ASSERT_TRUE(testsupport::spinUntil([&] { return done && delegate.titles.size() == 4; }));
    EXPECT_EQ(delegate.titles, (QStringList{QStringLiteral("Chapter 1"), QStringLiteral("Chapter 2"),
                                            QStringLiteral("Appendix"), QStringLiteral("Missing")}));

    // Reports already on their way are dropped once the delegate is gone.
    RecordingDelegate late;
    toc->setDelegate(&late);
    // Walked on the main thread, so its reports are only queued; clearing the delegate before
    // draining must drop every one of them.
    toc->getTOC();
    toc->setDelegate(nullptr);
    testsupport::drainMainQueue();
    EXPECT_TRUE(late.titles.isEmpty());
}

}  // namespace

namespace {

// Walks `toc` on the pool as the outline list does, and returns the titles it walked once its reports are delivered.
QStringList walkOnThePool(const std::shared_ptr<QVPDFToc>& toc) {
    // done and walked are captured by reference; the spin below waits for the task before they go
    // out of scope.
    std::atomic<bool> done = false;
    QStringList walked;
    dispatch::globalQueue().async([toc, &done, &walked] {
        for (const QVariantMap& element : *toc->getTOC()) {
            walked << element.value(QStringLiteral("title")).toString();
        }
        done = true;
    });
    EXPECT_TRUE(testsupport::spinUntil([&] { return done.load(); }));
    // done only says the walk ended; draining delivers the reports it queued before the caller
    // compares them.
    testsupport::drainMainQueue();
    return walked;
}

TEST_F(QVPDFTocTest, EveryElementOfALongOutlineReachesTheDelegateOnceInOrder) {
    open(pdfkittest::fixturePath(pdffixtures::kOutline5000));
    RecordingDelegate delegate;
    std::shared_ptr<QVPDFToc> toc = QVPDFToc::create();
    toc->setDelegate(&delegate);
    const QStringList walked = walkOnThePool(toc);
    ASSERT_EQ(walked.size(), 5000);
    // Equal lists show each of the 5000 titles reached the delegate exactly once and in walk
    // order.
    EXPECT_EQ(delegate.titles, walked);
}

// Takes each delivery whole, as a list that updates its view once per delivery does.
class DeliveryRecordingDelegate : public PDFTocDelegate {
public:
    // A batch must be non-empty and arrive on the main queue; its size is kept to count
    // deliveries.
    void tocElementsFound(QVPDFToc&, const QList<QVariantMap>& elements) override {
        EXPECT_TRUE(dispatch::MainQueue::isCurrent());
        EXPECT_FALSE(elements.isEmpty());
        deliveries << static_cast<int>(elements.size());
        for (const QVariantMap& element : elements) {
            titles << element.value(QStringLiteral("title")).toString();
        }
    }
    // Overriding the batch callback must stop single reports, so any call here is a failure.
    void tocElementFound(QVPDFToc&, const QVariantMap&) override { ADD_FAILURE() << "told of a single element"; }
    QList<int> deliveries;
    QStringList titles;
};

TEST_F(QVPDFTocTest, ALongOutlineReachesTheDelegateInAFewWholeDeliveriesInOrder) {
    open(pdfkittest::fixturePath(pdffixtures::kOutline5000));
    DeliveryRecordingDelegate delegate;
    std::shared_ptr<QVPDFToc> toc = QVPDFToc::create();
    toc->setDelegate(&delegate);
    const QStringList walked = walkOnThePool(toc);
    ASSERT_EQ(walked.size(), 5000);
    EXPECT_EQ(delegate.titles, walked);
    // A delivery leaves at most once a frame and the first at once: far fewer deliveries than elements, however
    // slowly the walk went.
    EXPECT_LT(delegate.deliveries.size(), walked.size() / 10);
}

// Lets go of the walker when told of its first element.
class LettingGoDelegate : public RecordingDelegate {
public:
    // Clears the walker's delegate from inside the first report.
    void tocElementFound(QVPDFToc& toc, const QVariantMap& element) override {
        RecordingDelegate::tocElementFound(toc, element);
        toc.setDelegate(nullptr);
    }
};

TEST_F(QVPDFTocTest, ADelegateThatLetsGoHearsOfNoFurtherElementOfTheSameDelivery) {
    LettingGoDelegate delegate;
    std::shared_ptr<QVPDFToc> toc = QVPDFToc::create();
    toc->setDelegate(&delegate);
    // Calls the base batch callback directly, with no walk: after "One" the delegate is cleared,
    // so "Two" and "Three" are not passed on. The base class therefore checks the delegate before
    // each element.
    delegate.tocElementsFound(*toc, {QVPDFToc::makeElement(QStringLiteral("One"), 0, 1),
                                     QVPDFToc::makeElement(QStringLiteral("Two"), 0, 2),
                                     QVPDFToc::makeElement(QStringLiteral("Three"), 1, 3)});
    EXPECT_EQ(delegate.titles, QStringList{QStringLiteral("One")});
}

}  // namespace

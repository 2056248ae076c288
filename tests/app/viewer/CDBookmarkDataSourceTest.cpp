// The app's bookmark sources over the object store: entries read from and written to Bookmark records of a
// document or of a link-basket copy, kept across a restart (the store file closed and opened again), refused
// duplicates with the "Already exists" alert, and removals of bookmarks that are gone already.
#include "app/foundation/entities/Bookmark.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/ShareFile.h"
#include "app/viewer/CDBookmarkDataSource.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertHost.h"
#include "tests/app/viewer/PdfScreenTestWorld.h"
#include "tests/support/TestSupport.h"

namespace pdfscreentest {
namespace {

// The document's store id. The sources report it as decimal text through identifier(), for the
// document and for its link-basket copy alike.
constexpr qint64 kBookmarkDocumentID = 4711;

// Builds an entry in the map form that addEntry, removeEntry and readEntries use. The page stays a
// QVariant so a case can give it as an int or as decimal text and compare exactly what readEntries
// returns.
QVariantMap entry(const QString& caption, const QVariant& page) {
    return QVariantMap{{QStringLiteral("caption"), caption}, {QStringLiteral("page"), page}};
}

class BookmarkSourceTest : public PdfScreenTestWorld {
protected:
    // The alert currently shown, as "title | message"; empty when none.
    static QString shownAlert() {
        // currentAlert() can be null. Joining title and message lets one comparison check both.
        const auto alert = ui::AlertHost::shared().currentAlert();
        return alert ? alert->title() + QStringLiteral(" | ") + alert->message() : QString();
    }
    // Lets the background saves report, so what is on disk is what the list shows.
    static void finishSaves() { testsupport::drainMainQueue(); }
};

TEST_F(BookmarkSourceTest, EntriesPersistInTheStoreAcrossARestartInTheOrderTheyWereAdded) {
    makeDocument(kBookmarkDocumentID, QStringLiteral("Price list"), QString());
    {
        CDBookmarkDataSource source(document(kBookmarkDocumentID));
        // The document created with id 4711 yields the identifier "4711".
        EXPECT_EQ(source.identifier(), QStringLiteral("4711"));
        EXPECT_TRUE(source.readEntries().isEmpty());
        // The kit adds entries with the page as a number.
        source.addEntry(entry(QStringLiteral("Prices"), 3));
        source.addEntry(entry(QStringLiteral("Contact"), 12));
        // The same caption on another page is no duplicate. Until the store is reopened,
        // readEntries returns the pages as the ints they were added with, in adding order.
        source.addEntry(entry(QStringLiteral("Prices"), 4));
        EXPECT_EQ(source.readEntries(),
                  (QVariantList{entry(QStringLiteral("Prices"), 3), entry(QStringLiteral("Contact"), 12),
                                entry(QStringLiteral("Prices"), 4)}));
        // The saves must have reported before the scope ends and reopenStore closes the file, or
        // the reopened store could lack the three entries.
        finishSaves();
    }
    // The store file is closed and opened again, so the next source reads only what reached disk.
    reopenStore();
    {
        // Read back from the store, pages come as decimal text.
        CDBookmarkDataSource source(document(kBookmarkDocumentID));
        const QVariantList entries = source.readEntries();
        EXPECT_EQ(entries, (QVariantList{entry(QStringLiteral("Prices"), QStringLiteral("3")),
                                         entry(QStringLiteral("Contact"), QStringLiteral("12")),
                                         entry(QStringLiteral("Prices"), QStringLiteral("4"))}));
        // The entry passed is the one read back, page "12" as text, and removeEntry still finds
        // its bookmark.
        source.removeEntry(entries.at(1).toMap());
        EXPECT_EQ(source.readEntries().size(), 2);
        finishSaves();
    }
    reopenStore();
    CDBookmarkDataSource source(document(kBookmarkDocumentID));
    EXPECT_EQ(source.readEntries(), (QVariantList{entry(QStringLiteral("Prices"), QStringLiteral("3")),
                                                  entry(QStringLiteral("Prices"), QStringLiteral("4"))}));
    // The store holds exactly the two remaining Bookmark records, matching the list.
    EXPECT_EQ(document(kBookmarkDocumentID)->bookmarks().size(), 2U);
    // No step of the test raised the "Already exists" alert.
    EXPECT_TRUE(shownAlert().isEmpty());
}

TEST_F(BookmarkSourceTest, ADuplicateCaptionAndPageIsRefusedWithTheAlertAndChangesNothing) {
    makeDocument(kBookmarkDocumentID, QStringLiteral("Price list"), QString());
    {
        CDBookmarkDataSource source(document(kBookmarkDocumentID));
        source.addEntry(entry(QStringLiteral("Prices"), 3));
        finishSaves();
    }
    reopenStore();
    // When accepted is true, the list and the document's Bookmark records each grow by one and no
    // alert shows. Otherwise both stay the same size and the alert names the caption and page.
    struct Case {
        const char* name;
        QVariantMap added;
        bool accepted;
    };
    // Every case runs on one source in this order, so later cases see earlier additions. "Prices"
    // on page 5 is accepted in the third case and refused in the fourth.
    const Case cases[] = {
        {"stored before the restart, page as a number", entry(QStringLiteral("Prices"), 3), false},
        {"stored before the restart, page as text", entry(QStringLiteral("Prices"), QStringLiteral("3")), false},
        {"same caption on another page", entry(QStringLiteral("Prices"), 5), true},
        {"added while the list is open", entry(QStringLiteral("Prices"), 5), false},
        {"another caption on the same page", entry(QStringLiteral("Tariffs"), 3), true},
        {"a caption with format signs", entry(QStringLiteral("100%d %@"), 7), true},
        {"the same again", entry(QStringLiteral("100%d %@"), 7), false},
    };
    CDBookmarkDataSource source(document(kBookmarkDocumentID));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so each case sees only the alert its own addEntry raised.
        ui::AlertHost::shared().reset();
        const qsizetype before = source.readEntries().size();
        const size_t stored = document(kBookmarkDocumentID)->bookmarks().size();
        source.addEntry(c.added);
        if (c.accepted) {
            EXPECT_EQ(source.readEntries().size(), before + 1);
            EXPECT_EQ(document(kBookmarkDocumentID)->bookmarks().size(), stored + 1);
            EXPECT_TRUE(shownAlert().isEmpty());
        } else {
            EXPECT_EQ(source.readEntries().size(), before);
            EXPECT_EQ(document(kBookmarkDocumentID)->bookmarks().size(), stored);
            const QString caption = c.added.value(QStringLiteral("caption")).toString();
            // pageOf turns the page into an int whether it is a number or text. So 3 and "3" both
            // expect "page 3".
            const int page = QVPDFBookmarkDataSource::pageOf(c.added);
            EXPECT_EQ(shownAlert(),
                      QStringLiteral("Already exists | Entry '%1' refers already to page %2").arg(caption).arg(page));
        }
    }
    finishSaves();
}

TEST_F(BookmarkSourceTest, ALinkBasketCopyKeepsItsBookmarksApartFromItsDocument) {
    File* file = makeDocument(kBookmarkDocumentID, QStringLiteral("Price list"), QString());
    ShareFile* copy = ShareFile::createShareFileWithFile(file, {2, 3});
    ASSERT_NE(copy, nullptr);
    // The copy is saved before any source reads or writes its bookmarks. An empty result from
    // save() is taken as success here.
    ASSERT_EQ(context().save(), std::nullopt);
    {
        CDBookmarkDataSource documentSource(file);
        CDBookmarkShareFileDataSource copySource(copy);
        // The copy reports the id of the document it was made from.
        EXPECT_EQ(copySource.identifier(), QStringLiteral("4711"));
        documentSource.addEntry(entry(QStringLiteral("Prices"), 3));
        // The same caption and page on the copy is no duplicate.
        copySource.addEntry(entry(QStringLiteral("Prices"), 3));
        copySource.addEntry(entry(QStringLiteral("Order form"), 1));
        EXPECT_TRUE(shownAlert().isEmpty());
        finishSaves();
    }
    reopenStore();
    File* reopened = document(kBookmarkDocumentID);
    ASSERT_NE(reopened, nullptr);
    // The copy survives the restart as the document's only share file.
    ASSERT_EQ(reopened->shareFiles().size(), 1U);
    CDBookmarkDataSource documentSource(reopened);
    CDBookmarkShareFileDataSource copySource(reopened->shareFiles().front());
    // Each list holds only its own entries: "Prices" page 3 sits once on the document and once on
    // the copy.
    EXPECT_EQ(documentSource.readEntries(), (QVariantList{entry(QStringLiteral("Prices"), QStringLiteral("3"))}));
    EXPECT_EQ(copySource.readEntries(), (QVariantList{entry(QStringLiteral("Prices"), QStringLiteral("3")),
                                                      entry(QStringLiteral("Order form"), QStringLiteral("1"))}));
}

TEST_F(BookmarkSourceTest, RemovingAnEntryWhoseBookmarkIsGoneLeavesTheListAsItIs) {
    makeDocument(kBookmarkDocumentID, QStringLiteral("Price list"), QString());
    CDBookmarkDataSource source(document(kBookmarkDocumentID));
    source.addEntry(entry(QStringLiteral("Prices"), 3));
    source.addEntry(entry(QStringLiteral("Contact"), 12));
    finishSaves();
    // Deleted elsewhere (another screen, a sync) while the list is open.
    Bookmark* contact = source.findBookmark(QStringLiteral("Contact"), 12);
    ASSERT_NE(contact, nullptr);
    context().deleteObject(contact);
    ASSERT_EQ(context().save(), std::nullopt);

    // Its bookmark is already gone, and the list keeps both entries.
    source.removeEntry(entry(QStringLiteral("Contact"), 12));
    EXPECT_EQ(source.readEntries().size(), 2);
    // Prices was added with page 3 as a number, yet the text form "3" still matches it for
    // removal.
    source.removeEntry(entry(QStringLiteral("Prices"), QStringLiteral("3")));
    // Contact stays listed with the int page it was added with, since the store was not reopened.
    EXPECT_EQ(source.readEntries(), (QVariantList{entry(QStringLiteral("Contact"), 12)}));
    finishSaves();
    reopenStore();
    // After the restart, nothing is left: Contact was deleted through the context and Prices
    // through the source.
    EXPECT_TRUE(document(kBookmarkDocumentID)->bookmarks().empty());
}

TEST_F(BookmarkSourceTest, ASourceWhoseDocumentWasDeletedIsEmptyAndAddsNothing) {
    makeDocument(kBookmarkDocumentID, QStringLiteral("Price list"), QString());
    CDBookmarkDataSource source(document(kBookmarkDocumentID));
    // The source keeps the document it was built with, which is deleted and saved beneath it.
    context().deleteObject(document(kBookmarkDocumentID));
    ASSERT_EQ(context().save(), std::nullopt);
    EXPECT_TRUE(source.readEntries().isEmpty());
    source.addEntry(entry(QStringLiteral("Prices"), 3));
    EXPECT_TRUE(source.readEntries().isEmpty());
    // Counts Bookmark records in the whole store, so this also shows addEntry left no record
    // without a document.
    EXPECT_EQ(context().count(Bookmark::fetchRequest()), 0);
}

}  // namespace
}  // namespace pdfscreentest

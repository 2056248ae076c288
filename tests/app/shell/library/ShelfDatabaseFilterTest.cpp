/*
 * Checks ShelfDatabaseFilter, which turns a shelf type into a FileState fetch request. The tests
 * cover which states each shelf selects online and offline, how publication and highlight windows
 * follow the test clock, how search text is split and matched, which sort orders apply and which
 * choice is kept in user defaults, whether the query walks the per-user index, and the shelf
 * titles. Every selection goes through shelf(), which runs the request against the store and, when
 * the filter has a predicate, checks that evaluating it in memory selects the same states.
 * fillLibrary builds a shared library of seven documents plus a second user's state of one of
 * them.
 */
#include "app/foundation/entities/Beacon.h"
#include "app/foundation/entities/CustomerLocation.h"
#include "app/foundation/entities/FavoriteFolder.h"
#include "app/foundation/entities/FavoriteFolderRelation.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/QRCode.h"
#include "app/shell/library/ShelfDatabaseFilter.h"
#include "platform/core/UserDefaults.h"
#include "platform/store/Predicate.h"
#include "platform/store/Sqlite.h"
#include "tests/app/shell/library/ShelfTestWorld.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace {

// Answers file titles in the order of the states, so a file with two states appears twice.
QStringList titlesOf(const std::vector<FileState*>& states) {
    QStringList titles;
    for (FileState* state : states)
        titles << state->file()->title();
    return titles;
}

// Plain QString sort, for comparisons where the fetch order doesn't matter.
QStringList sorted(QStringList titles) {
    titles.sort();
    return titles;
}

}  // namespace

class ShelfDatabaseFilterTest : public ShelfTestWorld {
protected:
    // Runs the shelf's request against the store file, and checks that the same condition evaluated in memory (as
    // the fetched-results list does for changed records) selects the same states. Answers the titles in order.
    QStringList shelf(const ShelfDatabaseFilter& filter) {
        Error error;
        // Starts at 0, so the check below fails only if the fetch sets a code.
        error.code = 0;
        const std::vector<FileState*> found = mainContext().fetch<FileState>(filter.fetchRequest(), &error);
        EXPECT_EQ(error.code, 0) << error.logText().toStdString();
        // A filter without a predicate skips the in-memory check. The comparison is sorted because
        // the plain request fetches in its own order.
        if (const std::optional<store::Predicate> predicate = filter.predicate()) {
            QStringList inMemory;
            for (FileState* state : mainContext().fetch<FileState>(FileState::fetchRequest()))
                if (predicate->evaluate(*state))
                    inMemory << state->file()->title();
            EXPECT_EQ(sorted(inMemory), sorted(titlesOf(found))) << "store and memory disagree";
        }
        // Titles come back in the request's sort order, which the sort test relies on.
        return titlesOf(found);
    }

    // The library the table below filters.
    void fillLibrary() {
        // Two categories with CMS ids 7 and 8 keep the category shelves apart. Only the first has
        // a name, which the Titles test reads.
        m_category = mainContext().insert<FileCategory>();
        m_category->setCmsID(7);
        m_category->setName(QStringLiteral("Brochures"));
        m_otherCategory = mainContext().insert<FileCategory>();
        m_otherCategory->setCmsID(8);
        m_folder = mainContext().insert<FavoriteFolder>();
        m_folder->setTitle(QStringLiteral("Trade fair"));
        m_beacon = mainContext().insert<Beacon>();
        m_beacon->setName(QStringLiteral("Entrance"));
        m_customer = mainContext().insert<CustomerLocation>();
        m_customer->setName(QStringLiteral("Mill Street"));
        m_qrCode = mainContext().insert<QRCode>();
        m_qrCode->setName(QStringLiteral("Stand 4"));

        FileState* plain = document(QStringLiteral("plain"));  // highlight without window, everywhere
        plain->file()->setHighlight(true);
        plain->file()->setDownloaded(true);
        plain->file()->addCategoriesObject(m_category);
        plain->file()->addBeaconsObject(m_beacon);
        plain->file()->addCustomersObject(m_customer);
        plain->file()->addQrcodesObject(m_qrCode);
        plain->setFavorite(true);
        // A relation to m_folder that is not pending deletion, so the folder shelf finds plain.
        folderRelation(plain, m_folder, false);

        FileState* open = document(QStringLiteral("open highlight"));  // both windows open, update pending
        open->file()->setHighlight(true);
        open->file()->setHighlightStart(now().addDays(-1));
        open->file()->setHighlightEnd(now().addDays(1));
        open->file()->setPublishStart(now().addDays(-2));
        open->file()->setPublishEnd(now().addDays(2));
        // It is not downloaded, but the pending update keeps it on the offline highlights shelf.
        open->file()->setUpdateAvailable(true);
        open->file()->addCategoriesObject(m_category);

        FileState* closed = document(QStringLiteral("closed highlight"));  // highlight window over
        closed->file()->setHighlight(true);
        closed->file()->setHighlightStart(now().addDays(-3));
        closed->file()->setHighlightEnd(now().addDays(-1));
        // It is the only document in m_otherCategory, so that shelf shows it even though its
        // highlight window is over.
        closed->file()->addCategoriesObject(m_otherCategory);
        closed->setFavorite(true);

        FileState* halfOpen = document(QStringLiteral("start only"));  // publication start without end
        halfOpen->file()->setPublishStart(now().addDays(-1));
        halfOpen->file()->addCategoriesObject(m_category);
        // Though a favourite in m_category, it is expected on no shelf with a condition: it is
        // missing from both the category and the favourites cases.
        halfOpen->setFavorite(true);

        FileState* expired = document(QStringLiteral("expired"));
        // Publication ended a day ago, so it stays off every conditioned shelf despite its
        // highlight flag and category.
        expired->file()->setPublishStart(now().addDays(-3));
        expired->file()->setPublishEnd(now().addDays(-1));
        expired->file()->setHighlight(true);
        expired->file()->addCategoriesObject(m_category);

        FileState* leaving = document(QStringLiteral("leaving folder"));  // favourite, folder relation going
        leaving->setFavorite(true);
        leaving->file()->setDownloaded(true);
        folderRelation(leaving, m_folder, false);
        FavoriteFolder* other = mainContext().insert<FavoriteFolder>();
        // A second relation, to another folder and pending deletion. The folder case expects this
        // state off m_folder's shelf as well.
        folderRelation(leaving, other, true);

        FileState* english = document(QStringLiteral("english only"));
        // With m_english in place of m_german it is kept off every shelf with a condition. Without
        // a content locale it is listed.
        english->file()->removeLocalesObject(m_german);
        english->file()->addLocalesObject(m_english);
        english->file()->setHighlight(true);
        english->setFavorite(true);

        // Bob's state of the plain document: never on Alice's shelves.
        FileState* bobs = stateOf(plain->file(), m_bob);
        // Also a favourite, so the favourites cases show that the other user's state stays out.
        bobs->setFavorite(true);
        save();
    }

    void folderRelation(FileState* state, FavoriteFolder* folder, bool pendingDeletion) {
        // Each call inserts a new relation. pendingDeletion sets its pretend-deletion flag, which
        // the folder case treats as hiding the state.
        FavoriteFolderRelation* relation = mainContext().insert<FavoriteFolderRelation>();
        relation->setFileState(state);
        relation->setFolder(folder);
        relation->setPretendDeletion(pendingDeletion);
    }

    FileCategory* m_category = nullptr;
    FileCategory* m_otherCategory = nullptr;
    FavoriteFolder* m_folder = nullptr;
    Beacon* m_beacon = nullptr;
    CustomerLocation* m_customer = nullptr;
    QRCode* m_qrCode = nullptr;
};

TEST_F(ShelfDatabaseFilterTest, EachShelfTypeSelectsExactlyItsFileStates) {
    fillLibrary();
    struct Case {
        const char* name;
        std::function<std::unique_ptr<ShelfDatabaseFilter>()> make;
        bool offline;
        QStringList expected;
    };
    // All files and an unknown type have no condition, so both states of plain appear, including
    // the one made for m_bob.
    const std::vector<Case> cases{
        {"all files: no condition, every state of the store",
         [&] { return ShelfDatabaseFilter::filterForAllFiles(m_clock); },
         false,
         {"closed highlight", "english only", "expired", "leaving folder", "open highlight", "plain", "plain",
          "start only"}},
        {"highlights: flag and open or unset window",
         [&] { return ShelfDatabaseFilter::filterForHighlightFiles(m_clock); },
         false,
         {"open highlight", "plain"}},
        {"highlights offline: downloaded or update pending",
         [&] { return ShelfDatabaseFilter::filterForHighlightFiles(m_clock); },
         true,
         {"open highlight", "plain"}},
        {"category",
         [&] { return ShelfDatabaseFilter::filterForCategory(m_category, m_clock); },
         false,
         {"open highlight", "plain"}},
        {"other category: its only document is published",
         [&] { return ShelfDatabaseFilter::filterForCategory(m_otherCategory, m_clock); },
         false,
         {"closed highlight"}},
        {"other category offline: not on the device",
         [&] { return ShelfDatabaseFilter::filterForCategory(m_otherCategory, m_clock); },
         true,
         {}},
        {"favourites",
         [&] { return ShelfDatabaseFilter::filterForFavorites(m_clock); },
         false,
         {"closed highlight", "leaving folder", "plain"}},
        {"favourites offline",
         [&] { return ShelfDatabaseFilter::filterForFavorites(m_clock); },
         true,
         {"leaving folder", "plain"}},
        {"folder: a relation pending deletion hides the state",
         [&] { return ShelfDatabaseFilter::filterForFavoriteFolder(m_folder, m_clock); },
         false,
         {"plain"}},
        {"beacon", [&] { return ShelfDatabaseFilter::filterForBeacon(m_beacon, m_clock); }, false, {"plain"}},
        {"no beacon: nothing", [&] { return ShelfDatabaseFilter::filterForBeacon(nullptr, m_clock); }, false, {}},
        {"customer", [&] { return ShelfDatabaseFilter::filterForCustomer(m_customer, m_clock); }, false, {"plain"}},
        {"no customer: nothing", [&] { return ShelfDatabaseFilter::filterForCustomer(nullptr, m_clock); }, false, {}},
        {"QR code", [&] { return ShelfDatabaseFilter::filterForQRCode(m_qrCode, m_clock); }, false, {"plain"}},
        {"no QR code: nothing", [&] { return ShelfDatabaseFilter::filterForQRCode(nullptr, m_clock); }, false, {}},
        {"unknown type: no condition",
         [&] { return ShelfDatabaseFilter::initWithFilterType(9, m_clock); },
         false,
         {"closed highlight", "english only", "expired", "leaving folder", "open highlight", "plain", "plain",
          "start only"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Offline is set before the filter is made and fetched, so both moments see this case's
        // flag.
        setOffline(c.offline);
        // Compared sorted, since only which states are selected is checked here.
        EXPECT_EQ(sorted(shelf(*c.make())), c.expected);
    }
}

TEST_F(ShelfDatabaseFilterTest, WithoutContentLocaleEveryStateIsListed) {
    fillLibrary();
    // With no current content locale the favourites filter has no predicate at all. It then lists
    // all eight states, including non-favourites and the second user's state.
    LocaleManager::removeCurrentLocale();
    const auto favorites = ShelfDatabaseFilter::filterForFavorites(m_clock);
    EXPECT_FALSE(favorites->predicate());
    EXPECT_EQ(shelf(*favorites).size(), 8);
}

TEST_F(ShelfDatabaseFilterTest, PublicationAndHighlightWindowsIncludeBothEndsOnTheClock) {
    FileState* fair = document(QStringLiteral("fair"));
    fair->setFavorite(true);
    fair->file()->setHighlight(true);
    // Publication runs from 60 to 120 seconds ahead and the highlight from 90 to 180, so the
    // publication end also ends the highlight shelf.
    fair->file()->setPublishStart(now().addSecs(60));
    fair->file()->setPublishEnd(now().addSecs(120));
    fair->file()->setHighlightStart(now().addSecs(90));
    fair->file()->setHighlightEnd(now().addSecs(180));
    save();
    // Made once: the filters ask the clock afresh at every answer.
    const auto favorites = ShelfDatabaseFilter::filterForFavorites(m_clock);
    const auto highlights = ShelfDatabaseFilter::filterForHighlightFiles(m_clock);
    struct Step {
        int atSecond;
        bool published;
        bool highlighted;
    };
    // The document is published at both 60 and 120 and highlighted at both 90 and 120, so both
    // ends of each window count. At 121 it leaves both shelves, although the highlight window
    // lasts until 180.
    const std::vector<Step> steps{{59, false, false}, {60, true, false}, {89, true, false},
                                  {90, true, true},   {120, true, true}, {121, false, false}};
    int at = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.atSecond);
        // Advances by the gap since the previous step, so the clock stands at this step's second.
        m_clock.advance(std::chrono::seconds(step.atSecond - at));
        at = step.atSecond;
        EXPECT_EQ(shelf(*favorites).size(), step.published ? 1 : 0);
        EXPECT_EQ(shelf(*highlights).size(), step.highlighted ? 1 : 0);
    }
}

TEST_F(ShelfDatabaseFilterTest, SearchMatchesTitleAndKeywordPiecesLiterally) {
    FileState* percent = document(QStringLiteral("100% cotton"));
    document(QStringLiteral("1000 cotton"));
    document(QStringLiteral("snake_case guide"));
    document(QStringLiteral("snakeXcase guide"));
    document(QStringLiteral("O'Neill's \"best\" offer"));
    document(QStringLiteral("ONeills best offer"));
    FileState* tagged = document(QStringLiteral("Price list"));
    tagged->file()->setMetatags(QStringLiteral("pumps,valves"));
    FileState* foreign = document(QStringLiteral("Pumps abroad"));
    foreign->file()->removeLocalesObject(m_german);
    foreign->file()->addLocalesObject(m_english);
    FileState* offlineOnly = document(QStringLiteral("Pumps at home"));  // not downloaded, found even offline
    // A second user's state of Price list; the pumps and valves cases still list it only once.
    stateOf(tagged->file(), m_bob);
    save();
    EXPECT_TRUE(percent);

    struct Case {
        QString text;
        QStringList expected;
    };
    // % and _ match only themselves, not any text or any character, so 1000 cotton and snakeXcase
    // stay out. Quotes and a text shaped like SQL are matched as plain characters, and case is
    // ignored. Comma and semicolon split the text into pieces, and a document matching any piece
    // in its title or metatags answers.
    const std::vector<Case> cases{
        {"%", {"100% cotton"}},
        {"0%", {"100% cotton"}},
        {"_", {"snake_case guide"}},
        {"'", {"O'Neill's \"best\" offer"}},
        {"\"best\"", {"O'Neill's \"best\" offer"}},
        {"' OR 1=1 --", {}},
        {"COTTON", {"100% cotton", "1000 cotton"}},
        {"valves", {"Price list"}},
        {"nothing, valves;;other", {"Price list"}},
        {"pumps", {"Price list", "Pumps at home"}},
    };
    // None of these documents is a highlight or downloaded, yet the offline highlights filter
    // finds them once a search is set. Its locale condition still holds, which keeps Pumps abroad
    // out.
    setOffline(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // A fresh filter for each case, so no earlier search text carries over.
        const auto filter = ShelfDatabaseFilter::filterForHighlightFiles(m_clock);
        filter->searchForString(c.text);
        EXPECT_EQ(sorted(shelf(*filter)), c.expected);
        // While a search is set, the title is Search whatever the shelf type.
        EXPECT_EQ(filter->filterTitle(), "Search");
    }
    EXPECT_TRUE(offlineOnly);
}

TEST_F(ShelfDatabaseFilterTest, SearchTextIsSplitIntoNonEmptyPieces) {
    FileState* a = document(QStringLiteral("first"));
    a->file()->setMetatags(QStringLiteral("red"));
    FileState* b = document(QStringLiteral("second"));
    b->file()->setMetatags(QStringLiteral("green"));
    FileState* c = document(QStringLiteral("third"));
    c->file()->setMetatags(QStringLiteral("blue"));
    // Its title holds the separators themselves, for the case below where the search text is only
    // separators.
    document(QStringLiteral("fourth , ;"));
    save();
    const auto filter = ShelfDatabaseFilter::filterForFavorites(m_clock);
    // Splits into red, green and blue, each matched against the tags. The empty piece between ;;
    // is dropped, since otherwise fourth would match too.
    filter->searchForString(QStringLiteral("red, green;;blue"));
    EXPECT_EQ(sorted(shelf(*filter)), (QStringList{"first", "second", "third"}));
    // Only separators: the title alone is searched.
    filter->searchForString(QStringLiteral(" , ;"));
    // The separator-only text is matched as a whole, so only the document with those characters in
    // its title answers.
    EXPECT_EQ(shelf(*filter), QStringList{"fourth , ;"});
    // nullopt ends the search, and the shelf's own title returns.
    filter->searchForString(std::nullopt);
    EXPECT_EQ(filter->filterTitle(), "Favorites");
}

TEST_F(ShelfDatabaseFilterTest, SortOrdersAndTheStoredChoice) {
    // With the numbers passed, the newest-first order is doc 2 (10), then Äpfel (20), then Doc 10
    // (30).
    FileState* ten = document(QStringLiteral("Doc 10"), 30);
    FileState* two = document(QStringLiteral("doc 2"), 10);
    FileState* umlaut = document(QStringLiteral("Äpfel"), 20);
    for (FileState* state : {ten, two, umlaut}) {
        state->file()->setHighlight(true);
        state->setFavorite(true);
    }
    // Server positions 1, 2 and 3 give Doc 10, Äpfel, doc 2.
    ten->setPosition(1);
    two->setPosition(3);
    umlaut->setPosition(2);
    ten->setSortIdManual(0);
    two->setSortIdManual(1);
    // doc 2 and Äpfel tie at manual id 1, and the tie falls to newest first, which puts doc 2
    // before Äpfel.
    umlaut->setSortIdManual(1);
    save();
    const QStringList newestFirst{"doc 2", "Äpfel", "Doc 10"};
    // The title order ignores case and the umlaut and compares numbers by value: Äpfel, then doc 2
    // before Doc 10.
    const QStringList byTitle{"Äpfel", "doc 2", "Doc 10"};
    const QStringList byServer{"Doc 10", "Äpfel", "doc 2"};
    const QStringList manualThenNewest{"Doc 10", "doc 2", "Äpfel"};
    // Reads the choice kept under kShelfSortKey. The values seen here are 1 for title, 2 for last
    // modified and 3 for server setting.
    const auto stored = [] { return core::UserDefaults::standard().value(ShelfDatabaseFilter::kShelfSortKey); };

    auto highlights = ShelfDatabaseFilter::filterForHighlightFiles(m_clock);
    EXPECT_EQ(shelf(*highlights), newestFirst) << "nothing stored: newest first";
    highlights->sortByTitle();
    EXPECT_EQ(shelf(*highlights), byTitle);
    EXPECT_EQ(stored().toULongLong(), 1u);
    highlights->sortByServerSetting();
    EXPECT_EQ(shelf(*highlights), byServer);
    EXPECT_EQ(stored().toULongLong(), 3u);

    // A new shelf without a custom sort takes the stored choice; a manual shelf does not.
    EXPECT_EQ(shelf(*ShelfDatabaseFilter::filterForHighlightFiles(m_clock)), byServer);
    auto favorites = ShelfDatabaseFilter::filterForFavorites(m_clock);
    // Favourites open in manual order although the stored choice is the server setting.
    EXPECT_TRUE(favorites->allowsManualSorting());
    EXPECT_EQ(shelf(*favorites), manualThenNewest);
    favorites->sortByTitle();
    EXPECT_EQ(shelf(*favorites), byTitle);
    favorites->sortByManualChoice();
    EXPECT_EQ(shelf(*favorites), manualThenNewest);
    EXPECT_EQ(stored().toULongLong(), 1u) << "choosing the manual order keeps the stored choice";
    favorites->sortByLastModified();
    EXPECT_EQ(stored().toULongLong(), 2u);
    // The stored last-modified choice makes a new highlights shelf open newest first, so newest
    // first is the last-modified order.
    EXPECT_EQ(shelf(*ShelfDatabaseFilter::filterForHighlightFiles(m_clock)), newestFirst);

    // A search sorts by title whatever else is chosen.
    highlights->searchForString(QStringLiteral("o"));
    EXPECT_EQ(highlights->sortDescriptors().size(), 1u);
    // The single title descriptor replaces the server sort chosen on this filter earlier.
    EXPECT_EQ(highlights->sortDescriptors().front().keyPath, "file.title");

    // The custom sort survives a change of category when the shelf hands it over.
    auto category = ShelfDatabaseFilter::filterForCategory(nullptr, m_clock);
    // Favourites' last choice was last modified, which the category reports as file.modified.
    category->setCustomSortDescriptor(favorites->customSortDescriptor());
    EXPECT_EQ(category->sortDescriptors().front().keyPath, "file.modified");
    // The handed-over descriptor does not make the category manually sortable.
    EXPECT_FALSE(category->allowsManualSorting());
}

// The shelves that list one user's documents by their files' fields find that user's states and their files in one
// index, so a library of thousands of documents never reads the states' rows to build the list.
TEST_F(ShelfDatabaseFilterTest, ShelvesOfDocumentsWalkOneIndexForTheUsersStates) {
    fillLibrary();
    Error error;
    // Qualified because this fixture's own m_folder, a FavoriteFolder, hides the world's folder.
    // Opens the store file directly to ask SQLite for the plan.
    auto connection = store::Connection::open(FoundationTestWorld::m_folder.filePath(QStringLiteral("Database.sqlite")), &error);
    ASSERT_TRUE(connection);
    const std::vector<std::pair<const char*, std::function<std::unique_ptr<ShelfDatabaseFilter>()>>> shelves{
        {"highlights", [&] { return ShelfDatabaseFilter::filterForHighlightFiles(m_clock); }},
        {"category", [&] { return ShelfDatabaseFilter::filterForCategory(m_category, m_clock); }},
    };
    for (const auto& [name, make] : shelves) {
        SCOPED_TRACE(name);
        const store::FetchRequest request = make()->fetchRequest();
        ASSERT_TRUE(request.predicate);
        // Compiles the filter's predicate and sorts for FileState, selecting only the primary key.
        const store::CompiledQuery query =
            store::compileSelect(appModel(), appModel().entityIndex(FileState::entityName()),
                                 QStringLiteral("t0.\"Z_PK\""), &*request.predicate, request.sortDescriptors, 0);
        // EXPLAIN QUERY PLAN yields one row per plan step, and column 3 holds the step's text.
        store::Statement plan = connection->prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + query.sql);
        ASSERT_TRUE(plan.isValid());
        // Binds the query's values so the statement matches the one a fetch would run.
        plan.bindAll(query.bindings);
        QStringList steps;
        while (plan.step())
            steps << plan.text(3);
        // A covering index lets SQLite find the user's states and their files from the index
        // alone, without reading the state rows; the user is the bound parameter.
        EXPECT_TRUE(steps.contains(QStringLiteral("SEARCH t0 USING COVERING INDEX FileState_user_file (user=?)")))
            << steps.join(u'\n').toStdString();
    }
}

TEST_F(ShelfDatabaseFilterTest, RequestOfTheShelfList) {
    const auto filter = ShelfDatabaseFilter::filterForFavorites(m_clock);
    const store::FetchRequest request = filter->fetchRequest();
    EXPECT_EQ(request.entityName, FileState::entityName());
    EXPECT_EQ(request.batchSize, 100);
    // The favourites request sorts by manual id first, with a second descriptor for ties, which
    // the sort test shows is newest first.
    ASSERT_EQ(request.sortDescriptors.size(), 2u);
    EXPECT_EQ(request.sortDescriptors[0].keyPath, "sortIdManual");
    // The predicate is there even though this test stores no documents.
    EXPECT_TRUE(request.predicate);
}

TEST_F(ShelfDatabaseFilterTest, Titles) {
    fillLibrary();
    // A category without a name; its shelf falls back to the generic Categories title.
    FileCategory* unnamed = mainContext().insert<FileCategory>();
    save();
    setOffline(true);  // the offline suffix is the shelf's business, not the filter's
    struct Case {
        std::unique_ptr<ShelfDatabaseFilter> filter;
        QString title;
    };
    std::vector<Case> cases;
    cases.push_back({ShelfDatabaseFilter::filterForAllFiles(m_clock), "All"});
    cases.push_back({ShelfDatabaseFilter::filterForHighlightFiles(m_clock), "Highlights"});
    cases.push_back({ShelfDatabaseFilter::filterForCategory(m_category, m_clock), "Brochures"});
    cases.push_back({ShelfDatabaseFilter::filterForCategory(unnamed, m_clock), "Categories"});
    cases.push_back({ShelfDatabaseFilter::filterForFavorites(m_clock), "Favorites"});
    cases.push_back({ShelfDatabaseFilter::filterForFavoriteFolder(m_folder, m_clock), "Trade fair"});
    cases.push_back({ShelfDatabaseFilter::filterForBeacon(m_beacon, m_clock), "Entrance"});
    cases.push_back({ShelfDatabaseFilter::filterForCustomer(m_customer, m_clock), "Mill Street"});
    cases.push_back({ShelfDatabaseFilter::filterForQRCode(m_qrCode, m_clock), "Stand 4"});
    // Location shelves made without their object all share the title Locations.
    cases.push_back({ShelfDatabaseFilter::filterForBeacon(nullptr, m_clock), "Locations"});
    cases.push_back({ShelfDatabaseFilter::filterForCustomer(nullptr, m_clock), "Locations"});
    cases.push_back({ShelfDatabaseFilter::filterForQRCode(nullptr, m_clock), "Locations"});
    // An unknown filter type has an empty title.
    cases.push_back({ShelfDatabaseFilter::initWithFilterType(12, m_clock), ""});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        EXPECT_EQ(c.filter->filterTitle(), c.title);
    }
    // Switching the language after the filters are made changes their titles, so each title is
    // looked up in the current language when it is asked for.
    LanguageSwitcher::setLanguage(QStringLiteral("de"));
    EXPECT_EQ(cases[0].filter->filterTitle(), "Alle");
    EXPECT_EQ(cases[4].filter->filterTitle(), "Favoriten");
}

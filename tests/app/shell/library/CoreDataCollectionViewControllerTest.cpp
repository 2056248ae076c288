/*
 * Tests that a collection view fed by a fetched-results list applies store changes as in-place
 * batch updates, configuring only the cells whose values changed and never falling back to a full
 * reload. The fixture builds favourites with spaced manual numbers and shows them on a shelf in
 * grid layout. Each test then changes the data, saves, and settles the event loop. It compares the
 * shown cell titles with the data source and with a direct store fetch. The cases cover saves from
 * a private context, unsaved main-context edits, swapping the fetched-results controller, and drag
 * reordering that must survive a reload and a reopened store.
 */
#include "app/foundation/entities/DataModel.h"
#include "app/foundation/entities/FileCategory.h"
#include "app/foundation/entities/FileSorting.h"
#include "platform/store/Store.h"
#include "tests/app/shell/library/ShelfTestShelf.h"
#include "tests/app/shell/library/ShelfTestWorld.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QStringList>

#include <memory>

namespace {

// Counts the view's warnings that a batch did not add up, after which it reloads everything.
int g_fullReloadWarnings = 0;
// Kept so that countingHandler can forward every message to it and TearDown can put it back.
QtMessageHandler g_previousHandler = nullptr;
// Matches on a substring only, and still passes every message on, so the normal log output is
// unchanged.
void countingHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QStringLiteral("reloading all data")))
        ++g_fullReloadWarnings;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// Press and move events report the left button as held while the release reports none, as during a
// real drag. sendEvent delivers the event synchronously, before this returns.
void sendMouse(QWidget* widget, QEvent::Type type, const QPoint& point, Qt::MouseButton button) {
    QMouseEvent event(type, QPointF(point), QPointF(widget->mapToGlobal(point)), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton),
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

}  // namespace

class CoreDataCollectionViewControllerTest : public ShelfTestWorld {
protected:
    // The counter and handler are reset for every test, after the base world is ready.
    void SetUp() override {
        ShelfTestWorld::SetUp();
        g_fullReloadWarnings = 0;
        g_previousHandler = qInstallMessageHandler(countingHandler);
    }
    // The shelf is destroyed first, so no view outlives the handler or the base world's teardown.
    void TearDown() override {
        m_shelf.reset();
        qInstallMessageHandler(g_previousHandler);
        ShelfTestWorld::TearDown();
    }

    // `count` favourites "A", "B", ... with manual numbers 10, 20, ..., and a non-favourite between each two
    // (numbers 15, 25, ...) so that the numbers of a shelf are neither its rows nor contiguous.
    std::vector<FileState*> favourites(int count) {
        std::vector<FileState*> states;
        for (int i = 0; i < count; ++i) {
            // For count 3 this yields A=10, "other 0"=15, B=20, "other 1"=25, C=30 and "other
            // 2"=35, with all of them saved in one batch.
            FileState* state = document(QString(QChar('A' + i)), i);
            state->setFavorite(true);
            state->setSortIdManual(10 * (i + 1));
            states.push_back(state);
            document(QStringLiteral("other %1").arg(i), i)->setSortIdManual(10 * (i + 1) + 5);
        }
        save();
        return states;
    }

    // The initial layout configures every visible cell, so cellRequests is zeroed afterwards and
    // later counts cover only what a change caused.
    void showShelf(std::unique_ptr<ShelfDatabaseFilter> filter) {
        m_shelf = std::make_unique<TestShelf>(std::move(filter), m_clock);
        ui::CollectionView* view = m_shelf->collectionView();
        view->resize(ui::Device::screenSize());
        view->show();
        m_shelf->layout()->setupForMode(ShelfCollectionViewLayout::Mode::Grid, view->width());
        view->layoutIfNeeded();
        m_shelf->cellRequests = 0;
    }

    // Lets the fetched-results list report the changes of the last save or edit.
    void settle() {
        // Several passes let queued change notifications, and any work they post, run before the
        // layout is brought up to date.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        m_shelf->collectionView()->layoutIfNeeded();
    }

    // The titles the cells show, in item order, checked against the data source.
    QStringList shownTitles() {
        ui::CollectionView* view = m_shelf->collectionView();
        QStringList titles;
        for (int item = 0; item < view->numberOfItemsInSection(0); ++item) {
            // Assumes every cell of this shelf is a PlainShelfCell. A missing cell is reported and
            // skipped, so the returned list is then shorter.
            auto* cell = static_cast<PlainShelfCell*>(view->cellForItemAt(ui::IndexPath{0, item}));
            EXPECT_TRUE(cell) << item;
            if (!cell)
                continue;
            // Catches a cell left showing another record after a move or a delete.
            EXPECT_EQ(cell->fileState(), m_shelf->objectAt<FileState>(ui::IndexPath{0, item}));
            titles << cell->text();
        }
        return titles;
    }

    QStringList storeTitles(const ShelfDatabaseFilter& filter) {
        QStringList titles;
        // Reads the order straight from the store through the filter's own request, independent of
        // the view.
        for (FileState* state : mainContext().fetch<FileState>(filter.fetchRequest()))
            titles << state->file()->title();
        return titles;
    }

    QPoint centreOf(int item) {
        const QRect frame = m_shelf->layout()->layoutAttributesForItem(ui::IndexPath{0, item})->frame;
        // The layout frame is in content coordinates, so subtracting the content offset gives a
        // point in viewport coordinates.
        return frame.center() - m_shelf->collectionView()->contentOffset();
    }

    std::unique_ptr<TestShelf> m_shelf;
};

TEST_F(CoreDataCollectionViewControllerTest, ChangesReachTheViewInPlace) {
    std::vector<FileState*> states = favourites(5);
    showShelf(ShelfDatabaseFilter::filterForFavorites(m_clock));
    ASSERT_EQ(shownTitles(), (QStringList{"A", "B", "C", "D", "E"}));
    m_shelf->cellRequests = 0;
    ui::CollectionViewCell* cellOfA = m_shelf->collectionView()->cellForItemAt(ui::IndexPath{0, 0});
    ui::CollectionViewCell* cellOfE = m_shelf->collectionView()->cellForItemAt(ui::IndexPath{0, 4});

    struct Step {
        const char* name;
        std::function<void()> change;
        QStringList expected;
        int cellsAsked;  // how many cells the data source had to configure: the changed ones only
    };
    FileState* inserted = nullptr;
    // The numbers drive each expectation. 25 falls between B (20) and C (30); D's 1 is below A's
    // 10. In the last step A's 100 follows E's 50, and "last" at 200 comes after it, with three
    // cells asked for: A, C3 and "last".
    const std::vector<Step> steps{
        {"insert in the middle",
         [&] {
             inserted = document(QStringLiteral("new"));
             inserted->setFavorite(true);
             inserted->setSortIdManual(25);
         },
         {"A", "B", "new", "C", "D", "E"},
         1},
        {"delete", [&] { mainContext().deleteObject(states[1]); }, {"A", "new", "C", "D", "E"}, 0},
        {"update of the shown file",
         [&] { states[2]->file()->setTitle(QStringLiteral("C2")); },
         {"A", "new", "C2", "D", "E"},
         1},
        {"update of the state itself", [&] { states[4]->setRead(true); }, {"A", "new", "C2", "D", "E"}, 1},
        {"move to the front", [&] { states[3]->setSortIdManual(1); }, {"D", "A", "new", "C2", "E"}, 1},
        {"leave the shelf", [&] { inserted->setFavorite(false); }, {"D", "A", "C2", "E"}, 0},
        {"several at once",
         [&] {
             states[0]->setSortIdManual(100);
             states[2]->file()->setTitle(QStringLiteral("C3"));
             FileState* last = document(QStringLiteral("last"));
             last->setFavorite(true);
             last->setSortIdManual(200);
         },
         {"D", "C3", "E", "A", "last"},
         3},
    };
    // Each step must be delivered as a batch. The view must match the store, configure exactly the
    // expected cells, and leave no object changes pending.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        save();
        settle();
        EXPECT_EQ(shownTitles(), step.expected);
        EXPECT_EQ(storeTitles(*ShelfDatabaseFilter::filterForFavorites(m_clock)), step.expected);
        EXPECT_EQ(m_shelf->cellRequests, step.cellsAsked);
        EXPECT_TRUE(m_shelf->objectChanges().empty());
        m_shelf->cellRequests = 0;
    }
    EXPECT_EQ(g_fullReloadWarnings, 0);
    // The cell of a record that stayed is the same widget throughout.
    EXPECT_EQ(m_shelf->collectionView()->cellForItemAt(ui::IndexPath{0, 2}), cellOfE);
    EXPECT_NE(cellOfA, nullptr);
}

// Another context's save that links the shown documents and their states again (as an import of a list does) but
// changes no value of theirs configures no cell; a changed title configures the one cell that shows it.
TEST_F(CoreDataCollectionViewControllerTest, AnotherContextsSaveConfiguresOnlyTheCellsWhoseValuesChanged) {
    std::vector<FileState*> states = favourites(3);
    FileCategory* category = FileCategory::fileCategoryWithID(7, m_german, m_alice);
    category->setName(QStringLiteral("Category"));
    save();
    showShelf(ShelfDatabaseFilter::filterForFavorites(m_clock));
    ASSERT_EQ(shownTitles(), (QStringList{"A", "B", "C"}));
    m_shelf->cellRequests = 0;

    struct Step {
        const char* name;
        std::function<void(store::Context& worker, const std::vector<FileState*>& rows)> change;
        QStringList expected;
        int cellsAsked;
    };
    const std::vector<Step> steps{
        {"links only",
         [](store::Context& worker, const std::vector<FileState*>& rows) {
             FileCategory* linked = worker.fetchFirst<FileCategory>(FileCategory::fetchRequest());
             for (FileState* state : rows) {
                 state->file()->addCategoriesObject(linked);
                 FileSorting* sorting = worker.insert<FileSorting>();
                 // Assumes every favourite's file has a cmsID, since the optional is dereferenced.
                 sorting->setFileID(*state->file()->cmsID());
                 sorting->setFileState(state);
             }
         },
         {"A", "B", "C"},
         0},
        {"one title",
         [](store::Context&, const std::vector<FileState*>& rows) { rows[1]->file()->setTitle("B2"); },
         {"A", "B2", "C"},
         1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // A fresh private context for each step. The rows are the same states, looked up by
        // objectID in that context.
        std::unique_ptr<store::Context> worker = store::Store::defaultStore()->newPrivateContext();
        std::vector<FileState*> rows;
        for (FileState* state : states)
            rows.push_back(worker->existing<FileState>(state->objectID()));
        step.change(*worker, rows);
        ASSERT_FALSE(worker->save());
        settle();
        EXPECT_EQ(shownTitles(), step.expected);
        EXPECT_EQ(m_shelf->cellRequests, step.cellsAsked);
        m_shelf->cellRequests = 0;
    }
    EXPECT_EQ(g_fullReloadWarnings, 0);
}

// Nothing is saved here, so settle alone must bring the title edit to the view, configuring only
// A's cell.
TEST_F(CoreDataCollectionViewControllerTest, AnUnsavedEditOfTheMainContextIsFollowedToo) {
    std::vector<FileState*> states = favourites(3);
    showShelf(ShelfDatabaseFilter::filterForFavorites(m_clock));
    states[0]->file()->setTitle(QStringLiteral("A2"));
    settle();
    EXPECT_EQ(shownTitles(), (QStringList{"A2", "B", "C"}));
    EXPECT_EQ(m_shelf->cellRequests, 1);
}

// updateContent must install a new controller, and later changes must flow through it. A null
// controller leaves the section empty.
TEST_F(CoreDataCollectionViewControllerTest, ANewListReplacesTheOldOne) {
    std::vector<FileState*> states = favourites(3);
    showShelf(ShelfDatabaseFilter::filterForFavorites(m_clock));
    store::FetchedResultsController* first = m_shelf->fetchedResultsController();
    m_shelf->updateContent();
    EXPECT_NE(m_shelf->fetchedResultsController(), first);
    states[1]->setFavorite(false);
    save();
    settle();
    EXPECT_EQ(shownTitles(), (QStringList{"A", "C"}));
    m_shelf->setFetchedResultsController(nullptr);
    EXPECT_EQ(m_shelf->collectionView()->numberOfItemsInSection(0), 0);
}

// Drags on the favourites shelf, as a user makes them: press and hold, move over each slot on the way, drop.
TEST_F(CoreDataCollectionViewControllerTest, ManualReorderingKeepsExactlyTheDroppedOrder) {
    struct Drag {
        const char* name;
        int from;
        int to;
        QStringList expected;
        bool tiedNumbers;         // favourites that came without distinct numbers
        bool titleOrder = false;  // the shelf is sorted by title, its manual numbers run the other way
    };
    // Each drag moves the item at `from` to slot `to` and shifts the rest. For example, 4 to 1
    // takes E out and puts it between A and B.
    const std::vector<Drag> drags{
        {"first to last", 0, 5, {"B", "C", "D", "E", "F", "A"}, false},
        {"last to first", 5, 0, {"F", "A", "B", "C", "D", "E"}, false},
        {"middle down", 1, 3, {"A", "C", "D", "B", "E", "F"}, false},
        {"middle up", 4, 2, {"A", "B", "E", "C", "D", "F"}, false},
        {"neighbours", 2, 3, {"A", "B", "D", "C", "E", "F"}, false},
        {"drop on itself", 2, 2, {"A", "B", "C", "D", "E", "F"}, false},
        {"first to last, numbers tied", 0, 5, {"B", "C", "D", "E", "F", "A"}, true},
        {"middle up, numbers tied", 4, 1, {"A", "E", "B", "C", "D", "F"}, true},
        {"on a shelf in title order", 0, 2, {"B", "C", "A", "D", "E", "F"}, false, true},
    };
    for (const Drag& drag : drags) {
        SCOPED_TRACE(drag.name);
        // Every drag starts from scratch: the shelf is dropped first, then every FileState,
        // favourite or not, is deleted.
        m_shelf.reset();
        for (FileState* state : mainContext().fetch<FileState>(FileState::fetchRequest()))
            mainContext().deleteObject(state);
        std::vector<FileState*> states = favourites(6);
        if (drag.tiedNumbers)
            for (FileState* state : states)
                state->setSortIdManual(0);  // ordered by newest first: A, B, C, ...
        // Numbers 100, 99, ... 95 run A to F downwards, so manual order would show F first while
        // the title sort shows A first.
        if (drag.titleOrder)
            for (int i = 0; i < 6; ++i)
                states[i]->setSortIdManual(100 - i);
        save();
        auto filter = ShelfDatabaseFilter::filterForFavorites(m_clock);
        if (drag.titleOrder)
            filter->setCustomSortDescriptor(ShelfDatabaseFilter::titleSortDescriptor());
        showShelf(std::move(filter));
        ASSERT_EQ(shownTitles(), (QStringList{"A", "B", "C", "D", "E", "F"}));

        QWidget* viewport = m_shelf->collectionView()->viewport();
        sendMouse(viewport, QEvent::MouseButtonPress, centreOf(drag.from), Qt::LeftButton);
        // Advancing the shelf's clock by the long-press duration turns the held press into a
        // reorder drag.
        m_clock.advance(ui::ReorderLayout::kLongPressDuration);
        const int step = drag.to >= drag.from ? 1 : -1;
        // Visits each slot from `from` through `to` inclusive. From 4 to 2 that is 4, 3, 2; a drop
        // on itself visits only slot 2.
        for (int slot = drag.from; slot != drag.to + step; slot += step) {
            sendMouse(viewport, QEvent::MouseMove, centreOf(slot), Qt::NoButton);
            settle();  // the list reports the renumbering while the drag goes on
        }
        sendMouse(viewport, QEvent::MouseButtonRelease, centreOf(drag.to), Qt::LeftButton);
        settle();
        EXPECT_EQ(shownTitles(), drag.expected) << "as dropped";
        EXPECT_EQ(g_fullReloadWarnings, 0);

        // Even the shelf that was sorted by title must be on manual order after the drop, which is
        // why the reload below keeps the dropped order.
        EXPECT_EQ(m_shelf->filter()->sortDescriptors().front().keyPath, "sortIdManual");
        m_shelf->updateContent();  // a reload of the shelf
        EXPECT_EQ(shownTitles(), drag.expected) << "after a reload";
        // Another manual shelf over the same states (a folder shelf) keeps its relative order too.
        EXPECT_EQ(storeTitles(*ShelfDatabaseFilter::filterForFavorites(m_clock)), drag.expected);
    }

    // A restart: the store is opened again from its file.
    m_shelf.reset();
    // The default store is torn down and the database file is opened again. The favourites query
    // must then return the last drag's order from disk.
    store::Store::cleanUp();
    Error error;
    std::unique_ptr<store::Store> reopened =
        store::Store::open(m_folder.filePath(QStringLiteral("Database.sqlite")), appModel(), &error);
    ASSERT_TRUE(reopened) << error.logText().toStdString();
    store::Store::setDefaultStore(std::move(reopened));
    LocaleManager::setCurrentLocale(Locale::localeWithID(10));
    EXPECT_EQ(storeTitles(*ShelfDatabaseFilter::filterForFavorites(m_clock)), drags.back().expected);
}

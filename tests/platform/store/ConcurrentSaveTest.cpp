// Saves of several contexts at once, over one real store file: a connection that still reads when it begins a
// write would write on top of an old snapshot, which SQLite refuses once another connection has committed.
#include "platform/core/Dispatch.h"
#include "platform/store/Context.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/store/Sqlite.h"
#include "platform/store/Store.h"
#include "tests/platform/store/TestModel.h"
#include "tests/support/TestSupport.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <ostream>
#include <thread>

using namespace storetest;
using store::Context;
using store::FetchRequest;

namespace {

Doc* insertSavedDoc(Context& context, qint64 cmsID) {
    auto* doc = static_cast<Doc*>(context.insertNewObject(QStringLiteral("Doc")));
    doc->setValue(Doc::kCmsID, QVariant::fromValue(cmsID));
    doc->setValue(Doc::kTitle, QStringLiteral("Doc %1").arg(cmsID));
    return doc;
}

FetchRequest savedDocs() {
    return FetchRequest(QStringLiteral("Doc"));
}

// Commits one more document through a context of another thread.
void saveOnAnotherThread(store::Store& store, qint64 cmsID) {
    std::thread worker([&store, cmsID] {
        auto context = store.newPrivateContext();
        insertSavedDoc(*context, cmsID);
        const std::optional<Error> error = context->save();
        EXPECT_FALSE(error.has_value()) << (error ? error->logText().toStdString() : std::string());
    });
    worker.join();
}

struct LeftOpenRead {
    const char* name;
    const char* sql;
    bool kept;  // through the connection's kept statements, or prepared apart
};

void PrintTo(const LeftOpenRead& read, std::ostream* out) {
    *out << read.name;
}

class StaleSnapshotTest : public ::testing::TestWithParam<LeftOpenRead> {};

}  // namespace

// A read stepped to its first row and left there keeps the connection on the snapshot it started on. Another
// connection commits; the write that begins next must still start, on the file as it is now.
TEST_P(StaleSnapshotTest, AWriteBeginsOnAFreshSnapshotAfterAReadLeftOpen) {
    const LeftOpenRead& read = GetParam();
    StoreFixture fixture;
    auto store = fixture.open();
    ASSERT_TRUE(store);
    insertSavedDoc(store->mainContext(), 1);
    insertSavedDoc(store->mainContext(), 2);
    ASSERT_FALSE(store->mainContext().save().has_value());

    Error openError;
    auto connection = store::Connection::open(fixture.path(), &openError);
    ASSERT_TRUE(connection) << openError.logText().toStdString();
    store::Statement apart;
    store::Statement* statement = nullptr;
    if (read.kept) {
        statement = connection->cached(QString::fromLatin1(read.sql));
    } else {
        apart = connection->prepare(QString::fromLatin1(read.sql));
        statement = &apart;
    }
    ASSERT_TRUE(statement->step());

    saveOnAnotherThread(*store, 3);

    store::Transaction transaction(*connection);
    ASSERT_TRUE(transaction.isOpen()) << connection->lastError(0, QStringLiteral("begin")).logText().toStdString();
    EXPECT_TRUE(connection->execute(QStringLiteral("UPDATE \"Doc\" SET \"title\" = 'changed'")));
    ASSERT_TRUE(transaction.commit());
    store::Statement check =
        connection->prepare(QStringLiteral("SELECT count(*) FROM \"Doc\" WHERE \"title\" = 'changed'"));
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.integer(0), 3);
}

INSTANTIATE_TEST_SUITE_P(Reads, StaleSnapshotTest,
                         ::testing::Values(LeftOpenRead{"KeptCount", "SELECT count(*) FROM \"Doc\"", true},
                                           LeftOpenRead{"PreparedRows", "SELECT \"Z_PK\" FROM \"Doc\"", false}),
                         [](const ::testing::TestParamInfo<LeftOpenRead>& tested) {
                             return std::string(tested.param.name);
                         });

// A count reads one row. The context's later reads must see what others saved since, and its next save must begin.
TEST(ConcurrentSaves, AfterACountTheContextReadsAndSavesWhatOthersCommittedSince) {
    StoreFixture fixture;
    auto store = fixture.open();
    ASSERT_TRUE(store);
    Context& main = store->mainContext();
    insertSavedDoc(main, 1);
    ASSERT_FALSE(main.save().has_value());
    ASSERT_EQ(main.count(savedDocs()), 1);

    saveOnAnotherThread(*store, 2);

    EXPECT_EQ(main.execute(savedDocs()).size(), 2u);
    insertSavedDoc(main, 3);
    const std::optional<Error> error = main.save();
    EXPECT_FALSE(error.has_value()) << (error ? error->logText().toStdString() : std::string());
    EXPECT_EQ(store->newPrivateContext()->count(savedDocs()), 3);
}

// Imports save on pool threads while the main context keeps reading, through a list and counts, and saving as the
// screens do. Every save lands and the list ends up showing every row.
TEST(ConcurrentSaves, WorkersAndTheMainContextAllSaveWhileAListFollows) {
    constexpr int kWorkers = 4;
    constexpr int kRounds = 20;
    constexpr int kPerRound = 5;
    constexpr int kMinMainRounds = 20;
    StoreFixture fixture;
    auto store = fixture.open();
    ASSERT_TRUE(store);
    Context& main = store->mainContext();
    store::FetchedResultsController list(main, savedDocs().sortedBy(QStringLiteral("cmsID")));
    ASSERT_FALSE(list.performFetch().has_value());

    std::mutex failuresMutex;
    QStringList failures;
    auto noteFailure = [&](const QString& who, const std::optional<Error>& error) {
        if (error) {
            std::lock_guard lock(failuresMutex);
            failures << QStringLiteral("%1: %2").arg(who, error->logText());
        }
    };
    std::atomic<int> workersDone{0};
    for (int w = 0; w < kWorkers; ++w) {
        dispatch::globalQueue().async([&, w] {
            for (int round = 0; round < kRounds; ++round) {
                // A context per import, as the sync makes one per list.
                auto context = store->newPrivateContext();
                context->count(savedDocs());
                for (int k = 0; k < kPerRound; ++k) {
                    insertSavedDoc(*context, (w + 1) * 10'000 + round * kPerRound + k);
                }
                noteFailure(QStringLiteral("worker %1 round %2").arg(w).arg(round), context->save());
                // Reads after the save leave the connection as a screen's lookup would.
                context->count(savedDocs());
            }
            ++workersDone;
        });
    }

    // One round per event-loop turn: save what the screen changed, then read, so that the next save begins after
    // the workers have committed in between.
    int mainRounds = 0;
    bool mainStopped = false;
    std::function<void()> mainRound = [&] {
        insertSavedDoc(main, 1'000'000 + mainRounds);
        noteFailure(QStringLiteral("main round %1").arg(mainRounds), main.save());
        main.count(savedDocs());
        ++mainRounds;
        if (workersDone.load() < kWorkers || mainRounds < kMinMainRounds) {
            dispatch::mainQueue().async(mainRound);
        } else {
            mainStopped = true;
        }
    };
    dispatch::mainQueue().async(mainRound);

    // The main rounds stop only after the workers; both use this test's locals.
    ASSERT_TRUE(testsupport::spinUntil([&] { return mainStopped; }, std::chrono::minutes(10)));
    testsupport::drainMainQueue();

    const std::size_t expected = std::size_t(kWorkers * kRounds * kPerRound + mainRounds);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(
        testsupport::spinUntil([&] { return list.fetchedObjects().size() == expected; }, std::chrono::minutes(1)))
        << list.fetchedObjects().size() << " of " << expected;
    EXPECT_EQ(main.count(savedDocs()), int(expected));
}

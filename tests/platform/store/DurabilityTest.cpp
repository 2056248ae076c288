// When the store's saves wait for the disk. Seen through a file system layer under SQLite that counts the syncs
// of the write-ahead log, so the tests need no power cut: a save must not sync (every import would wait for the
// disk once per record), and synchronize() must, since callers rely on it before recording that data exists.
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "tests/platform/store/LogSyncCounter.h"
#include "tests/platform/store/TestModel.h"

#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace storetest;

namespace {

void insertDocs(store::Context& context, qint64 first, int count) {
    for (int i = 0; i < count; ++i) {
        store::ManagedObject* doc = context.insertNewObject(QStringLiteral("Doc"));
        doc->setValue(Doc::kCmsID, QVariant::fromValue(first + i));
        doc->setValue(Doc::kTitle, QStringLiteral("Doc %1").arg(first + i));
    }
}

}  // namespace

TEST(StoreDurability, SavesOfEveryContextLeaveTheSyncToSynchronize) {
    LogSyncCounter counter;
    StoreFixture fixture;
    auto store = fixture.open();
    ASSERT_TRUE(store);

    // The main context's connection and a worker's own connection commit alike.
    insertDocs(store->mainContext(), 1, 3);
    ASSERT_FALSE(store->mainContext().save());
    std::optional<Error> workerError;
    const int before = counter.syncs();
    std::thread worker([&] {
        auto context = store->newPrivateContext();
        for (int round = 0; round < 5; ++round) {
            insertDocs(*context, 100 + round * 10, 2);
            workerError = context->save();
            if (workerError) {
                return;
            }
        }
    });
    worker.join();
    ASSERT_FALSE(workerError) << workerError->logText().toStdString();
    EXPECT_EQ(counter.syncs(), before) << "a worker's save waited for the disk";

    const int beforeSync = counter.syncs();
    ASSERT_FALSE(store->synchronize());
    EXPECT_EQ(counter.syncs(), beforeSync + 1);

    // Also from another thread, after a worker's save.
    std::thread other([&] {
        auto context = store->newPrivateContext();
        insertDocs(*context, 500, 1);
        workerError = context->save();
        if (!workerError) {
            workerError = store->synchronize();
        }
    });
    other.join();
    ASSERT_FALSE(workerError) << workerError->logText().toStdString();
    EXPECT_EQ(counter.syncs(), beforeSync + 2);
}

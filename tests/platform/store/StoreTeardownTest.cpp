// A store that goes away (a relaunch in the same process, the end of the process, a store of its own) while a
// worker still writes through a private context of it. An import on a worker asks the main thread for one step
// before it saves, so the store must let the main queue run while it waits for the worker.
#include "platform/core/Dispatch.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "tests/platform/store/TestModel.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <thread>

using namespace storetest;
using store::FetchRequest;
using store::Predicate;

namespace {

enum class Retire { CleanUp, ReplacedByNothing, OwnStoreReset };

struct TeardownCase {
    const char* name;
    Retire retire;
};

void PrintTo(const TeardownCase& teardown, std::ostream* out) {
    *out << teardown.name;
}

class StoreTeardownTest : public ::testing::TestWithParam<TeardownCase> {};

}  // namespace

TEST_P(StoreTeardownTest, WaitsForAWorkersContextAndKeepsWhatItSaved) {
    const TeardownCase& teardown = GetParam();
    StoreFixture fixture;
    std::unique_ptr<store::Store> own = fixture.open();
    ASSERT_TRUE(own);
    store::Store* store = own.get();
    if (teardown.retire != Retire::OwnStoreReset) {
        store::Store::setDefaultStore(std::move(own));
    }

    std::atomic<bool> opened{false};
    std::atomic<bool> saved{false};
    std::atomic<bool> contextGone{false};
    std::thread worker([&] {
        std::unique_ptr<store::Context> context = store->newPrivateContext();
        auto* doc = static_cast<Doc*>(context->insertNewObject(QStringLiteral("Doc")));
        doc->setValue(Doc::kCmsID, QVariant::fromValue(qint64(7)));
        doc->setValue(Doc::kTitle, QStringLiteral("Imported on a worker"));
        opened = true;
        dispatch::mainQueue().sync([] {});
        saved = !context->save().has_value();
        context.reset();
        contextGone = true;
    });
    ASSERT_TRUE(testsupport::spinUntil([&] { return opened.load(); }));

    switch (teardown.retire) {
        case Retire::CleanUp:
            store::Store::cleanUp();
            break;
        case Retire::ReplacedByNothing:
            store::Store::setDefaultStore(nullptr);
            break;
        case Retire::OwnStoreReset:
            own.reset();
            break;
    }
    // The store is gone only after the worker let go of its context.
    EXPECT_TRUE(contextGone.load());
    ASSERT_TRUE(testsupport::spinUntil([&] { return contextGone.load(); }));
    worker.join();
    EXPECT_TRUE(saved.load());

    std::unique_ptr<store::Store> reopened = fixture.open();
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->mainContext().count(
                  FetchRequest(QStringLiteral("Doc")).where(Predicate::equal(QStringLiteral("cmsID"), qint64(7)))),
              1);
}

INSTANTIATE_TEST_SUITE_P(Retirements, StoreTeardownTest,
                         ::testing::Values(TeardownCase{"CleanUp", Retire::CleanUp},
                                           TeardownCase{"ReplacedByNothing", Retire::ReplacedByNothing},
                                           TeardownCase{"OwnStoreReset", Retire::OwnStoreReset}),
                         [](const ::testing::TestParamInfo<TeardownCase>& tested) {
                             return std::string(tested.param.name);
                         });

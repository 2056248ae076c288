// The main queue across application objects that follow each other in one process, as the tests' worlds and tools
// that make an application per run have them. A binary with its own main: the shared test main keeps one
// application for the whole run.
#include "platform/core/Dispatch.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

int gArgc = 1;
char gName[] = "test_platform_core_apps";
char* gArgv[] = {gName, nullptr};

bool spinUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(std::chrono::seconds(30));
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

}  // namespace

// Each application runs what is posted while it lives; what was still waiting when one went is dropped with it, and
// never runs in the next one.
TEST(MainQueueAcrossApplications, EachApplicationRunsWhatIsPostedToIt) {
    bool leftBehindRan = false;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto app = std::make_unique<QCoreApplication>(gArgc, gArgv);
        bool ran = false;
        dispatch::mainQueue().async([&ran] { ran = true; });
        EXPECT_TRUE(spinUntil([&ran] { return ran; }));
        dispatch::mainQueue().async([&leftBehindRan] { leftBehindRan = true; });
        app.reset();
    }
    EXPECT_FALSE(leftBehindRan);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

/*
 * Checks the shared render scheduler's queue. While the scheduler is held, submissions wait
 * ordered by rank, a view's newer submission replaces its waiting one, and cancel removes it. On
 * release, only two jobs start; each finished or destroyed view then lets the next lowest rank
 * start.
 */
#include "QVPDFKit/QVPDFImageView.h"
#include "QVPDFKit/QVPDFRenderScheduler.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

TEST(RenderSchedulerTest, StartsTheLowestRanksFirstAndOnlyAFewAtATime) {
    QVPDFRenderScheduler& scheduler = QVPDFRenderScheduler::shared();
    // The scheduler is process-wide, so the test requires it to be idle at the start.
    ASSERT_EQ(scheduler.waitingCount(), 0);
    ASSERT_EQ(scheduler.runningCount(), 0);
    std::vector<std::unique_ptr<QVPDFImageView>> views;
    for (int i = 0; i < 5; ++i) {
        views.push_back(std::make_unique<QVPDFImageView>(QRect(0, 0, 10, 10)));
    }
    std::vector<QString> started;
    const auto job = [&started](const char* name) { return [&started, name] { started.push_back(name); }; };

    scheduler.hold();
    scheduler.submit(views[0].get(), 5, job("a far neighbour"));
    scheduler.submit(views[1].get(), 1, job("b next page"));
    scheduler.submit(views[2].get(), 3, job("c"));
    scheduler.submit(views[3].get(), QVPDFRenderScheduler::kThumbnailRank, job("d thumbnail"));
    // A newer request for the same view replaces the one waiting.
    scheduler.submit(views[0].get(), 0, job("a on screen"));
    scheduler.submit(views[4].get(), 2, job("e dropped"));
    scheduler.cancel(views[4].get());
    EXPECT_TRUE(started.empty());
    scheduler.release();
    EXPECT_EQ(started, (std::vector<QString>{QStringLiteral("a on screen"), QStringLiteral("b next page")}));
    // Ranks 0 and 1 have started; c at rank 3 and the thumbnail are still waiting.
    EXPECT_EQ(scheduler.runningCount(), 2);

    // The user paged on: the thumbnail now comes before c.
    scheduler.rerank(views[3].get(), 2);
    // Finishing a's render frees one place, but the next start happens through the main queue,
    // hence the drain.
    Q_EMIT views[0]->renderFinished();
    testsupport::drainMainQueue();
    EXPECT_EQ(started.back(), QStringLiteral("d thumbnail"));
    // A view that goes away while its render runs frees its place.
    views[1].reset();
    testsupport::drainMainQueue();
    EXPECT_EQ(started.back(), QStringLiteral("c"));
    EXPECT_EQ(scheduler.waitingCount(), 0);

    Q_EMIT views[2]->renderFinished();
    Q_EMIT views[3]->renderFinished();
    testsupport::drainMainQueue();
    EXPECT_EQ(scheduler.runningCount(), 0);
    EXPECT_EQ(started.size(), 4U);
}

}  // namespace

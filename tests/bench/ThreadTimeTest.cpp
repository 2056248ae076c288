// How the benchmarks judge a frame or a gap of the GUI thread: the run-queue wait read from a schedstat text, the
// wall time less that wait (and, for a stretch that never slept, less what the host took), what a stretch is made
// of, and picking the median and the worst by the judged time. Every reading here is made up; nothing is timed.
#include "bench/ThreadTime.h"
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using bench::Stretch;
using bench::ThreadClocks;

struct SchedstatCase {
    const char* text;
    std::optional<double> waitMs;
};

class SchedstatText : public testing::TestWithParam<SchedstatCase> {};

TEST_P(SchedstatText, GivesTheSecondFieldInMilliseconds) {
    const std::optional<double> wait = bench::runQueueWaitMsFromSchedstat(GetParam().text);
    ASSERT_EQ(wait.has_value(), GetParam().waitMs.has_value()) << GetParam().text;
    if (wait) {
        EXPECT_DOUBLE_EQ(*wait, *GetParam().waitMs) << GetParam().text;
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, SchedstatText,
                         testing::Values(SchedstatCase{"1252613 488101 2\n", 0.488101},  // as the kernel writes it
                                         SchedstatCase{"0 19700000000 1", 19700.0},      // no line break, a long wait
                                         SchedstatCase{"  5 0 7\n", 0.0},                // never waited
                                         SchedstatCase{"93000000000000 12345678 99999\n",
                                                       12.345678},                        // a long-lived thread
                                         SchedstatCase{"", std::nullopt},                 // empty file
                                         SchedstatCase{"1252613\n", std::nullopt},        // one field only
                                         SchedstatCase{"1252613 -5 2\n", std::nullopt},   // not a count
                                         SchedstatCase{"1252613 48x 2\n", std::nullopt},  // not a number
                                         SchedstatCase{"on-core waiting slices\n", std::nullopt}));

ThreadClocks clocks(double wallMs, double cpuMs, std::optional<double> waitMs,
                    std::optional<long> voluntarySwitches = std::nullopt) {
    ThreadClocks reading;
    reading.wallMs = wallMs;
    reading.cpuMs = cpuMs;
    reading.waitMs = waitMs;
    reading.voluntarySwitches = voluntarySwitches;
    return reading;
}

struct StretchCase {
    const char* what;
    ThreadClocks start;
    ThreadClocks end;
    double wallMs;
    std::optional<double> waitMs;
    double judgedMs;
    const char* detail;
};

class StretchBetween : public testing::TestWithParam<StretchCase> {};

TEST_P(StretchBetween, IsJudgedByItsWallTimeLessItsRunQueueWait) {
    const StretchCase& c = GetParam();
    const Stretch stretch = bench::between(c.start, c.end);
    EXPECT_NEAR(stretch.wallMs, c.wallMs, 1e-9) << c.what;
    ASSERT_EQ(stretch.waitMs.has_value(), c.waitMs.has_value()) << c.what;
    if (c.waitMs) {
        EXPECT_NEAR(*stretch.waitMs, *c.waitMs, 1e-9) << c.what;
    }
    EXPECT_NEAR(stretch.judgedMs(), c.judgedMs, 1e-9) << c.what;
    EXPECT_EQ(bench::stretchDetail(stretch, 1), c.detail) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Readings, StretchBetween,
    testing::Values(
        // The office gap on a machine at load 11: most of the wall time was spent waiting for a core.
        StretchCase{"loaded machine", clocks(1000.0, 50.0, 300.0), clocks(1024.1, 54.4, 319.7), 24.1, 19.7, 4.4,
                    "wall 24.1 ms, run-queue wait 19.7 ms, wall less wait 4.4 ms, CPU 4.4 ms"},
        // A lock or a disk wait is no run-queue wait: the whole wall time counts.
        StretchCase{"blocked, not queued", clocks(0.0, 0.0, 5.0), clocks(30.0, 2.0, 5.0), 30.0, 0.0, 30.0,
                    "wall 30.0 ms, run-queue wait 0.0 ms, wall less wait 30.0 ms, CPU 2.0 ms"},
        StretchCase{"no wait at the start", clocks(0.0, 0.0, std::nullopt), clocks(24.1, 4.4, 19.7), 24.1, std::nullopt,
                    24.1, "wall 24.1 ms, run-queue wait unknown (judged by wall), CPU 4.4 ms"},
        StretchCase{"no wait at the end", clocks(0.0, 0.0, 1.0), clocks(24.1, 4.4, std::nullopt), 24.1, std::nullopt,
                    24.1, "wall 24.1 ms, run-queue wait unknown (judged by wall), CPU 4.4 ms"},
        // A frame that never slept: what it holds beyond its CPU time and its wait for a core, the host took.
        StretchCase{"held up by the host", clocks(0.0, 0.0, 0.0, 12), clocks(17.7, 10.4, 0.0, 12), 17.7, 0.0, 10.4,
                    "wall 17.7 ms, run-queue wait 0.0 ms, wall less wait 17.7 ms, CPU 10.4 ms, no voluntary switch, "
                    "7.3 ms taken by the host"},
        StretchCase{"queued and held up", clocks(0.0, 0.0, 1.0, 0), clocks(20.0, 6.0, 9.0, 0), 20.0, 8.0, 6.0,
                    "wall 20.0 ms, run-queue wait 8.0 ms, wall less wait 12.0 ms, CPU 6.0 ms, no voluntary switch, "
                    "6.0 ms taken by the host"},
        // Nothing worth a word taken: the line says nothing of it.
        StretchCase{"hardly held up", clocks(0.0, 0.0, 0.0, 0), clocks(12.27, 12.26, 0.0, 0), 12.27, 0.0, 12.26,
                    "wall 12.3 ms, run-queue wait 0.0 ms, wall less wait 12.3 ms, CPU 12.3 ms"},
        // A frame that slept may have waited on a lock or the disk: all of its wall time less the wait counts.
        StretchCase{"slept once", clocks(0.0, 0.0, 5.0, 3), clocks(30.0, 2.0, 5.0, 4), 30.0, 0.0, 30.0,
                    "wall 30.0 ms, run-queue wait 0.0 ms, wall less wait 30.0 ms, CPU 2.0 ms, 1 voluntary switch"},
        StretchCase{"slept twice", clocks(0.0, 0.0, 5.0, 3), clocks(30.0, 2.0, 5.0, 5), 30.0, 0.0, 30.0,
                    "wall 30.0 ms, run-queue wait 0.0 ms, wall less wait 30.0 ms, CPU 2.0 ms, 2 voluntary switches"},
        // Without the wait the switches decide nothing: judged by wall.
        StretchCase{"switches without the wait", clocks(0.0, 0.0, std::nullopt, 0), clocks(24.1, 4.4, 19.7, 0), 24.1,
                    std::nullopt, 24.1, "wall 24.1 ms, run-queue wait unknown (judged by wall), CPU 4.4 ms"},
        // Readings taken in another order than the clocks moved cannot make a stretch negative.
        StretchCase{"wait above wall", clocks(0.0, 0.0, 0.0), clocks(2.0, 0.5, 2.5), 2.0, 2.5, 0.0,
                    "wall 2.0 ms, run-queue wait 2.5 ms, wall less wait 0.0 ms, CPU 0.5 ms"}));

Stretch stretch(double wallMs, std::optional<double> waitMs) {
    Stretch made;
    made.wallMs = wallMs;
    made.waitMs = waitMs;
    return made;
}

TEST(StretchAt, PicksByTheJudgedTimeNotTheWallTime) {
    // The longest wall time waited most of it for a core; the frame that worked longest is the worst.
    const std::vector<Stretch> frames = {stretch(24.1, 19.7), stretch(9.0, 0.5), stretch(3.0, 0.0), stretch(5.0, 1.0)};
    EXPECT_DOUBLE_EQ(bench::stretchAt(frames, 1.0).wallMs, 9.0);
    EXPECT_DOUBLE_EQ(bench::stretchAt(frames, 0.0).wallMs, 3.0);
    // The median as the benchmarks' median picks it: the upper middle of an even count.
    EXPECT_DOUBLE_EQ(bench::stretchAt(frames, 0.5).wallMs, 24.1);
    EXPECT_NEAR(bench::stretchAt(frames, 0.5).judgedMs(), 4.4, 1e-9);
    EXPECT_DOUBLE_EQ(bench::stretchAt({}, 0.5).wallMs, 0.0);
}

TEST(StretchAt, JudgesStretchesWithoutAWaitByTheirWallTime) {
    const std::vector<Stretch> frames = {stretch(24.1, std::nullopt), stretch(9.0, 0.5)};
    EXPECT_DOUBLE_EQ(bench::stretchAt(frames, 1.0).wallMs, 24.1);
}

TEST(ThreadSchedstat, IsTheCallingThreadsFileUnderTheProcess) {
    const std::string path = bench::threadSchedstatPath();
    EXPECT_EQ(path.rfind("/proc/self/task/", 0), 0u) << path;
    EXPECT_EQ(path.substr(path.size() - 10), "/schedstat") << path;
    // Where the kernel keeps the file, its text is read as a wait.
    if (std::ifstream(path)) {
        EXPECT_TRUE(bench::threadRunQueueWaitMs().has_value());
    }
    // The thread's voluntary switches come from its resource usage, which Linux keeps per thread.
    EXPECT_TRUE(ThreadClocks::now().voluntarySwitches.has_value());
}

}  // namespace

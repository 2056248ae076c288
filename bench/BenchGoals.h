#pragma once

#include "bench/BenchSupport.h"
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The goals of the benchmarks that Google Benchmark runs: its own table as always, and at the end each goal's figure
// through bench::figure, so that ./dev bench lists them with the others. A run that failed or never ran reports its
// figure as not a number, which holds no goal; one that --benchmark_filter left out reports none.
namespace bench {

using BenchmarkRun = benchmark::BenchmarkReporter::Run;

// One figure with a goal, taken from the run of `benchmark` (its full name as Google Benchmark prints it, such as
// "restClientRequests/1/real_time"). By default the figure is the run's time per iteration in ms; with `over`, that
// time divided by the time of the run named there (a ratio, unit "x"); with `value`, what that answers.
struct BenchmarkGoal {
    std::string benchmark;
    std::string name;
    Goal comparison;
    double goal;
    std::string unit = "ms";
    std::string over = {};
    std::function<double(const BenchmarkRun&)> value = {};
    int decimals = 2;
};

// The time per iteration of a run, in ms.
inline double msPerIteration(const BenchmarkRun& run) {
    return run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
}

class GoalReporter final : public benchmark::ConsoleReporter {
public:
    // Coloured on a terminal only, as Google Benchmark's own reporter is.
    explicit GoalReporter(std::vector<BenchmarkGoal> goals)
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_Color : OO_None), goals_(std::move(goals)) {}

    void ReportRuns(const std::vector<BenchmarkRun>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const BenchmarkRun& run : runs) {
            if (run.run_type == BenchmarkRun::RT_Iteration) {
                runs_.insert_or_assign(run.benchmark_name(), run);
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const BenchmarkGoal& goal : goals_) {
            // A benchmark left out by --benchmark_filter has no figure to report.
            if (!runs_.count(goal.benchmark) || (!goal.over.empty() && !runs_.count(goal.over))) {
                continue;
            }
            figure(goal.name, valueOf(goal), goal.over.empty() ? goal.unit : "x", goal.comparison, goal.goal,
                   goal.decimals);
        }
    }

private:
    double valueOf(const BenchmarkGoal& goal) const {
        constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
        const BenchmarkRun* run = find(goal.benchmark);
        if (!run) {
            return kNone;
        }
        if (!goal.over.empty()) {
            const BenchmarkRun* base = find(goal.over);
            return base ? msPerIteration(*run) / msPerIteration(*base) : kNone;
        }
        return goal.value ? goal.value(*run) : msPerIteration(*run);
    }

    const BenchmarkRun* find(const std::string& name) const {
        const auto found = runs_.find(name);
        return found == runs_.end() || found->second.error_occurred ? nullptr : &found->second;
    }

    std::vector<BenchmarkGoal> goals_;
    std::map<std::string, BenchmarkRun> runs_;
};

// Google Benchmark's main with the goals reported at the end: true when it ran (whether or not the goals hold).
inline bool runBenchmarks(int* argc, char** argv, std::vector<BenchmarkGoal> goals) {
    benchmark::Initialize(argc, argv);
    if (benchmark::ReportUnrecognizedArguments(*argc, argv)) {
        return false;
    }
    GoalReporter reporter(std::move(goals));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return true;
}

}  // namespace bench

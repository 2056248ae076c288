#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The time of the GUI thread as the frame and gap figures judge it. A frame or a gap in wall time also holds the time
// the thread waited on the run queue for a core: on a loaded machine that alone can exceed any frame goal while the
// app did nothing wrong. Linux keeps that wait per thread (the second field of /proc/self/task/<tid>/schedstat, in
// ns), so a stretch is judged by its wall time less that wait: a lock, a disk wait or a paint on another thread still
// counts, a busy machine does not.
//
// In a virtual machine the host can also take the core away while the thread runs (steal): Linux counts that time
// neither as the thread's CPU time nor as its run-queue wait, so it stays in "wall less wait". A thread that waits
// on a lock, the disk or a page read sleeps, and every sleep counts a voluntary context switch; a stretch without
// one cannot have waited on anything, so what it holds beyond its CPU time is the host's, and it is judged by its
// CPU time. A stretch with a switch is judged by wall less wait as before.
namespace bench {

// The run-queue wait in the text of a schedstat file ("<ns on a core> <ns waiting for a core> <time slices>"), in ms;
// nothing for text of another form.
std::optional<double> runQueueWaitMsFromSchedstat(std::string_view text);

// The calling thread's schedstat file: /proc/self/task/<tid>/schedstat.
std::string threadSchedstatPath();

// The calling thread's run-queue wait so far, in ms; nothing where the kernel does not keep it.
std::optional<double> threadRunQueueWaitMs();

// The CPU time the calling thread has used, in ms. Unlike the wall clock it does not count the time the thread
// waited for a core, nor the time it waited for anything else.
double threadCpuMs();
// The CPU time the whole process (every thread) has used, in ms.
double processCpuMs();
// The CPU time (user and system, ms) of running `arguments` (the program's path first) as a child process, its own
// children included (a shell's pipeline), with its output thrown away; not a number when it could not run or failed.
double childCpuMs(const std::vector<std::string>& arguments);

// The calling thread's clocks at one moment.
struct ThreadClocks {
    double wallMs = 0;  // of a steady clock
    double cpuMs = 0;
    std::optional<double> waitMs;  // run-queue wait so far
    std::optional<long> voluntarySwitches;  // the times the thread gave up its core to wait, so far
    static ThreadClocks now();
};

// A stretch of a thread's time: a frame, or a gap between two turns of its event loop.
struct Stretch {
    double wallMs = 0;
    std::optional<double> waitMs;  // the run-queue wait within it; nothing where it could not be read
    double cpuMs = 0;
    std::optional<long> voluntarySwitches;  // within it; nothing where they could not be read
    // The wall time less the run-queue wait (never below 0); the wall time where the wait is unknown. Without a
    // voluntary switch, no more than the CPU time: the rest was taken by the host.
    double judgedMs() const;
    // The time the host took the core away: wall less wait less CPU of a stretch without a voluntary switch; 0 for
    // one with a switch or without a known wait.
    double stolenMs() const;
};

// From `start` to `end` of the same thread; the wait is known when both readings have it.
Stretch between(const ThreadClocks& start, const ThreadClocks& end);

// The stretch below whose judged time `fraction` of `stretches` lie, picked as percentile() picks a value (0.5: the
// median, 1: the worst); an empty stretch for none.
Stretch stretchAt(std::vector<Stretch> stretches, double fraction);

// What a judged figure is made of, for its line and the table: "wall 24.1 ms, run-queue wait 19.7 ms, wall less wait
// 4.4 ms, CPU 4.1 ms", or without the wait "wall 24.1 ms, run-queue wait unknown (judged by wall), CPU 4.1 ms". The
// thread's CPU time tells what else the judged time holds: the time the thread was blocked (a lock, the disk). A
// stretch without a voluntary switch that the host held up ends with ", no voluntary switch, 7.3 ms taken by the
// host"; one with switches says how many.
std::string stretchDetail(const Stretch& stretch, int decimals);

}  // namespace bench

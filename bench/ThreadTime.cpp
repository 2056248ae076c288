/*
 * Reads the calling thread's clocks into a ThreadClocks: steady wall time, thread CPU time,
 * run-queue wait from its schedstat file, and voluntary context switches from getrusage. between
 * subtracts two readings of one thread into a Stretch, and judgedMs removes the wait and, for a
 * stretch without a voluntary switch, the time beyond its CPU. stretchAt sorts stretches by judged
 * time to pick a percentile, and stretchDetail spells one out. childCpuMs runs a program with its
 * output discarded and sums the CPU time of it and the children it waited for.
 */
#include "bench/ThreadTime.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>

// Passed to posix_spawn so the child inherits this process's environment.
extern char** environ;

namespace bench {

namespace {

// The next whole number in `text` from `at`, after spaces; nothing for anything else.
std::optional<unsigned long long> nextNumber(std::string_view text, std::size_t* at) {
    while (*at < text.size() && std::isspace(static_cast<unsigned char>(text[*at]))) {
        ++*at;
    }
    const std::size_t start = *at;
    unsigned long long value = 0;
    while (*at < text.size() && std::isdigit(static_cast<unsigned char>(text[*at]))) {
        value = value * 10 + static_cast<unsigned long long>(text[*at] - '0');
        ++*at;
    }
    // Fails when no digit was read or the digits run into something else: "12a" gives nothing,
    // while "345 678" from 0 gives 345 and leaves `at` at 3.
    if (*at == start || (*at < text.size() && !std::isspace(static_cast<unsigned char>(text[*at])))) {
        return std::nullopt;
    }
    return value;
}

double clockMs(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

std::string formatted(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", std::clamp(decimals, 0, 9), value);
    return text;
}

}  // namespace

std::optional<double> runQueueWaitMsFromSchedstat(std::string_view text) {
    std::size_t at = 0;
    const std::optional<unsigned long long> onCore = nextNumber(text, &at);
    // The wait is the second field, read only after the first parsed: "5000000 2500000 3" gives
    // 2.5 ms.
    const std::optional<unsigned long long> waiting = onCore ? nextNumber(text, &at) : std::nullopt;
    if (!waiting) {
        return std::nullopt;
    }
    return double(*waiting) / 1e6;
}

std::string threadSchedstatPath() {
    // The thread id comes from the gettid system call, so a thread other than the main one reads
    // its own task entry, not the process's.
    return "/proc/self/task/" + std::to_string(long(syscall(SYS_gettid))) + "/schedstat";
}

std::optional<double> threadRunQueueWaitMs() {
    std::ifstream file(threadSchedstatPath());
    if (!file) {
        return std::nullopt;
    }
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return runQueueWaitMsFromSchedstat(text);
}

double threadCpuMs() {
    return clockMs(CLOCK_THREAD_CPUTIME_ID);
}

double processCpuMs() {
    return clockMs(CLOCK_PROCESS_CPUTIME_ID);
}

ThreadClocks ThreadClocks::now() {
    ThreadClocks clocks;
    rusage usage{};
    // On failure the switch count stays empty, and stolenMs then returns 0 for any stretch built
    // from this reading.
    if (getrusage(RUSAGE_THREAD, &usage) == 0) {
        clocks.voluntarySwitches = usage.ru_nvcsw;
    }
    clocks.waitMs = threadRunQueueWaitMs();
    clocks.cpuMs = threadCpuMs();
    clocks.wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
    return clocks;
}

double Stretch::judgedMs() const {
    // Example: wall 24, wait 19 and CPU 3 with 0 switches give stolen 2 and judged 5 - 2 = 3, the
    // CPU time. With a switch, judged is 5.
    return waitMs ? std::max(0.0, wallMs - *waitMs) - stolenMs() : wallMs;
}

double Stretch::stolenMs() const {
    // Steal is assumed only when the switch count is known and exactly zero.
    if (!waitMs || !voluntarySwitches || *voluntarySwitches != 0) {
        return 0;
    }
    return std::max(0.0, wallMs - *waitMs - cpuMs);
}

Stretch between(const ThreadClocks& start, const ThreadClocks& end) {
    Stretch stretch;
    stretch.wallMs = end.wallMs - start.wallMs;
    stretch.cpuMs = end.cpuMs - start.cpuMs;
    // A wait or switch count known at only one end leaves the stretch's value empty, not
    // half-read.
    if (start.waitMs && end.waitMs) {
        stretch.waitMs = *end.waitMs - *start.waitMs;
    }
    if (start.voluntarySwitches && end.voluntarySwitches) {
        stretch.voluntarySwitches = *end.voluntarySwitches - *start.voluntarySwitches;
    }
    return stretch;
}

Stretch stretchAt(std::vector<Stretch> stretches, double fraction) {
    if (stretches.empty()) {
        // With no stretches, the result is a default Stretch: zero wall and CPU, no wait, no
        // switch count.
        return {};
    }
    std::sort(stretches.begin(), stretches.end(),
              [](const Stretch& a, const Stretch& b) { return a.judgedMs() < b.judgedMs(); });
    // Rounds to the nearest rank. With 10 stretches, 0.99 gives 9.41, so index 9 (the worst), and
    // 0.5 gives 5.
    const auto index = static_cast<std::size_t>(std::clamp(fraction, 0.0, 1.0) * double(stretches.size() - 1) + 0.5);
    return stretches[std::min(index, stretches.size() - 1)];
}

std::string stretchDetail(const Stretch& stretch, int decimals) {
    const std::string wait = stretch.waitMs
                                 ? formatted(*stretch.waitMs, decimals) + " ms, wall less wait " +
                                       formatted(std::max(0.0, stretch.wallMs - *stretch.waitMs), decimals) + " ms"
                                 : std::string("unknown (judged by wall)");
    std::string switches;
    if (stretch.voluntarySwitches && *stretch.voluntarySwitches > 0) {
        switches = ", " + std::to_string(*stretch.voluntarySwitches) + " voluntary switch" +
                   (*stretch.voluntarySwitches == 1 ? "" : "es");
    } else if (formatted(stretch.stolenMs(), decimals) != formatted(0.0, decimals)) {
        switches = ", no voluntary switch, " + formatted(stretch.stolenMs(), decimals) + " ms taken by the host";
    }
    return "wall " + formatted(stretch.wallMs, decimals) + " ms, run-queue wait " + wait + ", CPU " +
           formatted(stretch.cpuMs, decimals) + " ms" + switches;
}

double childCpuMs(const std::vector<std::string>& arguments) {
    constexpr double kNotMeasured = std::numeric_limits<double>::quiet_NaN();
    if (arguments.empty()) {
        return kNotMeasured;
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output and error both go to /dev/null.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    // The file actions are applied at the spawn itself, so they can be destroyed right after it.
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return kNotMeasured;
    }
    int status = 0;
    rusage usage{};
    // A child's usage as wait4 answers it holds that of the children it waited for: the whole pipeline.
    while (wait4(pid, &status, 0, &usage) < 0) {
        // A wait interrupted by a signal is retried; any other failure gives NaN.
        if (errno != EINTR) {
            return kNotMeasured;
        }
    }
    // A child killed by a signal or exiting nonzero gives NaN, not its partial CPU time.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return kNotMeasured;
    }
    const auto ms = [](const timeval& time) { return double(time.tv_sec) * 1e3 + double(time.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

}  // namespace bench

#include "tools/qvpdf/PoolSizing.h"

#include <algorithm>
#include <cmath>

namespace qvpdf {

namespace {

// However idle the machine, the processes share its memory bandwidth and the file's pages; beyond this many the
// measured gain stops.
constexpr int kMaxWorkers = 7;

}  // namespace

int workersWorthStarting(const PoolFigures& figures) {
    const bool finite = std::isfinite(figures.startSeconds) && std::isfinite(figures.pageSeconds) &&
                        std::isfinite(figures.idleProcessors);
    if (!finite || figures.pagesLeft <= 0 || figures.pageSeconds <= 0 || figures.startSeconds < 0) {
        return 0;
    }
    const double alone = figures.pagesLeft * figures.pageSeconds;
    const double start = figures.startSeconds;
    // Each worker needs a processor of its own; the fraction of one left over by the load is not one.
    const double idle = std::floor(figures.idleProcessors);
    int workers = 0;
    while (workers < kMaxWorkers && workers + 1 <= idle) {
        const double next = workers + 1;
        const double saved = (alone - start) / (next * (next + 1));
        // A worker that starts for nothing costs its start; one that takes no whole page costs more than it saves.
        if (saved < start || saved <= 0 || (alone - start) / (next + 1) < figures.pageSeconds) {
            break;
        }
        ++workers;
    }
    return workers;
}

int workersToPrepare(int pageCount, int probePages, double idleProcessors) {
    if (!std::isfinite(idleProcessors) || idleProcessors < 1) {
        return 0;
    }
    // The w-th worker takes (L - S) / (w + 1) >= pageSeconds, so pagesLeft > w + 1 at the least.
    const int mostByPages = pageCount - std::max(0, probePages) - 2;
    return std::clamp(std::min(mostByPages, int(std::floor(idleProcessors))), 0, kMaxWorkers);
}

}  // namespace qvpdf

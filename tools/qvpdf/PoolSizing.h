#pragma once

namespace qvpdf {

// What render-all knows when it decides whether more processes would help: it has started, opened the file and
// rendered a few pages on its own.
struct PoolFigures {
    // What one process spent to start and open the file before its first page (CPU seconds): what each worker
    // will spend before it renders anything.
    double startSeconds = 0;
    // Wall seconds per page over the pages rendered so far.
    double pageSeconds = 0;
    // Pages nobody has taken yet.
    int pagesLeft = 0;
    // Processors with nothing to do: the machine's processors less the load, this process included.
    double idleProcessors = 0;
};

// How many worker processes to start now, beside this one, so that the rest of the document is rendered sooner.
//
// Alone, this process needs  L = pagesLeft * pageSeconds.  With w workers, each idle for startSeconds (S) while it
// opens the file, the rest takes  T(w) = S + (L - S) / (w + 1).  The w-th worker is started only when the wall time
// it saves, T(w-1) - T(w) = (L - S) / (w (w + 1)), is at least the CPU time it spends starting, S: the pool never
// spends more CPU than it gains. Never more workers than idle processors, since on a busy machine another process
// only takes turns with this one.
int workersWorthStarting(const PoolFigures& figures);

// How many workers to fork before the first pages are timed, for a document of `pageCount` pages of which this process
// renders `probePages` alone first, on a machine with `idleProcessors` idle: no more than workersWorthStarting could
// ever choose for the pages left, however costly they turn out. Each w-th worker needs more than w + 1 pages left
// (see above), so a document of a few pages forks none: a fork and its leaving cost more there than a worker can gain.
int workersToPrepare(int pageCount, int probePages, double idleProcessors);

}  // namespace qvpdf

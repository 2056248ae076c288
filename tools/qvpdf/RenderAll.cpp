#include "tools/qvpdf/RenderAll.h"

#include "QVPDFKit/PageRenderer.h"
#include "QVPDFKit/QVPDFDocument.h"
#include "tools/qvpdf/PagePng.h"
#include "tools/qvpdf/PoolSizing.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QThread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qvpdf {

namespace {

// Unless told how many processes to use, render-all renders alone at first and decides on workers once it has
// rendered at least this many pages for at least this long: enough to know what a page costs. Short, since the
// workers already wait, forked, and the pages rendered meanwhile are rendered by one process only.
constexpr int kProbePages = 2;
constexpr double kProbeSeconds = 0.02;
// Pages a process takes from the counter at a time: enough to keep the counter quiet, few enough that no process
// is left with a long tail while the others wait.
constexpr int kPagesPerTake = 2;

std::optional<int> positiveCount(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && value > 0 ? std::optional<int>(value) : std::nullopt;
}

// The next pages to render, shared by every process of one render-all through a small file that each maps: a
// process that started late or met heavy pages simply takes fewer, so all finish together.
class PageCounter {
public:
    // Maps `file`, which holds the counter; false when it cannot.
    bool attach(QFile& file) {
        if (file.size() < qint64(sizeof(int)) &&
            (file.write(QByteArray(sizeof(int), 0)) != qint64(sizeof(int)) || !file.flush())) {
            return false;
        }
        uchar* memory = file.map(0, sizeof(int));
        if (!memory) {
            return false;
        }
        m_value = reinterpret_cast<int*>(memory);
        return true;
    }
    // The first of kPagesPerTake page indexes (from 0) nobody has taken yet.
    int take() { return std::atomic_ref<int>(*m_value).fetch_add(kPagesPerTake); }
    // The first page nobody has taken yet (may lie past the last page).
    int next() const { return std::atomic_ref<int>(*m_value).load(); }

private:
    int* m_value = nullptr;
};

// What one process did: pages rendered, and pages that did not render (each reported on its own line).
struct Done {
    int rendered = 0;
    int failed = 0;
};

// Renders pages taken from `counter` until none is left. A page that does not render is reported and left out, and the
// pages after it are rendered all the same; nullopt after a failure that ends the run (a page that cannot be
// written). `renderedPage`, when given, hears of each page done with the number done so far.
std::optional<Done> renderTaken(int width, const QString& out, PageCounter& counter,
                                const std::function<void(int)>& renderedPage = {}) {
    const QVPDFDocument& document = QVPDFDocument::getInstance();
    const PageRenderer& renderer = *PageRenderer::standard();
    const int pageCount = document.getNumberOfPages();
    Done done;
    int& rendered = done.rendered;
    for (int first = counter.take(); first < pageCount; first = counter.take()) {
        for (int number = first + 1; number <= std::min(pageCount, first + kPagesPerTake); ++number) {
            const QVPDFPageRef page = document.getPage(number);
            QSizeF shown = page->effectiveBox().size();
            if (page->rotationAngle() == 90 || page->rotationAngle() == 270) {
                shown.transpose();
            }
            const QSizeF target(width, std::round(width * shown.height() / shown.width()));
            const QImage image = renderer.renderFitted(*page, target, 2);
            if (image.isNull()) {
                std::fprintf(stderr, "qvpdf: page %d did not render\n", number);
                ++done.failed;
                continue;
            }
            if (!out.isEmpty() && !writePagePng(image, QDir(out).filePath(QStringLiteral("%1.png").arg(number)))) {
                std::fprintf(stderr, "qvpdf: cannot write page %d\n", number);
                return std::nullopt;
            }
            ++rendered;
            if (renderedPage) {
                renderedPage(rendered);
            }
        }
    }
    return done;
}

// Processors the rest of the machine leaves idle, by the last minute's load (which counts this process).
double idleProcessors() {
    double load = 0;
    if (getloadavg(&load, 1) != 1) {
        return 0;
    }
    return QThread::idealThreadCount() - load;
}

// What a worker costs before its first page. A worker is a fork of this process made right after the document
// opened: it starts with the libraries loaded and the document parsed, and pays for the copy of the page tables, the
// pages it writes to and reading again the fonts of its first pages (a few milliseconds on the machines this was
// measured on; 10 ms is kept as a margin).
constexpr double kWorkerStartSeconds = 0.01;

// The render processes besides this one, all taking pages from one counter. They are forked as soon as the document
// is open, before this process renders anything: a fork made later shares the engine's grown memory, and every
// worker then paid a copy for each page of it that it wrote to. A forked worker waits until it is told to render or
// to leave. This process runs no thread besides its own when it forks, so each worker is a whole, consistent copy of
// it; a worker reports how many pages it rendered over a pipe and leaves without running this process's exit
// handlers, which belong to this process.
class Workers {
public:
    Workers(int width, const QString& out, PageCounter& counter) : m_width(width), m_out(out), m_counter(counter) {}
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers() { join(); }

    // Forks up to `count` workers that wait for release().
    void prepare(int count) {
        // What this process buffered for its own output must not be written again by every copy.
        std::fflush(nullptr);
        for (int index = 0; index < count; ++index) {
            int go[2];
            int report[2];
            if (pipe2(go, O_CLOEXEC) != 0) {
                std::fprintf(stderr, "qvpdf: cannot start a render process (%s)\n", std::strerror(errno));
                return;
            }
            if (pipe2(report, O_CLOEXEC) != 0) {
                std::fprintf(stderr, "qvpdf: cannot start a render process (%s)\n", std::strerror(errno));
                close(go[0]);
                close(go[1]);
                return;
            }
            const pid_t pid = fork();
            if (pid < 0) {
                std::fprintf(stderr, "qvpdf: cannot start a render process (%s)\n", std::strerror(errno));
                for (const int end : {go[0], go[1], report[0], report[1]}) {
                    close(end);
                }
                return;
            }
            if (pid == 0) {
                close(go[1]);
                close(report[0]);
                // The ends of the workers forked before this one are theirs: holding them would keep a worker that
                // is told to leave from hearing it.
                for (const Worker& earlier : m_workers) {
                    close(earlier.go);
                    close(earlier.report);
                }
                _exit(runForked(go[0], report[1]));
            }
            close(go[0]);
            close(report[1]);
            m_workers.push_back({pid, go[1], report[0], false});
        }
    }
    int prepared() const { return int(m_workers.size()); }

    // Tells `count` waiting workers to render and the others to leave.
    void release(int count) {
        for (Worker& worker : m_workers) {
            if (worker.go < 0) {
                continue;
            }
            if (count > 0) {
                const char go = 'g';
                worker.rendering = write(worker.go, &go, 1) == 1;
                count -= worker.rendering ? 1 : 0;
            }
            close(worker.go);
            worker.go = -1;
        }
    }
    int rendering() const {
        return int(std::count_if(m_workers.begin(), m_workers.end(), [](const Worker& w) { return w.rendering; }));
    }

    // What the workers did, or nullopt when one of them failed. Workers still waiting are told to leave.
    std::optional<Done> join() {
        release(0);
        bool failed = false;
        Done all;
        for (const Worker& worker : m_workers) {
            Done pages{-1, -1};
            ssize_t got = 0;
            do {
                got = read(worker.report, &pages, sizeof pages);
            } while (got < 0 && errno == EINTR);
            close(worker.report);
            int status = 0;
            while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
            }
            if (got != ssize_t(sizeof pages) || pages.rendered < 0 || pages.failed < 0 || !WIFEXITED(status) ||
                WEXITSTATUS(status) != 0) {
                std::fprintf(stderr, "qvpdf: a render process failed\n");
                failed = true;
                continue;
            }
            all.rendered += pages.rendered;
            all.failed += pages.failed;
        }
        m_workers.clear();
        return failed ? std::nullopt : std::optional<Done>(all);
    }

private:
    struct Worker {
        pid_t pid;
        int go;
        int report;
        bool rendering;
    };

    // In the worker: waits for the word, renders if told to, and reports the pages rendered (none when told to leave).
    int runForked(int goEnd, int reportEnd) {
        char word = 0;
        ssize_t got = 0;
        do {
            got = read(goEnd, &word, 1);
        } while (got < 0 && errno == EINTR);
        std::optional<Done> rendered = Done{};
        if (got == 1) {
            rendered = renderTaken(m_width, m_out, m_counter);
        }
        const Done pages = rendered.value_or(Done{-1, -1});
        const bool sent = write(reportEnd, &pages, sizeof pages) == ssize_t(sizeof pages);
        return rendered && sent ? 0 : 1;
    }

    int m_width;
    QString m_out;
    PageCounter& m_counter;
    std::vector<Worker> m_workers;
};

}  // namespace

int renderAll(const QHash<QString, QString>& options, const std::function<bool()>& open) {
    const auto width = positiveCount(options.value(QStringLiteral("--width")));
    const QString out = options.value(QStringLiteral("--out"));
    // Without --jobs the pool is sized by the work, once its first pages are measured.
    const bool sized = !options.contains(QStringLiteral("--jobs"));
    const auto jobs = sized ? std::optional<int>(1) : positiveCount(options.value(QStringLiteral("--jobs")));
    if (!width || !jobs) {
        return 2;
    }
    if (!out.isEmpty() && !QDir().mkpath(out)) {
        std::fprintf(stderr, "qvpdf: cannot create %s\n", qPrintable(out));
        return 1;
    }

    QElapsedTimer timer;
    timer.start();
    // In memory where the system has a memory-backed folder: it is touched once per page.
    const QString shared =
        QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    QTemporaryFile counterFile(QDir(shared).filePath(QStringLiteral("qvpdf-pages.XXXXXX")));
    PageCounter counter;
    if (!counterFile.open() || !counter.attach(counterFile)) {
        std::fprintf(stderr, "qvpdf: cannot make the page counter\n");
        return 1;
    }
    if (!open()) {
        return 1;
    }
    Workers workers(*width, out, counter);
    const int pageCount = QVPDFDocument::getInstance().getNumberOfPages();
    if (sized) {
        // As many as could run beside this one now and could gain on this document; those not worth starting leave
        // once the first pages are timed.
        workers.prepare(workersToPrepare(pageCount, kProbePages, idleProcessors()));
    } else {
        workers.prepare(*jobs - 1);
        workers.release(*jobs - 1);
    }
    QElapsedTimer rendering;
    rendering.start();
    bool decided = !sized;
    const std::optional<Done> own = renderTaken(*width, out, counter, [&](int rendered) {
        const double seconds = rendering.nsecsElapsed() / 1e9;
        if (decided || rendered < kProbePages || seconds < kProbeSeconds) {
            return;
        }
        decided = true;
        workers.release(
            std::min(workers.prepared(), workersWorthStarting({.startSeconds = kWorkerStartSeconds,
                                                               .pageSeconds = seconds / rendered,
                                                               .pagesLeft = std::max(0, pageCount - counter.next()),
                                                               .idleProcessors = idleProcessors()})));
    });
    const int processes = workers.rendering() + 1;
    const std::optional<Done> others = workers.join();
    if (!own || !others) {
        return 1;
    }
    const int rendered = own->rendered + others->rendered;
    const int failed = own->failed + others->failed;
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("pages: %d\nprocesses: %d\nseconds: %.3f\npages per second: %.1f\n", rendered, processes, seconds,
                seconds > 0 ? rendered / seconds : 0.0);
    if (failed > 0) {
        // Each named on its own line already; the run fails, with every page that could be drawn drawn.
        std::printf("pages not rendered: %d\n", failed);
        return 1;
    }
    return 0;
}

}  // namespace qvpdf

#include "tools/qvpdf/RenderAll.h"

#include "QVPDFKit/PageRenderer.h"
#include "QVPDFKit/QVPDFDocument.h"
#include "tools/qvpdf/PagePng.h"
#include "tools/qvpdf/PoolSizing.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>
#include <QThread>

#include <sys/resource.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qvpdf {

namespace {

// Unless told how many processes to use, render-all renders alone at first and decides on workers once it has
// rendered at least this many pages for at least this long: enough to know what a page costs.
constexpr int kProbePages = 3;
constexpr double kProbeSeconds = 0.05;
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

// Renders pages taken from `counter` until none is left; the number rendered, or nullopt after reporting a
// failure. `rendered`, when given, hears of each page done with the number done so far.
std::optional<int> renderTaken(int width, const QString& out, PageCounter& counter,
                               const std::function<void(int)>& renderedPage = {}) {
    const QVPDFDocument& document = QVPDFDocument::getInstance();
    const PageRenderer& renderer = *PageRenderer::standard();
    const int pageCount = document.getNumberOfPages();
    int rendered = 0;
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
                return std::nullopt;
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
    return rendered;
}

std::optional<int> pagesReported(const QByteArray& output) {
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith("pages: ")) {
            bool ok = false;
            const int pages = QString::fromLatin1(line.mid(7)).toInt(&ok);
            return ok && pages >= 0 ? std::optional<int>(pages) : std::nullopt;
        }
    }
    return std::nullopt;
}

// A worker: renders what it takes from the counter in `counterPath` and says how many pages it did.
int runWorker(int width, const QString& out, const QString& counterPath, const std::function<bool()>& open) {
    QFile file(counterPath);
    PageCounter counter;
    if (!file.open(QIODevice::ReadWrite) || !counter.attach(file)) {
        std::fprintf(stderr, "qvpdf: cannot share the page counter %s\n", qPrintable(counterPath));
        return 1;
    }
    if (!open()) {
        return 1;
    }
    const std::optional<int> rendered = renderTaken(width, out, counter);
    if (!rendered) {
        return 1;
    }
    std::printf("pages: %d\n", *rendered);
    return 0;
}

// CPU seconds this process has spent so far, in user space and in the kernel.
double processSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Processors the rest of the machine leaves idle, by the last minute's load (which counts this process).
double idleProcessors() {
    double load = 0;
    if (getloadavg(&load, 1) != 1) {
        return 0;
    }
    return QThread::idealThreadCount() - load;
}

// The render processes besides this one, all sharing `counterPath`.
class Workers {
public:
    Workers(const QString& file, int width, const QString& out, const QString& counterPath)
        : m_file(file), m_width(width), m_out(out), m_counterPath(counterPath) {}

    void start(int count) {
        for (int index = 0; index < count; ++index) {
            auto worker = std::make_unique<QProcess>();
            worker->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            QStringList arguments = {QStringLiteral("render-all"), QFileInfo(m_file).absoluteFilePath(),
                                     QStringLiteral("--width"),    QString::number(m_width),
                                     QStringLiteral("--worker"),   m_counterPath};
            if (!m_out.isEmpty()) {
                arguments << QStringLiteral("--out") << QFileInfo(m_out).absoluteFilePath();
            }
            worker->start(QCoreApplication::applicationFilePath(), arguments);
            m_workers.push_back(std::move(worker));
        }
    }
    int count() const { return int(m_workers.size()); }

    void kill() {
        for (const auto& worker : m_workers) {
            worker->kill();
            worker->waitForFinished(-1);
        }
    }

    // The pages the workers rendered, or nullopt when one of them failed.
    std::optional<int> join() {
        bool failed = false;
        int rendered = 0;
        for (const auto& worker : m_workers) {
            const bool finished = worker->waitForFinished(-1);
            const std::optional<int> pages = pagesReported(worker->readAllStandardOutput());
            if (!finished || worker->exitStatus() != QProcess::NormalExit || worker->exitCode() != 0 || !pages) {
                std::fprintf(stderr, "qvpdf: a render process failed (%s)\n", qPrintable(worker->errorString()));
                failed = true;
                continue;
            }
            rendered += *pages;
        }
        return failed ? std::nullopt : std::optional<int>(rendered);
    }

private:
    QString m_file;
    int m_width;
    QString m_out;
    QString m_counterPath;
    std::vector<std::unique_ptr<QProcess>> m_workers;
};

}  // namespace

int renderAll(const QString& file, const QHash<QString, QString>& options, const std::function<bool()>& open) {
    const auto width = positiveCount(options.value(QStringLiteral("--width")));
    const QString out = options.value(QStringLiteral("--out"));
    // Without --jobs the pool is sized by the work, once its first pages are measured.
    const bool sized = !options.contains(QStringLiteral("--jobs"));
    const auto jobs = sized ? std::optional<int>(1) : positiveCount(options.value(QStringLiteral("--jobs")));
    const QString counterPath = options.value(QStringLiteral("--worker"));
    if (!width || !jobs || (options.contains(QStringLiteral("--worker")) && counterPath.isEmpty())) {
        return 2;
    }
    if (!out.isEmpty() && !QDir().mkpath(out)) {
        std::fprintf(stderr, "qvpdf: cannot create %s\n", qPrintable(out));
        return 1;
    }
    if (!counterPath.isEmpty()) {
        return runWorker(*width, out, counterPath, open);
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
    Workers workers(file, *width, out, counterFile.fileName());
    // Told how many: started before this process opens the file, the part of a worker's work nothing overlaps.
    workers.start(*jobs - 1);
    if (!open()) {
        workers.kill();
        return 1;
    }
    // What a worker will spend before its first page: what this process has spent to get here.
    const double startSeconds = processSeconds();
    const int pageCount = QVPDFDocument::getInstance().getNumberOfPages();
    QElapsedTimer rendering;
    rendering.start();
    bool decided = !sized;
    const std::optional<int> own = renderTaken(*width, out, counter, [&](int rendered) {
        const double seconds = rendering.nsecsElapsed() / 1e9;
        if (decided || rendered < kProbePages || seconds < kProbeSeconds) {
            return;
        }
        decided = true;
        workers.start(workersWorthStarting({.startSeconds = startSeconds,
                                            .pageSeconds = seconds / rendered,
                                            .pagesLeft = std::max(0, pageCount - counter.next()),
                                            .idleProcessors = idleProcessors()}));
    });
    const std::optional<int> others = workers.join();
    if (!own || !others) {
        return 1;
    }
    const int rendered = *own + *others;
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("pages: %d\nprocesses: %d\nseconds: %.3f\npages per second: %.1f\n", rendered, workers.count() + 1,
                seconds, seconds > 0 ? rendered / seconds : 0.0);
    return 0;
}

}  // namespace qvpdf

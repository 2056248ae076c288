#include "tools/qvpdf/RenderAll.h"

#include "QVPDFKit/PageRenderer.h"
#include "QVPDFKit/QVPDFDocument.h"
#include "tools/qvpdf/PagePng.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>
#include <QThread>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace qvpdf {

namespace {

// Beyond a few processes each one's own opening of the file and the machine's memory bandwidth eat the gain.
constexpr int kMaxDefaultJobs = 4;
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

private:
    int* m_value = nullptr;
};

// Renders pages taken from `counter` until none is left; the number rendered, or nullopt after reporting a
// failure.
std::optional<int> renderTaken(int width, const QString& out, PageCounter& counter) {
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

}  // namespace

int defaultRenderJobs() {
    return std::max(1, std::min(kMaxDefaultJobs, QThread::idealThreadCount()));
}

int renderAll(const QString& file, const QHash<QString, QString>& options, const std::function<bool()>& open) {
    const auto width = positiveCount(options.value(QStringLiteral("--width")));
    const QString out = options.value(QStringLiteral("--out"));
    const auto jobs = options.contains(QStringLiteral("--jobs"))
                          ? positiveCount(options.value(QStringLiteral("--jobs")))
                          : std::optional<int>(defaultRenderJobs());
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
    // Started before this process opens the file: opening is the part of a worker's work that nothing overlaps.
    std::vector<std::unique_ptr<QProcess>> workers;
    for (int index = 1; index < *jobs; ++index) {
        auto worker = std::make_unique<QProcess>();
        worker->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments = {QStringLiteral("render-all"), QFileInfo(file).absoluteFilePath(),
                                 QStringLiteral("--width"),    QString::number(*width),
                                 QStringLiteral("--worker"),   counterFile.fileName()};
        if (!out.isEmpty()) {
            arguments << QStringLiteral("--out") << QFileInfo(out).absoluteFilePath();
        }
        worker->start(QCoreApplication::applicationFilePath(), arguments);
        workers.push_back(std::move(worker));
    }
    if (!open()) {
        for (const auto& worker : workers) {
            worker->kill();
            worker->waitForFinished(-1);
        }
        return 1;
    }
    const std::optional<int> own = renderTaken(*width, out, counter);
    bool failed = !own;
    int rendered = own.value_or(0);
    for (const auto& worker : workers) {
        const bool finished = worker->waitForFinished(-1);
        const std::optional<int> pages = pagesReported(worker->readAllStandardOutput());
        if (!finished || worker->exitStatus() != QProcess::NormalExit || worker->exitCode() != 0 || !pages) {
            std::fprintf(stderr, "qvpdf: a render process failed (%s)\n", qPrintable(worker->errorString()));
            failed = true;
            continue;
        }
        rendered += *pages;
    }
    if (failed) {
        return 1;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("pages: %d\nprocesses: %d\nseconds: %.3f\npages per second: %.1f\n", rendered, *jobs, seconds,
                seconds > 0 ? rendered / seconds : 0.0);
    return 0;
}

}  // namespace qvpdf

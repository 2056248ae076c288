#include "tools/qvpdf/RenderAll.h"

#include "QVPDFKit/PageRenderer.h"
#include "QVPDFKit/QVPDFDocument.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace qvpdf {

namespace {

// Beyond a few processes each one's own opening of the file and the machine's memory bandwidth eat the gain.
constexpr int kMaxDefaultJobs = 4;

std::optional<int> positiveNumber(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && value > 0 ? std::optional<int>(value) : std::nullopt;
}

struct Part {
    int index = 0;
    int count = 1;
};

// "K/N" with 0 <= K < N.
std::optional<Part> parsePart(const QString& text) {
    const QStringList fields = text.split(QLatin1Char('/'));
    bool indexOk = false;
    const int index = fields.size() == 2 ? fields[0].toInt(&indexOk) : -1;
    const auto count = fields.size() == 2 ? positiveNumber(fields[1]) : std::nullopt;
    if (!indexOk || !count || index < 0 || index >= *count) {
        return std::nullopt;
    }
    return Part{index, *count};
}

// Renders the pages of `part`; the number rendered, or nullopt after reporting a failure.
std::optional<int> renderPart(int width, const QString& out, const Part& part) {
    const QVPDFDocument& document = QVPDFDocument::getInstance();
    const PageRenderer& renderer = *PageRenderer::standard();
    int rendered = 0;
    for (int number = part.index + 1; number <= document.getNumberOfPages(); number += part.count) {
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
        if (!out.isEmpty() &&
            !PageRenderer::onWhite(image).save(QDir(out).filePath(QStringLiteral("%1.png").arg(number)), "PNG")) {
            std::fprintf(stderr, "qvpdf: cannot write page %d\n", number);
            return std::nullopt;
        }
        ++rendered;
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

}  // namespace

int defaultRenderJobs() {
    return std::max(1, std::min(kMaxDefaultJobs, QThread::idealThreadCount()));
}

int renderAll(const QString& file, const QHash<QString, QString>& options, const std::function<bool()>& open) {
    const auto width = positiveNumber(options.value(QStringLiteral("--width")));
    const QString out = options.value(QStringLiteral("--out"));
    const auto jobs = options.contains(QStringLiteral("--jobs"))
                          ? positiveNumber(options.value(QStringLiteral("--jobs")))
                          : std::optional<int>(defaultRenderJobs());
    const std::optional<Part> part = options.contains(QStringLiteral("--part"))
                                         ? parsePart(options.value(QStringLiteral("--part")))
                                         : std::optional<Part>(Part{});
    if (!width || !jobs || !part) {
        return 2;
    }
    if (!out.isEmpty() && !QDir().mkpath(out)) {
        std::fprintf(stderr, "qvpdf: cannot create %s\n", qPrintable(out));
        return 1;
    }

    // A worker renders its share and says how many pages it did.
    if (options.contains(QStringLiteral("--part"))) {
        if (!open()) {
            return 1;
        }
        const std::optional<int> rendered = renderPart(*width, out, *part);
        if (!rendered) {
            return 1;
        }
        std::printf("pages: %d\n", *rendered);
        return 0;
    }

    QElapsedTimer timer;
    timer.start();
    // Started before this process opens the file: opening is the part of a worker's work that nothing overlaps.
    const int count = *jobs;
    std::vector<std::unique_ptr<QProcess>> workers;
    for (int index = 1; index < count; ++index) {
        auto worker = std::make_unique<QProcess>();
        worker->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments = {QStringLiteral("render-all"), QFileInfo(file).absoluteFilePath(),
                                 QStringLiteral("--width"),    QString::number(*width),
                                 QStringLiteral("--part"),     QStringLiteral("%1/%2").arg(index).arg(count)};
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
    // This process takes the first share while the workers open the file.
    const std::optional<int> own = renderPart(*width, out, Part{0, count});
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
    std::printf("pages: %d\nprocesses: %d\nseconds: %.3f\npages per second: %.1f\n", rendered, count, seconds,
                seconds > 0 ? rendered / seconds : 0.0);
    return 0;
}

}  // namespace qvpdf

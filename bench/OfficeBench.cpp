// Office documents shown through the converter, offscreen: the demo content's presentation (20 slides) and price
// list (1,000 rows), as the content generator writes them.
//   - first open without a converted copy: the conversion (the converter started, the PDF made and handed over) and
//     the PDF opened in the kit's viewer until the first page's bitmap is there;
//   - open with the converted copy: the kit's viewer on that PDF until the first page's bitmap, against the same for
//     a PDF of the demo content of similar size;
//   - the converter's peak memory (the largest resident size among its processes);
//   - the GUI thread's worst gap between two turns of the event loop while a conversion runs in the background.
//
// Options: --runs R (default 3).
#include "QVPDFKit/QVPDFImageView.h"
#include "QVPDFKit/QVPDFPagingScrollView.h"
#include "QVPDFKit/QVPDFRenderScrollView.h"
#include "QVPDFKit/QVPDFViewController.h"
#include "emulator/generator/OfficeFactory.h"
#include "platform/core/Clock.h"
#include "platform/device/DocumentConverter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include "bench/BenchSupport.h"
#include <sys/resource.h>

#include <cstdio>
#include <optional>
#include <vector>

namespace {

using device::DocumentConverter;

struct Document {
    const char* name;
    QString extension;
    QByteArray bytes;
};

// Opens `pdf` in the kit's viewer inside `host` and answers the ms until the first page shows its bitmap (-1: never).
double openUntilFirstPage(QWidget& host, const QString& pdf, const QElapsedTimer& since) {
    auto* viewer = new QVPDFViewController;
    viewer->view()->setParent(&host);
    viewer->view()->setGeometry(host.rect());
    viewer->view()->show();
    if (!viewer->openDocumentWithURL(QUrl::fromLocalFile(pdf))) {
        delete viewer;
        return -1;
    }
    const bool shown = bench::spin(
        [&] {
            for (QVPDFRenderScrollView* view : viewer->renderViews()) {
                if (view->pageNumber() == 1 && !view->imageView()->image().isNull()) {
                    return true;
                }
            }
            return false;
        },
        60000);
    const double ms = shown ? double(since.nsecsElapsed()) / 1e6 : -1;
    delete viewer;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return ms;
}

std::optional<DocumentConverter::Result> convert(DocumentConverter& converter, const QString& source,
                                                 const QString& extension, const QString& target) {
    std::optional<DocumentConverter::Result> result;
    if (!converter.convert(source, extension, target, [&](const auto& done) { result = done; })) {
        return std::nullopt;
    }
    bench::spin([&] { return result.has_value(); }, 300000);
    return result;
}

// A PDF of `pages` pages of text lines, written by Qt: the size of an ordinary PDF to compare the converted one with.
QString writeTextPdf(const QString& path, int pages) {
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        if (page > 0) {
            writer.newPage();
        }
        for (int line = 0; line < 50; ++line) {
            painter.drawText(QPointF(40, 40 + line * 15),
                             QStringLiteral("A-%1  Article of the list  piece  12.50").arg(10000 + page * 50 + line));
        }
    }
    painter.end();
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    int runs = 3;
    if (!bench::parsePositiveOptions(argc, argv, {{"--runs", &runs}})) {
        std::fprintf(stderr, "usage: bench_office [--runs R]\n");
        return 2;
    }
    if (DocumentConverter::findProgram().isEmpty()) {
        std::fprintf(stderr, "bench_office: no converter (soffice) is installed\n");
        return 1;
    }
    QTemporaryDir folder;
    QWidget host;
    host.resize(1024, 768);
    host.show();

    const std::vector<Document> documents{
        {"presentation (20 slides)", QStringLiteral("pptx"),
         officefactory::presentationPptx(officefactory::presentationSlides(20))},
        {"price list (1,000 rows)", QStringLiteral("xlsx"),
         officefactory::priceListXlsx(QStringLiteral("Price list"), officefactory::priceRows(1000))},
    };
    DocumentConverter converter(folder.filePath(QStringLiteral("work")), dispatch::Clock::system());
    // The first start of the converter sets up its profile, which only the first conversion of an installation
    // pays: it is done once before the runs.
    {
        QFile warm(folder.filePath(QStringLiteral("warm.txt")));
        warm.open(QIODevice::WriteOnly);
        warm.write("warm up\n");
        warm.close();
        convert(converter, warm.fileName(), QStringLiteral("txt"), folder.filePath(QStringLiteral("warm.pdf")));
    }

    bool allMet = true;
    for (const Document& document : documents) {
        const QString source = folder.filePath(QStringLiteral("document.") + document.extension);
        QFile file(source);
        file.open(QIODevice::WriteOnly);
        file.write(document.bytes);
        file.close();
        std::vector<double> firstOpen;
        std::vector<double> copyOpen;
        QString pdf;
        for (int run = 0; run < runs; ++run) {
            pdf = folder.filePath(QStringLiteral("converted-%1.pdf").arg(run));
            QElapsedTimer timer;
            timer.start();
            const std::optional<DocumentConverter::Result> result = convert(converter, source, document.extension, pdf);
            if (!result || result->outcome != DocumentConverter::Outcome::Converted) {
                std::fprintf(stderr, "bench_office: the %s was not converted\n", document.name);
                return 1;
            }
            firstOpen.push_back(openUntilFirstPage(host, pdf, timer));
            QElapsedTimer again;
            again.start();
            copyOpen.push_back(openUntilFirstPage(host, pdf, again));
        }
        const std::string name = document.name;
        allMet &= bench::figure(name + ": first open without a converted copy, to the first page",
                                bench::median(firstOpen), "ms", bench::Goal::Below, 5000, 0);
        // The same kit path as any PDF: compared with a Qt-written PDF of the converted one's page count.
        std::vector<double> plainOpen;
        const QString plain = writeTextPdf(folder.filePath(QStringLiteral("plain.pdf")), 20);
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            plainOpen.push_back(openUntilFirstPage(host, plain, timer));
        }
        const double ratio = bench::median(copyOpen) / std::max(1.0, bench::median(plainOpen));
        allMet &= bench::figure(
            name + ": open with the converted copy, to the first page", bench::median(copyOpen), "ms",
            bench::Goal::AtMost, std::max(1.0, bench::median(plainOpen)) * 1.25, 0,
            "a PDF's open: " + bench::fixed(bench::median(plainOpen), 0) + " ms, ratio " + bench::fixed(ratio, 2));
    }

    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    allMet &= bench::figure("converter peak resident memory", double(usage.ru_maxrss) / 1024.0, "MB",
                            bench::Goal::Below, 1024, 0);

    // The GUI thread while a conversion runs: a timer that fires on every turn of the event loop notes the gaps.
    {
        const QString source = folder.filePath(QStringLiteral("document.xlsx"));
        std::optional<DocumentConverter::Result> result;
        converter.convert(source, QStringLiteral("xlsx"), folder.filePath(QStringLiteral("background.pdf")),
                          [&](const auto& done) { result = done; });
        bench::GapWatch gaps(0);
        bench::spin([&] { return result.has_value(); }, 300000);
        gaps.stop();
        // On a loaded machine a wall-clock gap also counts the time the thread waited for a core: the gap is judged
        // without that wait, and its own CPU time in the busiest gap says what the app did.
        allMet &= bench::stretchFigure("GUI thread worst frame gap during a background conversion", gaps.worst(),
                                       bench::Goal::Below, 16, 1);
        allMet &= bench::figure("GUI thread worst frame gap during a background conversion, its CPU time",
                                gaps.worstCpuMs(), "ms", bench::Goal::Below, 16, 1);
    }
    return allMet ? 0 : 1;
}

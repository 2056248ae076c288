// The share copy of a large stored document (500 MB, --mb): made as a link, where the volume allows, it costs the
// same whatever the size; made as a byte copy (links turned off, as on a volume without them) it runs on a worker
// while a timer on the GUI thread ticks every 10 ms. Reports the link's time and the worst gap between two ticks
// of the copy, which is how long the GUI event loop was blocked, and the GUI thread's part of removing a byte copy
// (its blocks are freed by a worker).

#include "app/sharing/DocumentHandOver.h"
#include "platform/core/Container.h"
#include "platform/log/Log.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include "BenchSupport.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

struct Result {
    bool done = false;
    std::optional<Error> error;
    DocumentHandOver::CopyKind kind = DocumentHandOver::CopyKind::Copy;
};

// A file of `megabytes` MB of varying bytes, written in 1 MB pieces.
bool writeDocument(const QString& path, int megabytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    QByteArray piece(1024 * 1024, Qt::Uninitialized);
    for (int mb = 0; mb < megabytes; ++mb) {
        for (int k = 0; k < piece.size(); ++k) {
            piece[k] = char((k * 31 + mb * 7) & 0xFF);
        }
        if (file.write(piece) != piece.size()) {
            return false;
        }
    }
    return file.flush();
}

Result makeCopy(const QString& source, QObject* context) {
    Result result;
    DocumentHandOver::makeShareCopy(
        source, QStringLiteral("Product catalogue 2027"), context,
        [&result](const std::optional<Error>& error, const QString&, DocumentHandOver::CopyKind kind) {
            result.done = true;
            result.error = error;
            result.kind = kind;
        });
    bench::spin([&result] { return result.done; });
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int megabytes = 500;
    if (!bench::parsePositiveOptions(argc, argv, {{"--mb", &megabytes}})) {
        std::fprintf(stderr, "usage: bench_share_copy [--mb N]\n");
        return 2;
    }
    logging::setSinks({});

    QTemporaryDir dir;
    if (core::Container::setUp(dir.filePath(QStringLiteral("container")))) {
        return 1;
    }
    QDir().mkpath(core::Container::documentsPath());
    const QString source = QDir(core::Container::documentsPath()).filePath(QStringLiteral("9001.pdf"));
    if (!writeDocument(source, megabytes)) {
        std::fprintf(stderr, "cannot write the document\n");
        return 1;
    }
    QObject context;
    const std::string size = std::to_string(megabytes) + " MB document";

    // The link: made at once on the GUI thread, judged without the time the thread waited for a core.
    const bench::ThreadClocks linkStart = bench::ThreadClocks::now();
    const Result linked = makeCopy(source, &context);
    const bench::Stretch link = bench::between(linkStart, bench::ThreadClocks::now());
    if (linked.error || linked.kind == DocumentHandOver::CopyKind::Copy) {
        std::fprintf(stderr, "the volume made no link or clone\n");
        return 1;
    }
    const char* how = linked.kind == DocumentHandOver::CopyKind::Link ? "hard link" : "block clone";
    bool ok = bench::stretchFigure("share copy as a link", link, bench::Goal::Below, 5, 3, size + ", " + how);
    DocumentHandOver::removeShareCopies();

    // The byte copy: on a worker, the GUI loop keeps ticking.
    DocumentHandOver::setShareCopyLinksDisabled(true);
    bench::GapWatch gaps(10);
    QElapsedTimer copyTimer;
    copyTimer.start();
    const Result copied = makeCopy(source, &context);
    const double copySeconds = double(copyTimer.nsecsElapsed()) / 1e9;
    gaps.stop();
    if (copied.error || copied.kind != DocumentHandOver::CopyKind::Copy) {
        std::fprintf(stderr, "the byte copy failed\n");
        return 1;
    }
    ok = bench::stretchFigure("GUI loop worst gap during the share byte copy", gaps.worst(), bench::Goal::Below, 100, 1,
                              size + ", copied in " + bench::fixed(copySeconds, 2) + " s; timer ticks every 10 ms") &&
         ok;

    // Its removal: moved aside at once on the GUI thread, its blocks freed by a worker. The median of three byte
    // copies, as a loaded machine may stall any one call.
    std::vector<bench::Stretch> removals;
    for (int round = 0; round < 3; ++round) {
        if (round > 0 && makeCopy(source, &context).error) {
            std::fprintf(stderr, "the byte copy failed\n");
            return 1;
        }
        const bench::ThreadClocks removeStart = bench::ThreadClocks::now();
        DocumentHandOver::removeShareCopies();
        removals.push_back(bench::between(removeStart, bench::ThreadClocks::now()));
        DocumentHandOver::waitForCopies();
    }
    ok = bench::stretchFigure("GUI thread's part of removing the share byte copy", bench::stretchAt(removals, 0.5),
                              bench::Goal::Below, 5, 3, size + ", median of 3") &&
         ok;
    return ok ? 0 : 1;
}

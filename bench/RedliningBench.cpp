// The drawing store's file work, offscreen: saving and loading a drawing file of many freehand strokes and some
// images (median of several runs each), and the drawings badge's question for many documents once their answers
// are indexed.
//
// Options: --strokes N (default 2000), --points P (per stroke, default 200), --images I (default 10),
// --ids K (default 5000), --runs R (default 5).
#include "QVRedlining/QVRedliningLineObject.h"
#include "QVRedlining/QVRedliningObjectManager.h"
#include "platform/ui/ArchiveConversions.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryDir>

#include "bench/BenchSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

const QRectF kPageView(0, 0, 768, 994);

// Stands in for a placed photo: a drawing object that carries PNG bytes, as the image objects do.
class BenchImage : public QVRedliningObject {
public:
    using QVRedliningObject::QVRedliningObject;
    QStringList archiveClassChain() const override {
        return QStringList{QStringLiteral("BenchImage")} + QVRedliningObject::archiveClassChain();
    }
    void encodeWithCoder(archive::Encoder& coder) const override {
        QVRedliningObject::encodeWithCoder(coder);
        coder.encodeData(QStringLiteral("image"), png);
    }
    static std::shared_ptr<archive::Archivable> decode(archive::Decoder& coder) {
        auto image = std::make_shared<BenchImage>();
        image->initWithCoder(coder);
        image->png = coder.decodeData(QStringLiteral("image"));
        return image;
    }
    void setupDrawingState() override {}
    void setupSelectedState() override {}

    QByteArray png;
};

// A photo-like picture: gradients and shapes with some grain, 1024 × 768.
QByteArray photoPng(int seed) {
    QImage image(1024, 768, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1024, 768);
    gradient.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 120, 220));
    gradient.setColorAt(1, QColor::fromHsv((seed * 37 + 120) % 360, 200, 90));
    painter.fillRect(image.rect(), gradient);
    QRandomGenerator random(quint32(seed + 1));
    for (int i = 0; i < 60; ++i) {
        painter.setBrush(QColor::fromRgb(random.generate()));
        painter.drawEllipse(QPointF(random.bounded(1024), random.bounded(768)), random.bounded(120),
                            random.bounded(120));
    }
    painter.end();
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grain = int(random.bounded(9)) - 4;
            const QRgb p = line[x];
            line[x] = qRgb(qBound(0, qRed(p) + grain, 255), qBound(0, qGreen(p) + grain, 255),
                           qBound(0, qBlue(p) + grain, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

std::shared_ptr<QVRedliningLineObject> stroke(int index, int points) {
    auto line = std::make_shared<QVRedliningLineObject>(kPageView);
    line->setSuperLayerFrame(kPageView);
    QPainterPath path;
    const double phase = index * 0.37;
    for (int i = 0; i < points; ++i) {
        const double t = double(i) / points;
        const QPointF point(40 + 680 * t, 497 + 300 * std::sin(phase + 9 * t) * std::cos(phase * 0.5 + 3 * t));
        i == 0 ? path.moveTo(point) : path.lineTo(point);
    }
    line->setPath(path);
    return line;
}

double elapsedMs(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int strokes = 2000;
    int points = 200;
    int images = 10;
    int ids = 5000;
    int runs = 5;
    if (!bench::parsePositiveOptions(argc, argv,
                                     {{"--strokes", &strokes},
                                      {"--points", &points},
                                      {"--images", &images},
                                      {"--ids", &ids},
                                      {"--runs", &runs}})) {
        std::fprintf(stderr, "usage: bench_redlining [--strokes N] [--points P] [--images I] [--ids K] [--runs R]\n");
        return 2;
    }
    QTemporaryDir folder;
    QVRedliningObjectManager::registerObjectClass(QStringLiteral("BenchImage"), &BenchImage::decode);
    QVRedliningObjectManager& store = QVRedliningObjectManager::getInstance();
    store.setRedliningSaveBasePath(folder.path());

    store.setPDFID(QStringLiteral("bench_user"));
    for (int i = 0; i < strokes; ++i) {
        store.addRedliningObject(stroke(i, points), 1 + i % 20);
    }
    for (int i = 0; i < images; ++i) {
        auto image = std::make_shared<BenchImage>(QRectF(100, 100, 512, 384));
        image->setSuperLayerFrame(kPageView);
        image->setPageFrame(kPageView);
        image->png = photoPng(i);
        store.addRedliningObject(image, 1 + i);
    }
    store.undoManager().removeAllActions();

    std::vector<double> saves;
    std::vector<double> loads;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        if (!store.saveRedliningToFile()) {
            std::fprintf(stderr, "saving failed\n");
            return 1;
        }
        saves.push_back(elapsedMs(timer));
    }
    const qint64 fileBytes = QFileInfo(store.redliningSavePath()).size();
    // Where a save's time goes: building the archive's bytes, and writing them atomically.
    std::vector<double> encodes;
    std::vector<double> writes;
    for (int run = 0; run < runs; ++run) {
        archive::Value::Dictionary pages;
        for (const auto& [page, list] : *store.redliningObjects()) {
            archive::Value::Array items;
            for (const auto& object : list) {
                items.append(archive::Value::object(object));
            }
            pages.append({archive::Value::integer(page), archive::Value::array(items)});
        }
        QElapsedTimer timer;
        timer.start();
        const QByteArray bytes = archive::archivedData(archive::Value::dictionary(pages));
        encodes.push_back(elapsedMs(timer));
        timer.restart();
        QSaveFile file(QDir(folder.path()).filePath(QStringLiteral("write-only.plist")));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            return 1;
        }
        writes.push_back(elapsedMs(timer));
    }
    for (int run = 0; run < runs; ++run) {
        store.setPDFID(QStringLiteral("other_user"));
        store.setPDFID(QStringLiteral("bench_user"));
        QElapsedTimer timer;
        timer.start();
        if (!store.loadRedliningFromFile()) {
            std::fprintf(stderr, "loading failed\n");
            return 1;
        }
        loads.push_back(elapsedMs(timer));
    }
    const qsizetype loaded = store.getRedliningObjects()->size();

    // Many documents, a third of them with drawings.
    const QByteArray withDrawings =
        archive::archivedData(archive::Value::dictionary({{archive::Value::integer(1), archive::Value::array({})}}));
    const QByteArray without = archive::archivedData(archive::Value());
    QStringList badgeIds;
    for (int i = 0; i < ids; ++i) {
        badgeIds.append(QStringLiteral("%1_user").arg(i));
        if (i % 3 != 2) {
            QFile file(store.redliningSavePathForPdfId(badgeIds.last()));
            if (!file.open(QIODevice::WriteOnly) || file.write(i % 3 == 0 ? withDrawings : without) < 0) {
                std::fprintf(stderr, "cannot write the badge files\n");
                return 1;
            }
        }
    }
    QElapsedTimer indexing;
    indexing.start();
    int yes = 0;
    for (const QString& id : badgeIds) {
        yes += QVRedliningObjectManager::pdfHasRedlining(id) ? 1 : 0;
    }
    const double firstPass = elapsedMs(indexing);
    std::vector<double> indexed;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        int again = 0;
        for (const QString& id : badgeIds) {
            again += QVRedliningObjectManager::pdfHasRedlining(id) ? 1 : 0;
        }
        indexed.push_back(elapsedMs(timer));
        if (again != yes) {
            std::fprintf(stderr, "the index changed its answers\n");
            return 1;
        }
    }

    std::printf("drawing file: %d strokes of %d points, %d images, %.1f MB, %lld objects loaded\n", strokes, points,
                images, double(fileBytes) / 1e6, static_cast<long long>(loaded));
    auto fastest = [](const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); };
    std::printf("save: median %.1f ms, fastest %.1f ms (goal < 100 ms); encoding %.1f ms, atomic write %.1f ms\n",
                bench::median(saves), fastest(saves), bench::median(encodes), bench::median(writes));
    std::printf("load: median %.1f ms, fastest %.1f ms (goal < 100 ms)\n", bench::median(loads), fastest(loads));
    std::printf(
        "pdfHasRedlining on %d ids: first pass %.1f ms, indexed median %.1f ms (goal < 50 ms), %d with drawings\n", ids,
        firstPass, bench::median(indexed), yes);
    return 0;
}

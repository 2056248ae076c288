// The drawing store's file work, offscreen: saving and loading a drawing file of many freehand strokes and some
// photos (median of several runs each), and the drawings badge's question for many documents once their answers
// are indexed. The file is measured twice: with the image objects as they are, which turn their photo into PNG
// on every save and back on every load, and with stand-ins that carry their PNG bytes, which shows what the store
// and the archive cost on their own.
//
// Loading reads the photos' bytes but leaves their decoding to the first page that shows them. Each figure is the
// median of its runs; the slowest run is reported beside it, and the machine's load average at the start and the
// end, so that a figure from a busy machine reads as one.
//
// Options: --strokes N (default 2000), --points P (per stroke, default 200), --images I (default 10),
// --ids K (default 5000), --runs R (default 9).
#include "QVRedlining/QVRedliningImageObject.h"
#include "QVRedlining/QVRedliningLineObject.h"
#include "QVRedlining/QVRedliningObjectManager.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "bench/BenchSupport.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

const QRectF kPageView(0, 0, 768, 994);

// A photo-like picture: gradients and shapes with some grain, 1024 × 768.
QImage photo(int seed) {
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
    return image;
}

// Carries its photo as PNG bytes, made once: what an image object that keeps its bytes would archive.
class PngCarrier : public QVRedliningObject {
public:
    using QVRedliningObject::QVRedliningObject;
    QStringList archiveClassChain() const override {
        return QStringList{QStringLiteral("PngCarrier")} + QVRedliningObject::archiveClassChain();
    }
    void encodeWithCoder(archive::Encoder& coder) const override {
        QVRedliningObject::encodeWithCoder(coder);
        coder.encodeData(QStringLiteral("image"), png);
    }
    static std::shared_ptr<archive::Archivable> decode(archive::Decoder& coder) {
        auto carrier = std::make_shared<PngCarrier>();
        carrier->initWithCoder(coder);
        carrier->png = coder.decodeData(QStringLiteral("image"));
        return carrier;
    }
    void setupDrawingState() override {}
    void setupSelectedState() override {}

    QByteArray png;
};

QByteArray pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

std::shared_ptr<QVRedliningLineObject> stroke(int index, int points) {
    auto line = std::make_shared<QVRedliningLineObject>(kPageView);
    line->setSuperLayerFrame(kPageView);
    line->setPath(bench::wavyStroke(QRectF(40, 197, 680, 600), index, points));
    return line;
}

double elapsedMs(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

double fastest(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

double slowest(const std::vector<double>& values) {
    return *std::max_element(values.begin(), values.end());
}

// The 1-minute load average, or -1 where the system does not tell it.
double loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    bool ok = false;
    const double value = file.readLine().split(' ').value(0).toDouble(&ok);
    return ok ? value : -1;
}

struct Figures {
    std::vector<double> saves;
    std::vector<double> loads;
    qint64 fileBytes = 0;
    qsizetype loaded = 0;
};

// Saves and loads the store's drawings of `id` `runs` times each.
bool measure(QVRedliningObjectManager& store, const QString& id, int runs, Figures* figures) {
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        if (!store.saveRedliningToFile()) {
            return false;
        }
        figures->saves.push_back(elapsedMs(timer));
    }
    figures->fileBytes = QFileInfo(store.redliningSavePath()).size();
    for (int run = 0; run < runs; ++run) {
        store.setPDFID(QStringLiteral("other_user"));
        store.setPDFID(id);
        QElapsedTimer timer;
        timer.start();
        if (!store.loadRedliningFromFile()) {
            return false;
        }
        figures->loads.push_back(elapsedMs(timer));
    }
    figures->loaded = store.getRedliningObjects()->size();
    return true;
}

void report(const char* what, const Figures& figures) {
    std::printf("%s: %.1f MB, %lld objects loaded\n", what, double(figures.fileBytes) / 1e6,
                static_cast<long long>(figures.loaded));
    bench::figure(std::string("save ") + what + ", median", bench::median(figures.saves), "ms", bench::Goal::Below, 100,
                  1, "fastest " + bench::fixed(fastest(figures.saves), 1) + " ms");
    bench::figure(std::string("load ") + what + ", median", bench::median(figures.loads), "ms", bench::Goal::Below, 100,
                  1, "fastest " + bench::fixed(fastest(figures.loads), 1) + " ms");
    bench::figure(std::string("load ") + what + ", slowest of " + std::to_string(figures.loads.size()) + " runs",
                  slowest(figures.loads), "ms", bench::Goal::Below, 100);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int strokes = 2000;
    int points = 200;
    int images = 10;
    int ids = 5000;
    int runs = 9;
    if (!bench::parsePositiveOptions(argc, argv,
                                     {{"--strokes", &strokes},
                                      {"--points", &points},
                                      {"--images", &images},
                                      {"--ids", &ids},
                                      {"--runs", &runs}})) {
        std::fprintf(stderr,
                     "usage: bench_redlining_store [--strokes N] [--points P] [--images I] [--ids K] [--runs R]\n");
        return 2;
    }
    const double loadAtStart = loadAverage();
    QTemporaryDir folder;
    QVRedliningObjectManager::registerObjectClass(QStringLiteral("PngCarrier"), &PngCarrier::decode);
    QVRedliningObjectManager& store = QVRedliningObjectManager::getInstance();
    store.setRedliningSaveBasePath(folder.path());
    std::vector<QImage> photos;
    for (int i = 0; i < images; ++i) {
        photos.push_back(photo(i));
    }

    auto fill = [&](const QString& id, const std::function<QVRedliningObjectManager::Object(int)>& makeImage) {
        store.setPDFID(id);
        for (int i = 0; i < strokes; ++i) {
            store.addRedliningObject(stroke(i, points), 1 + i % 20);
        }
        for (int i = 0; i < images; ++i) {
            store.addRedliningObject(makeImage(i), 1 + i);
        }
        store.undoManager().removeAllActions();
    };

    Figures asTheyAre;
    fill(QStringLiteral("images_user"), [&](int i) {
        // Placed as the page places a picked photo: a box dragged on the page, then the photo fitted into it.
        auto image = std::make_shared<QVRedliningImageObject>(kPageView);
        image->setSuperLayerFrame(kPageView);
        image->performDrawOperation({100, 100}, QVRedliningObject::kGestureBegan);
        image->performDrawOperation({612, 484}, QVRedliningObject::kGestureChanged);
        image->performDrawOperation({612, 484}, QVRedliningObject::kGestureEnded);
        image->imagePickerDidFinishPickingImage(photos[size_t(i)], 0);
        return image;
    });
    if (!measure(store, QStringLiteral("images_user"), runs, &asTheyAre)) {
        std::fprintf(stderr, "saving or loading failed\n");
        return 1;
    }

    Figures carried;
    fill(QStringLiteral("carriers_user"), [&](int i) {
        auto carrier = std::make_shared<PngCarrier>(QRectF(100, 100, 512, 384));
        carrier->setSuperLayerFrame(kPageView);
        carrier->setPageFrame(kPageView);
        carrier->png = pngOf(photos[size_t(i)]);
        return carrier;
    });
    if (!measure(store, QStringLiteral("carriers_user"), runs, &carried)) {
        std::fprintf(stderr, "saving or loading failed\n");
        return 1;
    }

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

    std::printf("drawing file of %d strokes of %d points and %d photos of 1024 x 768\n", strokes, points, images);
    report("with the image objects", asTheyAre);
    report("with photos carried as PNG bytes", carried);
    bench::figure("pdfHasRedlining on " + std::to_string(ids) + " ids, indexed median", bench::median(indexed), "ms",
                  bench::Goal::Below, 50, 1,
                  "first pass " + bench::fixed(firstPass, 1) + " ms, " + std::to_string(yes) + " with drawings");
    bench::figure("pdfHasRedlining on " + std::to_string(ids) + " ids, indexed slowest of " +
                      std::to_string(indexed.size()) + " runs",
                  slowest(indexed), "ms", bench::Goal::Below, 50);
    std::printf("machine load (1-minute average): %.2f at the start, %.2f at the end\n", loadAtStart, loadAverage());
    return 0;
}

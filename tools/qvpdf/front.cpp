#include "QVPDFKit/QVPDFEngines.h"
#include "QVPDFKit/QVPDFFileMapping.h"

#include <QFileInfo>
#include <QRectF>
#include <QString>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// qvpdf's front. Most of a short command's run is the dynamic loader binding the libraries the program names, and the
// kit names the GUI, pixel and network libraries. `qvpdf info` on a file the object engine reads as it stands is
// therefore answered here, with Qt Core and qpdf only. Every other command, and info on a file this reading cannot
// answer exactly as the kit does (one it cannot open, or a damaged one, whose pages the kit checks with the pixel
// engine), goes to qvpdf-kit beside this program, which runs with the whole kit and the same arguments.
namespace {

QString boxText(const QRectF& box) {
    return QStringLiteral("[%1 %2 %3 %4]")
        .arg(QString::number(box.left()), QString::number(box.top()), QString::number(box.right()),
             QString::number(box.bottom()));
}

// What `qvpdf info FILE` prints, when the object engine alone can say it; nothing otherwise.
std::optional<std::string> quickInfo(const char* file) {
    const QFileInfo info(QString::fromLocal8Bit(file));
    if (!info.isFile()) {
        return std::nullopt;
    }
    std::shared_ptr<const QVPDFFileMapping> mapping;
    bool rebuilt = false;
    // Without recovery: a damaged file goes to the kit, whose reading is then the only one that recovers it. qpdf
    // still reads some damaged files without it, in its own way: whatever it had to warn about goes to the kit too.
    const std::unique_ptr<QPDF> qpdf =
        QVPDFEngines::openMappedQpdf(info.absoluteFilePath(), mapping, nullptr, &rebuilt, QVPDFEngines::Recovery::None);
    if (!qpdf || rebuilt || qpdf->anyWarnings()) {
        return std::nullopt;
    }
    try {
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*qpdf).getAllPages();
        if (pages.empty()) {
            return std::nullopt;
        }
        QString text = QStringLiteral("file: %1\npages: %2\n").arg(info.fileName()).arg(pages.size());
        int number = 1;
        for (QPDFPageObjectHelper& helper : pages) {
            const QVPDFPage page = QVPDFEngines::pageGeometry(helper, number);
            text += QStringLiteral("page %1: media %2 crop %3 effective %4 rotation %5\n")
                        .arg(number)
                        .arg(boxText(page.mediaBox()), boxText(page.cropBox()), boxText(page.effectiveBox()))
                        .arg(page.rotationAngle());
            ++number;
        }
        if (qpdf->anyWarnings()) {
            return std::nullopt;
        }
        return text.toLocal8Bit().toStdString();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Runs qvpdf-kit from this program's folder in this process, with the same arguments; returns only when it cannot.
int handOver(char** argv) {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        std::fprintf(stderr, "qvpdf: cannot find its own folder (%s)\n", std::strerror(errno));
        return 127;
    }
    std::string kit(self, size_t(length));
    kit = kit.substr(0, kit.rfind('/') + 1) + "qvpdf-kit";
    execv(kit.c_str(), argv);
    std::fprintf(stderr, "qvpdf: cannot run %s (%s)\n", kit.c_str(), std::strerror(errno));
    return 127;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "info") == 0) {
        if (const std::optional<std::string> text = quickInfo(argv[2])) {
            std::fputs(text->c_str(), stdout);
            return 0;
        }
    }
    return handOver(argv);
}

#include "QVPDFKit/QVPDFEngines.h"
#include "QVPDFKit/QVPDFFileMapping.h"

#include <QFile>

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

// The object engine's reading of a file: what needs qpdf and nothing of the pixel engine or the GUI, so that programs
// that only list pages and their geometry load neither.
namespace {

// What a page without a usable media box shows: US Letter, as PDF readers commonly assume.
const QRectF kFallbackMediaBox(0, 0, 612, 792);

long long rotateFrom(QPDFObjectHandle rotate) {
    if (rotate.isInteger()) {
        return rotate.getIntValue();
    }
    if (rotate.isNumber()) {
        // A real of the file may be infinite or beyond any integer, which no cast survives; only its quarter turns
        // count, so it is reduced to one turn first (keeping its sign, as truncation toward zero does).
        const double value = rotate.getNumericValue();
        return std::isfinite(value) ? static_cast<long long>(std::fmod(value, 360.0)) : 0;
    }
    return 0;
}

// qpdf lists the pages by walking the page tree recursively, and lists a subtree once for every place it is
// listed in: a tree nested some ten thousand levels deep runs the walk out of stack, and a few dozen levels that
// each list the next one twice make it list more pages than memory holds. The pixel engine stops answering on a
// tree of 1024 levels below the root. No document this app shows comes near either bound.
constexpr int kMaxPageTreeDepth = 1023;
constexpr qsizetype kMaxPageTreeEntries = 1 << 20;

}  // namespace

// Walked with a list of its own, so that the depth costs no stack here; a subtree is counted as often as it is
// listed, which ends a loop at the depth bound.
QString QVPDFEngines::unsafePageTree(QPDF& qpdf) {
    std::vector<std::pair<QPDFObjectHandle, int>> waiting{{qpdf.getRoot().getKey("/Pages"), 0}};
    qsizetype entries = 0;
    while (!waiting.empty()) {
        auto [node, depth] = std::move(waiting.back());
        waiting.pop_back();
        if (depth > kMaxPageTreeDepth) {
            return QStringLiteral("The page tree is nested deeper than %1 levels").arg(kMaxPageTreeDepth);
        }
        QPDFObjectHandle kids = node.isDictionary() ? node.getKey("/Kids") : QPDFObjectHandle::newNull();
        if (!kids.isArray()) {
            continue;
        }
        const int count = kids.getArrayNItems();
        entries += count;
        if (entries > kMaxPageTreeEntries) {
            return QStringLiteral("The page tree lists more than %1 pages").arg(kMaxPageTreeEntries);
        }
        for (int index = 0; index < count; ++index) {
            QPDFObjectHandle kid = kids.getArrayItem(index);
            if (kid.isDictionary() && kid.hasKey("/Kids")) {
                waiting.emplace_back(kid, depth + 1);
            }
        }
    }
    return {};
}

namespace {

// Readers take a file for a PDF when "%PDF-" stands within its first kilobyte, after whatever junk a producer put
// before it. Anything else is refused before qpdf reads it: on a file that is no PDF, qpdf's recovery scans every byte
// for objects, which costs seconds and much memory on a few kilobytes, only to fail.
constexpr std::size_t kHeaderWindow = 1024;

bool hasHeader(const char* bytes, std::size_t size) {
    return QByteArray::fromRawData(bytes, static_cast<qsizetype>(std::min(size, kHeaderWindow))).contains("%PDF-");
}

bool fileHasHeader(const QString& localFilePath) {
    QFile file(localFilePath);
    if (!file.open(QIODevice::ReadOnly)) {
        // qpdf says why it cannot be read.
        return true;
    }
    const QByteArray head = file.read(static_cast<qint64>(kHeaderWindow));
    return hasHeader(head.constData(), static_cast<std::size_t>(head.size()));
}

// What a reading of the file gives to show: pages, none (also when it has no catalogue, or its page tree cannot be
// listed), or a page tree too deep or too large to list (`unsafe` then says why).
enum class PageTree { Lists, Empty, Unsafe };

PageTree readPageTree(QPDF& qpdf, QString* unsafe) {
    try {
        if (QString reason = QVPDFEngines::unsafePageTree(qpdf); !reason.isEmpty()) {
            *unsafe = reason;
            return PageTree::Unsafe;
        }
        // Listed once here; qpdf keeps the list for every later reader of this instance.
        return QPDFPageDocumentHelper(qpdf).getAllPages().empty() ? PageTree::Empty : PageTree::Lists;
    } catch (const std::exception&) {
        return PageTree::Empty;
    }
}

// qpdf looks for "startxref" in this many bytes at the end of a file; a few more are searched here.
constexpr std::size_t kTableOffsetWindow = 2048;

// Makes every "startxref" near the end of `bytes` give offset 0, which qpdf takes for a file without a usable
// cross-reference table: it then rebuilds the table by scanning the file for its objects. False when there was no
// such offset to hide, so that qpdf rebuilt the table on its own already.
bool hideTableOffset(unsigned char* bytes, std::size_t size) {
    static constexpr char kKeyword[] = "startxref";
    constexpr std::size_t kKeywordSize = sizeof kKeyword - 1;
    bool hidden = false;
    for (std::size_t at = size > kTableOffsetWindow ? size - kTableOffsetWindow : 0; at + kKeywordSize < size; ++at) {
        if (std::memcmp(bytes + at, kKeyword, kKeywordSize) != 0) {
            continue;
        }
        std::size_t digit = at + kKeywordSize;
        while (digit < size && (bytes[digit] == ' ' || bytes[digit] == '\r' || bytes[digit] == '\n' ||
                                bytes[digit] == '\t' || bytes[digit] == '\f' || bytes[digit] == '\0')) {
            ++digit;
        }
        for (bool first = true; digit < size && bytes[digit] >= '0' && bytes[digit] <= '9'; ++digit, first = false) {
            bytes[digit] = first ? '0' : ' ';
            hidden = true;
        }
    }
    return hidden;
}

// The file read again with its cross-reference table rebuilt from the objects themselves, which finds objects that
// a damaged table hides (an entry with a wrong offset for the catalogue or the page tree). Reads a copy of the bytes,
// or of the file when there are none. Null when the first reading rebuilt the table already, or this one fails.
std::unique_ptr<QPDF> readRebuiltQpdf(const QString& localFilePath, const char* bytes, std::size_t size) {
    QByteArray fromDisk;
    if (!bytes) {
        QFile file(localFilePath);
        if (!file.open(QIODevice::ReadOnly)) {
            return nullptr;
        }
        fromDisk = file.readAll();
        bytes = fromDisk.constData();
        size = static_cast<std::size_t>(fromDisk.size());
    }
    auto copy = std::make_unique<Buffer>(size);
    std::memcpy(copy->getBuffer(), bytes, size);
    if (!hideTableOffset(copy->getBuffer(), size)) {
        return nullptr;
    }
    auto source =
        std::make_shared<BufferInputSource>(QFile::encodeName(localFilePath).toStdString(), copy.release(), true);
    try {
        auto qpdf = std::make_unique<QPDF>();
        qpdf->setSuppressWarnings(true);
        qpdf->processInputSource(source);
        return qpdf;
    } catch (const std::exception&) {
        // The reading as written stands, with what it found.
        return nullptr;
    }
}

}  // namespace

std::unique_ptr<QPDF> QVPDFEngines::openQpdf(const QString& localFilePath, QString* failure) {
    return readQpdf(localFilePath, nullptr, 0, failure, nullptr);
}

std::unique_ptr<QPDF> QVPDFEngines::openMappedQpdf(const QString& localFilePath,
                                                   std::shared_ptr<const QVPDFFileMapping>& mapping, QString* failure,
                                                   bool* rebuilt) {
    mapping.reset();
    std::shared_ptr<const QVPDFFileMapping> file = QVPDFFileMapping::forFile(localFilePath);
    if (!file) {
        return readQpdf(localFilePath, nullptr, 0, failure, rebuilt);
    }
    std::unique_ptr<QPDF> qpdf = readQpdf(localFilePath, file->data(), file->size(), failure, rebuilt);
    if (qpdf) {
        mapping = std::move(file);
    }
    return qpdf;
}

std::unique_ptr<QPDF> QVPDFEngines::readQpdf(const QString& localFilePath, const char* bytes, std::size_t size,
                                             QString* failure, bool* rebuilt) {
    if (rebuilt) {
        *rebuilt = false;
    }
    if (bytes ? !hasHeader(bytes, size) : !fileHasHeader(localFilePath)) {
        if (failure) {
            *failure = QStringLiteral("Not a PDF file: no \"%PDF-\" in its first %1 bytes").arg(kHeaderWindow);
        }
        return nullptr;
    }
    try {
        auto qpdf = std::make_unique<QPDF>();
        qpdf->setSuppressWarnings(true);
        if (bytes) {
            // Described by the file's name, so that messages read as for the file read from disk.
            qpdf->processMemoryFile(QFile::encodeName(localFilePath).constData(), bytes, size);
        } else {
            qpdf->processFile(QFile::encodeName(localFilePath).constData());
        }
        QString unsafe;
        const PageTree tree = readPageTree(*qpdf, &unsafe);
        if (tree == PageTree::Unsafe) {
            if (failure) {
                *failure = unsafe;
            }
            return nullptr;
        }
        if (tree == PageTree::Empty) {
            // A broken table entry can hide the catalogue or the page tree from a reading that trusts the table,
            // while a reader that rebuilds it finds every page. Healthy files never come here: they list pages.
            QString rebuiltUnsafe;
            std::unique_ptr<QPDF> second = readRebuiltQpdf(localFilePath, bytes, size);
            if (second && readPageTree(*second, &rebuiltUnsafe) == PageTree::Lists) {
                if (rebuilt) {
                    *rebuilt = true;
                }
                return second;
            }
            // Nothing better than the file as written; without a catalogue there is nothing at all.
            qpdf->getRoot();
        }
        return qpdf;
    } catch (const std::exception& exception) {
        if (failure) {
            *failure = QString::fromLocal8Bit(exception.what());
        }
        return nullptr;
    }
}

std::optional<QRectF> QVPDFEngines::boxFromArray(QPDFObjectHandle box) {
    if (!box.isArray() || box.getArrayNItems() != 4) {
        return std::nullopt;
    }
    double values[4];
    for (int index = 0; index < 4; ++index) {
        QPDFObjectHandle item = box.getArrayItem(index);
        if (!item.isNumber()) {
            return std::nullopt;
        }
        values[index] = item.getNumericValue();
    }
    const QRectF rect = QVPDFPage::normalizedBox(values[0], values[1], values[2], values[3]);
    // A real of the file may be infinite (its corners then give no size at all), and a box that covers nothing
    // cannot hold a page: every fit and scale divides by the box's sides.
    if (!std::isfinite(rect.x()) || !std::isfinite(rect.y()) || !std::isfinite(rect.width()) ||
        !std::isfinite(rect.height()) || rect.width() <= 0 || rect.height() <= 0) {
        return std::nullopt;
    }
    return rect;
}

QVPDFPage QVPDFEngines::pageGeometry(QPDFPageObjectHelper& page, int pageNumber) {
    const QRectF mediaBox = boxFromArray(page.getAttribute("/MediaBox", false)).value_or(kFallbackMediaBox);
    const QRectF cropBox = boxFromArray(page.getAttribute("/CropBox", false)).value_or(mediaBox);
    return {pageNumber, mediaBox, cropBox,
            QVPDFPage::normalizedRotation(rotateFrom(page.getAttribute("/Rotate", false)))};
}

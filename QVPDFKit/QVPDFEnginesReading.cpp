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
#include <array>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>
#include <unordered_set>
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

namespace {

// The attributes a page takes from the nodes above it when it does not give them itself.
constexpr const char* kInheritedKeys[] = {"/MediaBox", "/CropBox", "/Rotate", "/Resources"};

struct ObjGenHash {
    std::size_t operator()(const QPDFObjGen& id) const noexcept {
        return std::hash<long long>()((static_cast<long long>(id.getObj()) << 16) ^ id.getGen());
    }
};

// One node on the way from the root to the page tree's current entry.
struct TreeNode {
    QPDFObjectHandle node;
    QPDFObjectHandle kids;
    int count = 0;
    int next = 0;
    // What a page below takes from this node or the nearest node above it that gives each inherited attribute.
    std::array<QPDFObjectHandle, std::size(kInheritedKeys)> inherited;
};

// The pages of a page tree in reading order, as other readers find them, and whether qpdf's own listing would find
// others: qpdf refuses a tree in which a node is reached twice, and lists every page a tree holds where readers
// show as many as the root's /Count says.
struct TreeWalk {
    QString unsafe;
    std::vector<std::pair<QPDFObjectHandle, std::array<QPDFObjectHandle, std::size(kInheritedKeys)>>> pages;
    qsizetype pageCount = 0;
    bool nodeReachedTwice = false;
    // A /Kids entry that is no dictionary (a number, a string, a reference to no object): readers skip it, qpdf lists
    // it as a page.
    bool kidSkipped = false;
};

// Walked with a list of its own, so that the depth costs no stack here. A node that lists one of the nodes above it
// (itself included) closes a loop, which readers skip; any other node is walked as often as it is listed (a node
// listed twice shows its pages twice), so a tree whose levels each list the next one twice ends at the entry bound.
// Pages are kept only when `pages` is asked for.
TreeWalk walkPageTree(QPDF& qpdf, bool pages) {
    TreeWalk walk;
    QPDFObjectHandle root = qpdf.getRoot().getKey("/Pages");
    if (!root.isDictionary()) {
        return walk;
    }
    std::vector<TreeNode> path;
    std::unordered_set<QPDFObjGen, ObjGenHash> onPath;
    std::unordered_set<QPDFObjGen, ObjGenHash> reached;
    qsizetype entries = 0;
    const auto enter = [&](QPDFObjectHandle node) -> bool {
        if (static_cast<int>(path.size()) > kMaxPageTreeDepth) {
            walk.unsafe = QStringLiteral("The page tree is nested deeper than %1 levels").arg(kMaxPageTreeDepth);
            return false;
        }
        TreeNode entry;
        entry.node = node;
        entry.kids = node.getKey("/Kids");
        entry.count = entry.kids.isArray() ? entry.kids.getArrayNItems() : 0;
        entries += entry.count;
        if (entries > kMaxPageTreeEntries) {
            walk.unsafe = QStringLiteral("The page tree lists more than %1 pages").arg(kMaxPageTreeEntries);
            return false;
        }
        if (pages) {
            for (std::size_t key = 0; key < std::size(kInheritedKeys); ++key) {
                entry.inherited[key] = node.hasKey(kInheritedKeys[key])
                                           ? node.getKey(kInheritedKeys[key])
                                           : (path.empty() ? QPDFObjectHandle() : path.back().inherited[key]);
            }
        }
        if (node.isIndirect()) {
            onPath.insert(node.getObjGen());
            walk.nodeReachedTwice = !reached.insert(node.getObjGen()).second || walk.nodeReachedTwice;
        }
        path.push_back(std::move(entry));
        return true;
    };
    if (!enter(root)) {
        return walk;
    }
    while (!path.empty()) {
        TreeNode& top = path.back();
        if (top.next >= top.count) {
            onPath.erase(top.node.getObjGen());
            path.pop_back();
            continue;
        }
        QPDFObjectHandle kid = top.kids.getArrayItem(top.next++);
        if (!kid.isDictionary()) {
            walk.kidSkipped = true;
            continue;
        }
        if (!kid.hasKey("/Kids")) {
            ++walk.pageCount;
            if (pages) {
                walk.pages.emplace_back(kid, top.inherited);
            }
            continue;
        }
        if (kid.isIndirect() && onPath.count(kid.getObjGen()) != 0) {
            // A loop back to a node above: readers skip it, qpdf refuses the tree.
            walk.nodeReachedTwice = true;
            continue;
        }
        if (!enter(kid)) {
            return walk;
        }
    }
    return walk;
}

// Makes qpdf's listing of the page tree give the pages other readers show, where the two differ: the pages found by
// walkPageTree, up to the root's /Count when that is smaller (readers take the count and leave the pages listed after
// it), each given what it inherits and hung from the root directly. A tree both read alike stays as it is.
// How many of the pages found the root's /Count lets readers show.
qsizetype pagesShown(QPDF& qpdf, qsizetype found) {
    QPDFObjectHandle count = qpdf.getRoot().getKey("/Pages").getKey("/Count");
    return count.isInteger() && count.getIntValue() > 0 && count.getIntValue() < found
               ? static_cast<qsizetype>(count.getIntValue())
               : found;
}

bool needsMend(QPDF& qpdf, const TreeWalk& walk) {
    return walk.nodeReachedTwice || walk.kidSkipped || pagesShown(qpdf, walk.pageCount) != walk.pageCount;
}

void mendPageTree(QPDF& qpdf, TreeWalk& walk) {
    QPDFObjectHandle root = qpdf.getRoot().getKey("/Pages");
    const auto shown = static_cast<std::size_t>(pagesShown(qpdf, walk.pageCount));
    std::vector<QPDFObjectHandle> kids;
    kids.reserve(shown);
    for (std::size_t index = 0; index < shown; ++index) {
        auto& [page, inherited] = walk.pages[index];
        for (std::size_t key = 0; key < std::size(kInheritedKeys); ++key) {
            if (!page.hasKey(kInheritedKeys[key]) && inherited[key].isInitialized() && !inherited[key].isNull()) {
                page.replaceKey(kInheritedKeys[key], inherited[key]);
            }
        }
        page.replaceKey("/Parent", root);
        kids.push_back(page);
    }
    root.replaceKey("/Kids", QPDFObjectHandle::newArray(kids));
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(shown)));
}

}  // namespace

QString QVPDFEngines::unsafePageTree(QPDF& qpdf) {
    return walkPageTree(qpdf, false).unsafe;
}

namespace {

// Readers take a file for a PDF when "%PDF-" stands within its first kilobyte, after whatever junk a producer put
// before it. Anything else is refused before qpdf reads it: on a file that is no PDF, qpdf's recovery scans every byte
// for objects, which costs seconds and much memory on a few kilobytes, only to fail.
constexpr std::size_t kHeaderWindow = 1024;

bool hasHeader(const char* bytes, std::size_t size) {
    return QByteArray::fromRawData(bytes, static_cast<qsizetype>(std::min(size, kHeaderWindow))).contains("%PDF-");
}

bool isPdfSpace(unsigned char byte) {
    return byte == ' ' || byte == '\n' || byte == '\r' || byte == '\t' || byte == '\f' || byte == '\0';
}

bool isDigit(unsigned char byte) {
    return byte >= '0' && byte <= '9';
}

// Whether `bytes` hold the start of an object anywhere ("12 0 obj"). A file without one has no catalogue, no page, no
// table worth rebuilding: qpdf's recovery of such a file looks at every line and, on a file of nothing but comment
// lines (a header repeated thousands of times), takes time that grows with the square of their number, minutes
// for a few hundred kilobytes, only to fail. One pass over the bytes answers the same.
bool holdsObject(const char* bytes, std::size_t size) {
    static constexpr char kKeyword[] = "obj";
    const std::string_view text(bytes, size);
    for (std::size_t at = text.find(kKeyword); at != std::string_view::npos; at = text.find(kKeyword, at + 1)) {
        std::size_t before = at;
        while (before > 0 && isPdfSpace(static_cast<unsigned char>(text[before - 1]))) {
            --before;
        }
        const std::size_t generationEnd = before;
        while (before > 0 && isDigit(static_cast<unsigned char>(text[before - 1]))) {
            --before;
        }
        if (before == generationEnd || before == 0 || !isPdfSpace(static_cast<unsigned char>(text[before - 1]))) {
            continue;
        }
        while (before > 0 && isPdfSpace(static_cast<unsigned char>(text[before - 1]))) {
            --before;
        }
        if (before > 0 && isDigit(static_cast<unsigned char>(text[before - 1]))) {
            return true;
        }
    }
    return false;
}

// Why the bytes cannot be a PDF worth handing to qpdf, or nothing.
QString refusal(const char* bytes, std::size_t size) {
    if (!hasHeader(bytes, size)) {
        return QStringLiteral("Not a PDF file: no \"%PDF-\" in its first %1 bytes").arg(kHeaderWindow);
    }
    if (!holdsObject(bytes, size)) {
        return QStringLiteral("Not a PDF file: it holds no object");
    }
    return {};
}

QString fileRefusal(const QString& localFilePath) {
    QFile file(localFilePath);
    if (!file.open(QIODevice::ReadOnly)) {
        // qpdf says why it cannot be read.
        return {};
    }
    const qint64 size = file.size();
    if (size <= 0) {
        const QByteArray all = file.readAll();
        return refusal(all.constData(), static_cast<std::size_t>(all.size()));
    }
    if (const uchar* mapped = file.map(0, size)) {
        const QString why = refusal(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(size));
        file.unmap(const_cast<uchar*>(mapped));
        return why;
    }
    const QByteArray all = file.readAll();
    return refusal(all.constData(), static_cast<std::size_t>(all.size()));
}

// What a reading of the file gives to show: pages, none (also when it has no catalogue, or its page tree cannot be
// listed), or a page tree too deep or too large to list (`unsafe` then says why).
enum class PageTree { Lists, Empty, Unsafe };

PageTree readPageTree(QPDF& qpdf, QString* unsafe) {
    try {
        TreeWalk walk = walkPageTree(qpdf, false);
        if (!walk.unsafe.isEmpty()) {
            *unsafe = walk.unsafe;
            return PageTree::Unsafe;
        }
        if (needsMend(qpdf, walk)) {
            // Walked again, keeping the pages this time: most trees need no mending, and a hostile one is refused
            // sooner without.
            walk = walkPageTree(qpdf, true);
            mendPageTree(qpdf, walk);
        }
        // Listed once here; qpdf keeps the list for every later reader of this instance. It lists exactly the pages
        // found, up to the root's /Count: whatever else qpdf would list (a tree read otherwise than walked) is not
        // shown, on any path that reads the file.
        const std::size_t listed = QPDFPageDocumentHelper(qpdf).getAllPages().size();
        const auto shown = static_cast<std::size_t>(pagesShown(qpdf, walk.pageCount));
        if (listed != shown) {
            walk = walkPageTree(qpdf, true);
            if (!walk.unsafe.isEmpty() || static_cast<std::size_t>(pagesShown(qpdf, walk.pageCount)) != shown) {
                return PageTree::Empty;
            }
            mendPageTree(qpdf, walk);
            qpdf.updateAllPagesCache();
            if (qpdf.getAllPages().size() != shown) {
                return PageTree::Empty;
            }
        }
        return shown == 0 ? PageTree::Empty : PageTree::Lists;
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

// Whether the last thing in `bytes` is an object's "endobj": qpdf, rebuilding a table, loses the object that a file
// ends with when nothing follows it, as in a file cut off where its table and trailer began.
bool endsWithObject(const char* bytes, std::size_t size) {
    static constexpr char kKeyword[] = "endobj";
    constexpr std::size_t kKeywordSize = sizeof kKeyword - 1;
    while (size > 0 && std::isspace(static_cast<unsigned char>(bytes[size - 1]))) {
        --size;
    }
    return size >= kKeywordSize && std::memcmp(bytes + size - kKeywordSize, kKeyword, kKeywordSize) == 0;
}

// What the copy of a file that ends with an object gets after its bytes, so that qpdf reads that object too.
constexpr char kEndMarker[] = "\n%%EOF\n";

// The file read again with its cross-reference table rebuilt from the objects themselves, which finds objects that
// a damaged table hides (an entry with a wrong offset for the catalogue or the page tree), and the object that a cut
// file ends with. Reads a copy of the bytes, or of the file when there are none. Null when the first reading rebuilt
// the table already and found every object, or this one fails.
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
    const bool endsCut = endsWithObject(bytes, size);
    const std::size_t markerSize = endsCut ? sizeof kEndMarker - 1 : 0;
    auto copy = std::make_unique<Buffer>(size + markerSize);
    std::memcpy(copy->getBuffer(), bytes, size);
    std::memcpy(copy->getBuffer() + size, kEndMarker, markerSize);
    if (!hideTableOffset(copy->getBuffer(), size) && !endsCut) {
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

QString QVPDFEngines::refusedUnread(const QString& localFilePath) {
    return fileRefusal(localFilePath);
}

std::unique_ptr<QPDF> QVPDFEngines::openMappedQpdf(const QString& localFilePath,
                                                   std::shared_ptr<const QVPDFFileMapping>& mapping, QString* failure,
                                                   bool* rebuilt, Recovery recovery) {
    mapping.reset();
    std::shared_ptr<const QVPDFFileMapping> file = QVPDFFileMapping::forFile(localFilePath);
    if (!file) {
        return readQpdf(localFilePath, nullptr, 0, failure, rebuilt, recovery);
    }
    std::unique_ptr<QPDF> qpdf = readQpdf(localFilePath, file->data(), file->size(), failure, rebuilt, recovery);
    if (qpdf) {
        mapping = std::move(file);
    }
    return qpdf;
}

std::unique_ptr<QPDF> QVPDFEngines::readQpdf(const QString& localFilePath, const char* bytes, std::size_t size,
                                             QString* failure, bool* rebuilt, Recovery recovery) {
    if (rebuilt) {
        *rebuilt = false;
    }
    if (const QString refused = bytes ? refusal(bytes, size) : fileRefusal(localFilePath); !refused.isEmpty()) {
        if (failure) {
            *failure = refused;
        }
        return nullptr;
    }
    try {
        auto qpdf = std::make_unique<QPDF>();
        qpdf->setSuppressWarnings(true);
        qpdf->setAttemptRecovery(recovery == Recovery::Allowed);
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
        if (tree == PageTree::Empty && recovery == Recovery::Allowed) {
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

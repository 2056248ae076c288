/*
 * Copies a document's pages, with what they reach and some catalogue entries, into a separate qpdf
 * instance, and writes that instance into memory. copyPages first walks what will be copied with
 * copyWithinBounds and refuses before copying anything when the walk passes its item or
 * stream-byte bound. It then copies each page with qpdf's foreign-object copy and hangs all pages
 * from the copy's existing /Pages node as one flat Kids array, moving inherited attributes onto
 * each page. Direct values, which qpdf's copy does not take, go through copiedInto. written
 * serialises the result afterwards.
 */
#include "QVPDFKit/QVPDFPageCopy.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qvpdf::pagecopy {

namespace {

// Far beyond the pages of any document this app shows; few enough that a hostile file cannot make a copy take
// minutes and gigabytes.
constexpr qsizetype kMaxCopiedItems = 100'000;
// The stream bound grows with the file: a 10 MB file may reach 10 MB + 64 MB = 74 MB of declared
// stream lengths before it is refused.
constexpr qint64 kMaxCopiedStreamBytesOverFile = 64 * 1024 * 1024;

// Attributes a page can take from the page-tree nodes above it; the copy's single flat node
// carries none of them.
constexpr const char* kInheritedPageKeys[] = {"/MediaBox", "/CropBox", "/Rotate", "/Resources"};

struct ObjGenLess {
    bool operator()(const QPDFObjGen& a, const QPDFObjGen& b) const { return a < b; }
};

// Whether what `roots` reach, leaving out page-tree nodes (qpdf's copy leaves them out too), stays within the bounds;
// `reason` says which it passes otherwise. Walked with a list of its own, each indirect object once.
bool copyWithinBounds(const std::vector<QPDFObjectHandle>& roots, qint64 fileSize, QString* reason) {
    // An explicit stack instead of recursion, so a deeply nested file cannot exhaust the call
    // stack.
    std::vector<QPDFObjectHandle> waiting(roots.begin(), roots.end());
    std::set<QPDFObjGen, ObjGenLess> seen;
    qsizetype items = 0;
    qint64 streamBytes = 0;
    const qint64 maxStreamBytes = fileSize + kMaxCopiedStreamBytesOverFile;
    while (!waiting.empty()) {
        QPDFObjectHandle object = std::move(waiting.back());
        waiting.pop_back();
        // Every popped handle counts, including each repeated reference to an indirect object
        // already walked, before it is skipped below.
        if (++items > kMaxCopiedItems) {
            *reason = QStringLiteral("its pages reach more than %1 objects").arg(kMaxCopiedItems);
            return false;
        }
        // Indirect objects are walked once by their object and generation; direct objects have no
        // identity and are walked every time they are met.
        if (object.isIndirect() && !seen.insert(object.getObjGen()).second) {
            continue;
        }
        QPDFObjectHandle dictionary = object;
        if (object.isStream()) {
            dictionary = object.getDict();
            QPDFObjectHandle length = dictionary.getKey("/Length");
            if (length.isInteger() && length.getIntValue() > 0) {
                // Each length adds at most maxStreamBytes + 1, and the sum is checked after each
                // addition, so a hostile /Length near the integer limit cannot overflow
                // streamBytes.
                streamBytes += std::min<long long>(length.getIntValue(), maxStreamBytes + 1);
            }
            if (streamBytes > maxStreamBytes) {
                *reason = QStringLiteral("its pages hold more than %1 bytes of streams").arg(maxStreamBytes);
                return false;
            }
        }
        if (dictionary.isDictionary()) {
            // An indirect page-tree node is counted but not entered, so a page's /Parent does not
            // pull the whole tree and every other page into the count.
            if (object.isIndirect() && dictionary.isPagesObject()) {
                continue;
            }
            for (const std::string& key : dictionary.getKeys()) {
                waiting.push_back(dictionary.getKey(key));
            }
        } else if (object.isArray()) {
            const int count = object.getArrayNItems();
            // Everything waiting will count once popped, so items plus the stack size is a floor
            // for the final count; pushing stops there so a huge array cannot grow the stack past
            // the bound.
            for (int index = 0; index < count && items + qsizetype(waiting.size()) <= kMaxCopiedItems; ++index) {
                waiting.push_back(object.getArrayItem(index));
            }
            if (items + qsizetype(waiting.size()) > kMaxCopiedItems) {
                *reason = QStringLiteral("its pages reach more than %1 objects").arg(kMaxCopiedItems);
                return false;
            }
        }
    }
    return true;
}

// Direct arrays and dictionaries are rebuilt item by item in `copy`; past 64 nested levels the
// value becomes null instead of recursing further.
QPDFObjectHandle copiedIntoAt(QPDF& copy, QPDFObjectHandle foreign, int depth) {
    if (foreign.isIndirect()) {
        return copy.copyForeignObject(foreign);
    }
    if (depth > 64) {
        return QPDFObjectHandle::newNull();
    }
    if (foreign.isArray()) {
        std::vector<QPDFObjectHandle> items;
        for (const QPDFObjectHandle& item : foreign.getArrayAsVector()) {
            items.push_back(copiedIntoAt(copy, item, depth + 1));
        }
        return QPDFObjectHandle::newArray(items);
    }
    if (foreign.isDictionary()) {
        QPDFObjectHandle dictionary = QPDFObjectHandle::newDictionary();
        for (const std::string& key : foreign.getKeys()) {
            dictionary.replaceKey(key, copiedIntoAt(copy, foreign.getKey(key), depth + 1));
        }
        return dictionary;
    }
    // Scalars belong to no instance.
    return foreign.shallowCopy();
}

}  // namespace

QPDFObjectHandle copiedInto(QPDF& copy, QPDFObjectHandle foreign) {
    return copiedIntoAt(copy, std::move(foreign), 0);
}

bool copyPages(QPDF& source, QPDF& copy, qint64 fileSize, std::initializer_list<const char*> catalogueKeys,
               QString* failure) {
    // The order of getAllPages decides the order of the copy's Kids.
    const std::vector<QPDFObjectHandle> pages = source.getAllPages();
    QPDFObjectHandle catalogue = source.getRoot();
    // A catalogue key missing from `source` adds a null handle, which the walk counts as one item
    // and nothing more.
    std::vector<QPDFObjectHandle> reached = pages;
    for (const char* key : catalogueKeys) {
        reached.push_back(catalogue.getKey(key));
    }
    // The check runs before the first copy, so a refused file leaves `copy` untouched.
    if (QString reason; !copyWithinBounds(reached, fileSize, &reason)) {
        *failure = QStringLiteral("the copy is refused: %1").arg(reason);
        return false;
    }
    // `copy` must already have a /Pages node in its root; its Kids and Count are replaced below.
    QPDFObjectHandle tree = copy.getRoot().getKey("/Pages");
    std::vector<QPDFObjectHandle> kids;
    std::set<QPDFObjGen, ObjGenLess> copied;
    kids.reserve(pages.size());
    for (QPDFObjectHandle page : pages) {
        QPDFObjectHandle object = copy.copyForeignObject(page);
        // qpdf's copy returns the same object for the same foreign page, so a failed insert means
        // this page was already placed once.
        if (!copied.insert(object.getObjGen()).second) {
            // A page listed twice is shown twice; the page tree holds each page object once.
            object = copy.makeIndirectObject(object.shallowCopy());
        }
        // What the page inherits from the nodes above it goes onto the page, since those nodes are left out.
        QPDFPageObjectHelper helper(page);
        // Checked against the source page, so a key the page sets itself is never overwritten by
        // an inherited one.
        for (const char* key : kInheritedPageKeys) {
            if (QPDFObjectHandle inherited = helper.getAttribute(key, false);
                !page.hasKey(key) && !inherited.isNull()) {
                object.replaceKey(key, copiedInto(copy, inherited));
            }
        }
        // Every page points back to the one node whose Kids and Count are set below.
        object.replaceKey("/Parent", tree);
        kids.push_back(object);
    }
    tree.replaceKey("/Kids", QPDFObjectHandle::newArray(kids));
    // Count includes repeated pages: three pages with one listed twice give Count 4.
    tree.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(kids.size())));
    for (const char* key : catalogueKeys) {
        // Entries absent from `source` leave the copy's catalogue as it is.
        if (QPDFObjectHandle value = catalogue.getKey(key); !value.isNull()) {
            copy.getRoot().replaceKey(key, copiedInto(copy, value));
        }
    }
    return true;
}

QByteArray written(QPDF& copy, Streams streams) {
    QPDFWriter writer(copy);
    writer.setOutputMemory();
    writer.setDecodeLevel(qpdf_dl_none);
    // qpdf runs a stream through its token filters only when it filters the stream's data on writing.
    writer.setCompressStreams(streams == Streams::Filtered);
    writer.write();
    const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    // The bytes are copied out of qpdf's buffer into the QByteArray.
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), static_cast<qsizetype>(buffer->getSize()));
}

}  // namespace qvpdf::pagecopy

/*
 * Builds broken PDF files for tests, and reads back from a rendered image which page of the
 * healthy source it shows. Most byte-level cases start from writeSource, a small healthy document
 * written by qpdf with a classic cross-reference table. findTable locates that table and its
 * entries, and the helpers overwrite offsets, counts or references in place at the same length, so
 * that every other offset stays right. Faults in the tree's shape are instead built object by
 * object with qpdf and written through writeFixtureFile or QPDFWriter. Each page carries a frame
 * and a bar in its own quarter of the height, which damagedPageShown reads back.
 * writeDamagedFixture checks the name against two lists, then dispatches it.
 */
#include "tools/pdf-fixtures/DamagedFixtures.h"

#include "tools/pdf-fixtures/FixtureWriter.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QRect>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace pdffixtures {

namespace {

// Letter pages: a frame along the edges, which tells where the page lies in a render that holds more than the page,
// and the bar of page N across the N-th quarter of the height from the top, with a margin all round.
constexpr double kPageWidth = 612;
constexpr double kPageHeight = 792;
constexpr double kFrameWidth = 12;

// Draws the frame as four strips (bottom, top, left, right), each kFrameWidth thick, then one bar
// 72 points in from each side, 612 - 144 = 468 wide. PDF y grows upward, so page 1 gets the top
// band. With four pages a band is 792 / 4 = 198 high, the bar's bottom is 792 - 198 + 40 = 634 and
// its height 198 - 80 = 118, which leaves 40 points of band above and below it.
std::string barContent(int pageNumber) {
    const double quarter = kPageHeight / kDamagedSourcePages;
    const double bottom = kPageHeight - pageNumber * quarter + 40;
    // %.0f prints each value as a whole number; none here has more than four digits, so both lines
    // fit well within 256 bytes.
    char content[256];
    std::snprintf(content, sizeof content,
                  "0 g 0 0 %.0f %.0f re f 0 %.0f %.0f %.0f re f 0 0 %.0f %.0f re f %.0f 0 %.0f %.0f re f\n"
                  "72 %.0f %.0f %.0f re f\n",
                  kPageWidth, kFrameWidth, kPageHeight - kFrameWidth, kPageWidth, kFrameWidth, kFrameWidth, kPageHeight,
                  kPageWidth - kFrameWidth, kFrameWidth, kPageHeight, bottom, kPageWidth - 144, quarter - 80);
    return content;
}

// The healthy source: four pages in a classic cross-reference table (no object streams), and which objects are its
// catalogue, its root page-tree node and the first page's content stream.
struct Source {
    // The file exactly as qpdf wrote it; each byte-level damage and the linearized cut start from
    // these bytes.
    QByteArray bytes;
    // Object numbers as the writer assigned them; the damage helpers look up table entries or
    // references by these numbers.
    int catalogue = 0;
    int pageTree = 0;
    int firstContent = 0;
    int firstPage = 0;
    // The page objects in file order.
    std::vector<int> pages;
};

// Each page is parsed as a direct dictionary, given /Parent pointing at the root node of the empty
// document and its own bar content stream, then made indirect and listed in the root's /Kids.
Source writeSource() {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    for (int pageNumber = 1; pageNumber <= kDamagedSourcePages; ++pageNumber) {
        QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] /Resources << >> >>");
        page.replaceKey("/Parent", root);
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, barContent(pageNumber)));
        kids.appendItem(pdf.makeIndirectObject(page));
    }
    root.replaceKey("/Kids", kids);
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(kDamagedSourcePages));

    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    // A fixed /ID keeps the written bytes the same from run to run, so the offsets found later
    // land in the same place each time.
    writer.setStaticID(true);
    writer.setDeterministicID(false);
    // No object streams: every object stays as plain text at an offset listed in a classic xref
    // table, which findTable and every in-place edit depend on.
    writer.setObjectStreamMode(qpdf_o_disable);
    writer.write();
    const std::shared_ptr<Buffer> written = writer.getBufferSharedPointer();
    Source source;
    source.bytes =
        QByteArray(reinterpret_cast<const char*>(written->getBuffer()), static_cast<qsizetype>(written->getSize()));

    // The writer numbers the objects itself: read them back from what it wrote.
    QPDF check;
    // Parsing the written bytes again gives the object numbers the writer actually used, which
    // need not match those inside `pdf`.
    check.processMemoryFile("source", source.bytes.constData(), static_cast<size_t>(source.bytes.size()));
    QPDFObjectHandle catalogue = check.getRoot();
    source.catalogue = catalogue.getObjectID();
    source.pageTree = catalogue.getKey("/Pages").getObjectID();
    QPDFObjectHandle listed = catalogue.getKey("/Pages").getKey("/Kids");
    // Only the first page's content stream and the first page itself are recorded; they are the
    // objects repointPageTree is later given.
    source.firstContent = listed.getArrayItem(0).getKey("/Contents").getObjectID();
    source.firstPage = listed.getArrayItem(0).getObjectID();
    for (int index = 0; index < listed.getArrayNItems(); ++index) {
        source.pages.push_back(listed.getArrayItem(index).getObjectID());
    }
    return source;
}

// Where the classic table of `bytes` lies and where the entry of each object number starts (20 bytes each).
struct Table {
    // Offset of the "xref" keyword.
    qsizetype start = 0;
    qsizetype end = 0;  // where "trailer" starts
    // Offset of the last "startxref" keyword, where the cut-after-trailer case truncates.
    qsizetype startxref = 0;
    // Object number to the offset of its 20-byte entry: ten offset digits, a space, five
    // generation digits, a space, then 'n' (in use) or 'f' (free) at byte 17.
    std::map<int, qsizetype> entries;
};

qsizetype skipWhitespace(const QByteArray& bytes, qsizetype at) {
    while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) {
        ++at;
    }
    return at;
}

// Reads a run of decimal digits at `at` and leaves `at` just past them. No digits at all means the
// table is not laid out as expected, so it throws rather than returning 0.
long long readNumber(const QByteArray& bytes, qsizetype& at) {
    const qsizetype begin = at;
    while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at]))) {
        ++at;
    }
    if (at == begin) {
        throw std::runtime_error("the source's cross-reference table is not as expected");
    }
    return bytes.mid(begin, at - begin).toLongLong();
}

Table findTable(const QByteArray& bytes) {
    Table table;
    // The last startxref in the file is used; the 9 added below is the length of "startxref".
    table.startxref = bytes.lastIndexOf("startxref");
    if (table.startxref < 0) {
        throw std::runtime_error("the source has no startxref");
    }
    qsizetype at = skipWhitespace(bytes, table.startxref + 9);
    table.start = static_cast<qsizetype>(readNumber(bytes, at));
    if (bytes.mid(table.start, 4) != "xref") {
        throw std::runtime_error("the source's table is no classic cross-reference table");
    }
    at = skipWhitespace(bytes, table.start + 4);
    // Each subsection starts with its first object number and entry count. For example, "0 5"
    // covers objects 0 to 4, whose entries follow back to back at 20 bytes each. The loop stops at
    // the first non-digit, which must be "trailer".
    while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at]))) {
        const long long first = readNumber(bytes, at);
        at = skipWhitespace(bytes, at);
        const long long count = readNumber(bytes, at);
        at = skipWhitespace(bytes, at);
        for (long long index = 0; index < count; ++index) {
            table.entries[static_cast<int>(first + index)] = at + 20 * index;
        }
        at = skipWhitespace(bytes, at + 20 * count);
    }
    if (bytes.mid(at, 7) != "trailer") {
        throw std::runtime_error("the source's table is not followed by its trailer");
    }
    table.end = at;
    return table;
}

// Overwrites only the ten offset digits, zero-padded so the entry stays 20 bytes, which leaves
// every other entry and the file length unchanged. An object with no entry throws.
void setEntryOffset(QByteArray& bytes, const Table& table, int object, long long offset) {
    const auto entry = table.entries.find(object);
    if (entry == table.entries.end()) {
        throw std::runtime_error("no entry for the object in the source's table");
    }
    bytes.replace(entry->second, 10, QByteArray::number(offset).rightJustified(10, '0'));
}

// Every offset of the table moved by `by` bytes.
void shiftOffsets(QByteArray& bytes, const Table& table, int by) {
    // Free entries ('f') are skipped and only in-use entries move. With by = 7, each offset points
    // seven bytes into its object instead of at its number.
    for (const auto& [object, entry] : table.entries) {
        if (bytes[entry + 17] == 'n') {
            setEntryOffset(bytes, table, object, bytes.mid(entry, 10).toLongLong() + by);
        }
    }
}

// The catalogue's reference to its page tree made to name `object` instead, written in the same number of bytes so
// that every offset stays right.
void repointPageTree(QByteArray& bytes, const Source& source, int object) {
    // The reference must appear exactly once and keep its length. Replacing page tree 2 by object
    // 3 fits, but a one-digit number replaced by a two-digit one changes the length and throws
    // instead.
    const QByteArray from = "/Pages " + QByteArray::number(source.pageTree) + " 0 R";
    const QByteArray to = "/Pages " + QByteArray::number(object) + " 0 R";
    const qsizetype at = bytes.indexOf(from);
    if (at < 0 || from.size() != to.size() || bytes.indexOf(from, at + 1) >= 0) {
        throw std::runtime_error("the catalogue's page tree reference cannot be replaced in place");
    }
    bytes.replace(at, from.size(), to);
}

// The root page-tree node's count replaced by `count`, written in the same number of bytes so that every offset stays
// right.
void setPageCount(QByteArray& bytes, int count) {
    // For the four-page source this matches "/Count 4"; the replacements 5 and 1 are also one
    // digit, so the text keeps its length.
    const QByteArray from = "/Count " + QByteArray::number(kDamagedSourcePages);
    const QByteArray to = "/Count " + QByteArray::number(count);
    const qsizetype at = bytes.indexOf(from);
    if (at < 0 || from.size() != to.size() || bytes.indexOf(from, at + 1) >= 0) {
        throw std::runtime_error("the page tree's count cannot be replaced in place");
    }
    bytes.replace(at, from.size(), to);
}

// The table entry of each page object given the offset of the next object in the table.
void misplacePages(QByteArray& bytes, const Table& table, const Source& source) {
    // Each page's entry gets the offset read from the entry of the object numbered one higher, so
    // a reader following the table finds that other object where the page should be. If no entry
    // exists for that number, it throws.
    for (int page : source.pages) {
        const auto next = table.entries.find(page + 1);
        if (next == table.entries.end()) {
            throw std::runtime_error("no object follows a page in the source's table");
        }
        setEntryOffset(bytes, table, page, bytes.mid(next->second, 10).toLongLong());
    }
}

// `size` bytes of every value, the same on every run, with no "%" so that no PDF header or comment can appear.
QByteArray junk(qsizetype size) {
    // A linear congruential step from a fixed seed. Only the top byte of the state is taken,
    // because the low bits of this kind of generator repeat with short periods.
    QByteArray bytes(size, '\0');
    quint32 state = 20261215;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
        // Only '%' is changed, so the output can hold any byte value but that one.
        if (byte == '%') {
            byte = '#';
        }
    }
    return bytes;
}

// Each call writes a fresh source and finds its table again. A name with no branch here returns
// the healthy bytes unchanged. Most edits keep the file's length; the others remove, cut or
// prepend bytes.
QByteArray damaged(const QString& name) {
    const Source source = writeSource();
    QByteArray bytes = source.bytes;
    const Table table = findTable(bytes);
    if (name == QLatin1String(kDamagedCatalogueEntry)) {
        // Offset 0 points the catalogue's entry at the start of the file, where the header is,
        // instead of at the object.
        setEntryOffset(bytes, table, source.catalogue, 0);
    } else if (name == QLatin1String(kDamagedPageTreeEntry)) {
        setEntryOffset(bytes, table, source.pageTree, 0);
    } else if (name == QLatin1String(kDamagedOffsets)) {
        shiftOffsets(bytes, table, 7);
    } else if (name == QLatin1String(kDamagedNoXref)) {
        // Drops everything from "xref" up to "trailer" but keeps the trailer and startxref, whose
        // stored offset now lands on whatever follows.
        bytes.remove(table.start, table.end - table.start);
    } else if (name == QLatin1String(kDamagedCutAfterTrailer)) {
        // Keeps the trailer dictionary but cuts off startxref, the offset after it and the end
        // marker.
        bytes.truncate(table.startxref);
    } else if (name == QLatin1String(kDamagedCutInHalf)) {
        // Halves the file wherever the middle falls, whether in an object or in the table.
        bytes.truncate(bytes.size() / 2);
    } else if (name == QLatin1String(kDamagedPageTreeUnreachable)) {
        // The catalogue's /Pages now names the first page's content stream, a stream instead of a
        // page-tree node.
        repointPageTree(bytes, source, source.firstContent);
    } else if (name == QLatin1String(kDamagedPageCountHigh)) {
        // One more page counted than the four that exist.
        setPageCount(bytes, kDamagedSourcePages + 1);
    } else if (name == QLatin1String(kDamagedPageCountLow)) {
        // One page counted out of four.
        setPageCount(bytes, 1);
    } else if (name == QLatin1String(kDamagedPageEntries)) {
        misplacePages(bytes, table, source);
    } else if (name == QLatin1String(kDamagedPagesNamesAPage)) {
        // /Pages names a page object instead of a page-tree node.
        repointPageTree(bytes, source, source.firstPage);
    } else if (name == QLatin1String(kNotAPdf)) {
        // 30 KiB of junk with no PDF header anywhere.
        bytes = junk(30 * 1024);
    } else if (name == QLatin1String(kHeaderWithinKilobyte)) {
        // The healthy file moved 1000 bytes later, so its header starts at byte 1000; the offsets
        // in its table are not adjusted.
        bytes.prepend(junk(1000));
    } else if (name == QLatin1String(kHeaderAfterKilobyte)) {
        // The same, but the header starts at byte 1100.
        bytes.prepend(junk(1100));
    }
    return bytes;
}

// The empty document qpdf makes, whose page tree holds no pages.
void writeNoPages(const QString& path) {
    QPDF pdf;
    pdf.emptyPDF();
    writeFixtureFile(pdf, path);
}

constexpr int kTooDeepLevels = 1100;

void writePageTreeTooDeep(const QString& path) {
    QPDF pdf;
    pdf.emptyPDF();
    // Built node by node: the page helpers would flatten the tree.
    QPDFObjectHandle node = pdf.getRoot().getKey("/Pages");
    // Levels 0 to 1099 add page-tree nodes and level 1100 the single page. The page therefore sits
    // below the root and 1100 nested nodes, each with one kid and /Count 1.
    for (int level = 0; level <= kTooDeepLevels; ++level) {
        QPDFObjectHandle kid = pdf.makeIndirectObject(QPDFObjectHandle::parse(
            level < kTooDeepLevels ? "<< /Type /Pages >>"
                                   : "<< /Type /Page /MediaBox [0 0 612 792] /Resources << >> >>"));
        kid.replaceKey("/Parent", node);
        node.replaceKey("/Kids", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{kid}));
        node.replaceKey("/Count", QPDFObjectHandle::newInteger(1));
        node = kid;
    }
    writeFixtureFile(pdf, path);
}

// A page showing the bar of page `bar` of the healthy document, under `parent`; without /Type when `typed` is false.
QPDFObjectHandle barPage(QPDF& pdf, int bar, QPDFObjectHandle parent, bool typed = true) {
    QPDFObjectHandle page = QPDFObjectHandle::parse(typed ? "<< /Type /Page /MediaBox [0 0 612 792] /Resources << >> >>"
                                                          : "<< /MediaBox [0 0 612 792] /Resources << >> >>");
    page.replaceKey("/Parent", parent);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, barContent(bar)));
    // Returned indirect, so the page is listed as a kid by reference.
    return pdf.makeIndirectObject(page);
}

// The count is written as given, not derived from `kids`; this is how the trees below get counts
// that disagree with what they list.
void setKids(QPDFObjectHandle node, const std::vector<QPDFObjectHandle>& kids, int count) {
    node.replaceKey("/Kids", QPDFObjectHandle::newArray(kids));
    node.replaceKey("/Count", QPDFObjectHandle::newInteger(count));
}

// 100 pages listed under a claimed count of 15.
constexpr int kCountLowListed = 100;
constexpr int kCountLowCount = 15;

// Built node by node: the page helpers would repair these trees.
void writeOddPageTree(const QString& path, const QString& name) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
    if (name == QLatin1String(kPageTreeCountLow)) {
        std::vector<QPDFObjectHandle> kids;
        for (int index = 0; index < kCountLowListed; ++index) {
            // Bars cycle 1, 2, 3, 4, 1, …, so index 99 shows bar 4.
            kids.push_back(barPage(pdf, index % kDamagedSourcePages + 1, root));
        }
        setKids(root, kids, kCountLowCount);
    } else if (name == QLatin1String(kPageTreeListsItself)) {
        std::vector<QPDFObjectHandle> kids;
        for (int bar = 1; bar <= kDamagedSourcePages; ++bar) {
            kids.push_back(barPage(pdf, bar, root));
        }
        // The root lists itself after its four pages, while its count still says four.
        kids.push_back(root);
        setKids(root, kids, kDamagedSourcePages);
    } else if (name == QLatin1String(kPageTreeLoopsToRoot)) {
        QPDFObjectHandle node = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages >>"));
        node.replaceKey("/Parent", root);
        // The child node claims 3 pages but also lists the root, closing the loop root → node →
        // root. The root's count of four matches the real pages.
        setKids(node, {barPage(pdf, 2, node), barPage(pdf, 3, node), barPage(pdf, 4, node), root}, 3);
        setKids(root, {barPage(pdf, 1, root), node}, kDamagedSourcePages);
    } else if (name == QLatin1String(kPageTreeNodeTwice)) {
        QPDFObjectHandle node = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages >>"));
        node.replaceKey("/Parent", root);
        setKids(node, {barPage(pdf, 2, node), barPage(pdf, 3, node)}, 2);
        // The same node listed twice counts 1 + 2 + 2 = 5 pages, though only three page objects
        // exist.
        setKids(root, {barPage(pdf, 1, root), node, node}, 5);
    } else if (name == QLatin1String(kPageTreeKidsNotPages)) {
        std::vector<QPDFObjectHandle> kids;
        for (int bar = 1; bar <= kDamagedSourcePages; ++bar) {
            kids.push_back(barPage(pdf, bar, root));
        }
        // Twelve copies each of an integer, a string and a name: 36 direct kids that are not
        // dictionaries, after the four real pages.
        for (const char* notAPage : {"7", "(page)", "/Page"}) {
            for (int copy = 0; copy < 12; ++copy) {
                kids.push_back(QPDFObjectHandle::parse(notAPage));
            }
        }
        setKids(root, kids, kDamagedSourcePages);
    } else if (name == QLatin1String(kPageWithoutType)) {
        std::vector<QPDFObjectHandle> kids;
        for (int bar = 1; bar <= kDamagedSourcePages; ++bar) {
            // Only page 2 lacks /Type.
            kids.push_back(barPage(pdf, bar, root, bar != 2));
        }
        setKids(root, kids, kDamagedSourcePages);
    }
    writeFixtureFile(pdf, path);
}

// The healthy document linearized, cut off before the main cross-reference table at its end.
QByteArray linearizedCut() {
    const Source source = writeSource();
    QPDF pdf;
    pdf.processMemoryFile("source", source.bytes.constData(), static_cast<size_t>(source.bytes.size()));
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setStaticID(true);
    writer.setDeterministicID(false);
    writer.setObjectStreamMode(qpdf_o_disable);
    writer.setLinearization(true);
    writer.write();
    const std::shared_ptr<Buffer> written = writer.getBufferSharedPointer();
    QByteArray bytes(reinterpret_cast<const char*>(written->getBuffer()), static_cast<qsizetype>(written->getSize()));
    // The last "\nxref\n" is taken as the main table. A trailer must follow it, or the file is not
    // laid out as this cut expects.
    const qsizetype table = bytes.lastIndexOf("\nxref\n");
    if (table < 0 || bytes.indexOf("trailer", table) < 0) {
        throw std::runtime_error("the linearized source has no main cross-reference table at its end");
    }
    // The newline before it is kept, so the file ends right where "xref" would begin.
    bytes.truncate(table + 1);
    return bytes;
}

// Lines of PDF headers only.
QByteArray headersWithoutObject() {
    constexpr int kLines = 26064;
    QByteArray bytes;
    bytes.reserve(kLines * 9);
    // Each line is "%PDF-1." plus a digit from 0 to 7 and a newline, 9 bytes. The 26064 lines make
    // 234,576 bytes, exactly the amount reserved.
    for (int line = 0; line < kLines; ++line) {
        bytes += "%PDF-1." + QByteArray::number(line % 8) + '\n';
    }
    return bytes;
}

constexpr int kUnreachedObjects = 5000;
constexpr int kReachedNumbers = 120000;

// Two pages listed under a count of 3. With reachesTooMuch, the first page's resources reach one
// indirect array of 120,000 zeros. Otherwise 5000 indirect integers are listed from the trailer
// and no page reaches them. The file is written straight to `path` with object streams generated.
void writeHardCopy(const QString& path, bool reachesTooMuch) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
    std::vector<QPDFObjectHandle> kids{barPage(pdf, 1, root), barPage(pdf, 2, root)};
    setKids(root, kids, 3);
    if (reachesTooMuch) {
        std::vector<QPDFObjectHandle> numbers(kReachedNumbers, QPDFObjectHandle::newInteger(0));
        QPDFObjectHandle resources = kids[0].getKey("/Resources");
        resources.replaceKey("/Properties", QPDFObjectHandle::parse("<< >>"));
        resources.getKey("/Properties")
            .replaceKey("/Numbers", pdf.makeIndirectObject(QPDFObjectHandle::newArray(numbers)));
    } else {
        std::vector<QPDFObjectHandle> objects;
        objects.reserve(kUnreachedObjects);
        for (int index = 0; index < kUnreachedObjects; ++index) {
            objects.push_back(pdf.makeIndirectObject(QPDFObjectHandle::newInteger(index)));
        }
        pdf.getTrailer().replaceKey("/Unreached", QPDFObjectHandle::newArray(objects));
    }
    // encodeName gives the path in the local 8-bit encoding for the C-string overload of
    // QPDFWriter.
    const QByteArray fileName = QFile::encodeName(path);
    QPDFWriter writer(pdf, fileName.constData());
    writer.setStaticID(true);
    writer.setDeterministicID(false);
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.write();
}

// What an indirect-filter file holds besides its two pages.
enum class IndirectFilterBeside { Nothing, ManyObjects, TooMuchReached };

constexpr int kObjectsBesideIndirectFilter = 300000;

// Pure red: a page filled by an image, and a page filled by its content.
void writeIndirectFilter(const QString& path, IndirectFilterBeside beside = IndirectFilterBeside::Nothing) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
    // The filter name is an indirect object, so each filter array holds a reference to it instead
    // of the name itself.
    QPDFObjectHandle flate = pdf.makeIndirectObject(QPDFObjectHandle::newName("/FlateDecode"));
    const auto filterList = [&flate] { return QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{flate}); };
    // qCompress gives a zlib stream after four bytes of length.
    const auto compressed = [](const QByteArray& data) { return qCompress(data).mid(4).toStdString(); };

    constexpr int kSide = 16;
    QByteArray red;
    // 16 × 16 pixels of 255, 0, 0 make 768 bytes of RGB, matching the image dictionary below.
    for (int pixel = 0; pixel < kSide * kSide; ++pixel) {
        red += QByteArray("\xff\x00\x00", 3);
    }
    QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf);
    image.replaceDict(
        QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /Width 16 /Height 16 "
                                "/ColorSpace /DeviceRGB /BitsPerComponent 8 >>"));
    // Stored already compressed, with the indirect filter list and no decode parameters.
    image.replaceStreamData(compressed(red), filterList(), QPDFObjectHandle::newNull());
    QPDFObjectHandle first = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 200 200] >>");
    first.replaceKey("/Parent", root);
    first.replaceKey("/Resources", QPDFObjectHandle::parse("<< >>"));
    first.getKey("/Resources").replaceKey("/XObject", QPDFObjectHandle::parse("<< >>"));
    first.getKey("/Resources").getKey("/XObject").replaceKey("/Im1", image);
    // The image is scaled to the full 200 × 200 page.
    first.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "q 200 0 0 200 0 0 cm /Im1 Do Q\n"));

    QPDFObjectHandle content = QPDFObjectHandle::newStream(&pdf);
    // The second page's red fill is compressed behind the same indirect filter.
    content.replaceStreamData(compressed("1 0 0 rg 0 0 200 200 re f\n"), filterList(), QPDFObjectHandle::newNull());
    QPDFObjectHandle second = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 200 200] /Resources << >> >>");
    second.replaceKey("/Parent", root);
    second.replaceKey("/Contents", content);
    if (beside == IndirectFilterBeside::ManyObjects) {
        std::vector<QPDFObjectHandle> objects;
        objects.reserve(kObjectsBesideIndirectFilter);
        // 300,000 indirect integers.
        for (int index = 0; index < kObjectsBesideIndirectFilter; ++index) {
            objects.push_back(pdf.makeIndirectObject(QPDFObjectHandle::newInteger(index)));
        }
        // Listed in an object of its own, which goes into an object stream too.
        pdf.getTrailer().replaceKey("/Unreached", pdf.makeIndirectObject(QPDFObjectHandle::newArray(objects)));
    } else if (beside == IndirectFilterBeside::TooMuchReached) {
        // The first page's resources reach an indirect array of 120,000 zeros, as in
        // writeHardCopy.
        std::vector<QPDFObjectHandle> numbers(kReachedNumbers, QPDFObjectHandle::newInteger(0));
        QPDFObjectHandle properties = QPDFObjectHandle::parse("<< >>");
        properties.replaceKey("/Numbers", pdf.makeIndirectObject(QPDFObjectHandle::newArray(numbers)));
        first.getKey("/Resources").replaceKey("/Properties", properties);
    }
    // Both pages are made indirect and listed under a count of 2.
    setKids(root, {pdf.makeIndirectObject(first), pdf.makeIndirectObject(second)}, 2);

    // Written as made: a writer that decodes or compresses the streams would write the filter list anew. The objects
    // beside the pages go into object streams, uncompressed for that reason.
    const QByteArray fileName = QFile::encodeName(path);
    QPDFWriter writer(pdf, fileName.constData());
    writer.setStaticID(true);
    writer.setDeterministicID(false);
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setCompressStreams(false);
    // Object streams are made only for the variants with extra objects; the plain file keeps every
    // object at the top level.
    if (beside != IndirectFilterBeside::Nothing) {
        writer.setObjectStreamMode(qpdf_o_generate);
    }
    writer.write();
}

void writePageTooThin(const QString& path) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
    QPDFObjectHandle thin = barPage(pdf, 3, root);
    // Page 3's bar on a 14400 × 3 point media box, 4800 times as wide as it is high. It is placed
    // second in page order, between pages 1 and 2.
    thin.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 14400 3]"));
    setKids(root, {barPage(pdf, 1, root), thin, barPage(pdf, 2, root), barPage(pdf, 4, root)}, 4);
    writeFixtureFile(pdf, path);
}

}  // namespace

// Returns the 1-based page whose bar the render shows. It returns 0 for a null image, for a frame
// shorter than the page count, or when no band is dark enough.
int damagedPageShown(const QImage& image) {
    if (image.isNull()) {
        return 0;
    }
    const auto dark = [&image](int x, int y) {
        const QRgb pixel = image.pixel(x, y);
        return qAlpha(pixel) >= 128 && qGray(pixel) < 128;
    };
    // The page lies within its frame, wherever the render placed it.
    QRect page;
    // The bounding box of all dark pixels, which the frame turns into the page's outline. A render
    // with nothing dark leaves it empty, with height 0.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (dark(x, y)) {
                page |= QRect(x, y, 1, 1);
            }
        }
    }
    // Fewer rows than pages would leave some band with no rows at all.
    if (page.height() < kDamagedSourcePages) {
        return 0;
    }
    std::vector<qsizetype> marked(kDamagedSourcePages, 0);
    for (int y = page.top(); y <= page.bottom(); ++y) {
        // Rows are split into bands by position, band 0 at the top of the image holding page 1's
        // bar. For a page 792 rows high, row 791 falls in band 791 × 4 / 792 = 3.
        const int quarter = std::min((y - page.top()) * kDamagedSourcePages / page.height(), kDamagedSourcePages - 1);
        for (int x = page.left(); x <= page.right(); ++x) {
            marked[static_cast<size_t>(quarter)] += dark(x, y) ? 1 : 0;
        }
    }
    // On a tie the first band, the smaller page number, wins.
    const auto most = std::max_element(marked.begin(), marked.end());
    // The bar covers nearly half of its quarter, the frame alone a tenth of any other.
    const qsizetype quarterPixels = qsizetype(page.width()) * page.height() / kDamagedSourcePages;
    return *most * 4 >= quarterPixels ? static_cast<int>(most - marked.begin()) + 1 : 0;
}

// 26 names handled by the plain writers; costlyFixtureNames holds four more.
QStringList damagedFixtureNames() {
    return {QString::fromLatin1(kDamagedCatalogueEntry),
            QString::fromLatin1(kDamagedPageTreeEntry),
            QString::fromLatin1(kDamagedOffsets),
            QString::fromLatin1(kDamagedNoXref),
            QString::fromLatin1(kDamagedCutAfterTrailer),
            QString::fromLatin1(kDamagedCutInHalf),
            QString::fromLatin1(kDamagedPageTreeUnreachable),
            QString::fromLatin1(kDamagedPageCountHigh),
            QString::fromLatin1(kDamagedPageCountLow),
            QString::fromLatin1(kDamagedPageEntries),
            QString::fromLatin1(kDamagedPagesNamesAPage),
            QString::fromLatin1(kNoPages),
            QString::fromLatin1(kNotAPdf),
            QString::fromLatin1(kHeaderWithinKilobyte),
            QString::fromLatin1(kHeaderAfterKilobyte),
            QString::fromLatin1(kPageTreeTooDeep),
            QString::fromLatin1(kPageTreeCountLow),
            QString::fromLatin1(kPageTreeListsItself),
            QString::fromLatin1(kPageTreeLoopsToRoot),
            QString::fromLatin1(kPageTreeNodeTwice),
            QString::fromLatin1(kPageWithoutType),
            QString::fromLatin1(kDamagedLinearizedCut),
            QString::fromLatin1(kPageTreeKidsNotPages),
            QString::fromLatin1(kHeadersWithoutObject),
            QString::fromLatin1(kIndirectFilter),
            QString::fromLatin1(kPageTooThin)};
}

// The four variants that add many objects or one long array; writeDamagedFixture accepts these as
// well.
QStringList costlyFixtureNames() {
    return {QString::fromLatin1(kCopyBesideManyObjects), QString::fromLatin1(kCopyReachesTooMuch),
            QString::fromLatin1(kIndirectFilterBesideManyObjects), QString::fromLatin1(kIndirectFilterReachesTooMuch)};
}

// Unknown names fail before anything is written. Exact names are tested before the "page-tree-"
// prefix, and whatever is left is built as bytes and written with QFile. Only that QFile branch
// reports failure through `error`; the qpdf writers and the byte helpers throw instead.
bool writeDamagedFixture(const QString& path, const QString& name, QString* error) {
    if (!damagedFixtureNames().contains(name) && !costlyFixtureNames().contains(name)) {
        if (error) {
            *error = QStringLiteral("Unknown fixture %1").arg(name);
        }
        return false;
    }
    if (name == QLatin1String(kNoPages)) {
        writeNoPages(path);
        return true;
    }
    if (name == QLatin1String(kPageTreeTooDeep)) {
        writePageTreeTooDeep(path);
        return true;
    }
    if (name == QLatin1String(kCopyBesideManyObjects) || name == QLatin1String(kCopyReachesTooMuch)) {
        writeHardCopy(path, name == QLatin1String(kCopyReachesTooMuch));
        return true;
    }
    if (name == QLatin1String(kIndirectFilter)) {
        writeIndirectFilter(path);
        return true;
    }
    if (name == QLatin1String(kIndirectFilterBesideManyObjects)) {
        writeIndirectFilter(path, IndirectFilterBeside::ManyObjects);
        return true;
    }
    if (name == QLatin1String(kIndirectFilterReachesTooMuch)) {
        writeIndirectFilter(path, IndirectFilterBeside::TooMuchReached);
        return true;
    }
    if (name == QLatin1String(kPageTooThin)) {
        writePageTooThin(path);
        return true;
    }
    // Every remaining tree-shaped fault, all built by writeOddPageTree.
    if (name.startsWith(QLatin1String("page-tree-")) || name == QLatin1String(kPageWithoutType)) {
        writeOddPageTree(path, name);
        return true;
    }
    const QByteArray bytes = name == QLatin1String(kDamagedLinearizedCut)   ? linearizedCut()
                             : name == QLatin1String(kHeadersWithoutObject) ? headersWithoutObject()
                                                                            : damaged(name);
    QFile file(path);
    // A short write also counts as failure, reported with the file's error string.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        if (error) {
            *error = file.errorString();
        }
        return false;
    }
    return true;
}

}  // namespace pdffixtures

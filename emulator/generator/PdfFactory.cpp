#include "emulator/generator/PdfFactory.h"

#include "emulator/generator/PdfPagePainter.h"

#include <QCryptographicHash>
#include <QSaveFile>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <utility>

// Two passes: Qt's PDF engine draws the pages (real fonts, text maps, vector shapes), then qpdf reopens the
// result and adds what QPdfWriter cannot write: the outline, the named destinations, link annotations and our
// own document information. The qpdf pass also makes the output reproducible: QPdfWriter stamps the creation
// time into /Info and an XMP packet and picks a random document ID; the first two are replaced or dropped, and
// the writer derives the ID from the content.

namespace emulator {

namespace {

void setError(QString* error, const QString& message) {
    if (error) {
        *error = message;
    }
}

bool validOutline(const std::vector<PdfOutlineItem>& items, int pageCount, QString* error) {
    for (const PdfOutlineItem& item : items) {
        if (item.title.isEmpty()) {
            setError(error, QStringLiteral("an outline item has no title"));
            return false;
        }
        if (item.page < 1 || item.page > pageCount) {
            setError(error, QStringLiteral("outline item \"%1\" points at page %2 of %3")
                                .arg(item.title)
                                .arg(item.page)
                                .arg(pageCount));
            return false;
        }
        if (!validOutline(item.children, pageCount, error)) {
            return false;
        }
    }
    return true;
}

bool validLinks(const std::vector<PdfLink>& links, const PdfSpec& spec, bool media, QString* error) {
    for (const PdfLink& link : links) {
        if (link.page < 1 || link.page > spec.pageCount) {
            setError(error, QStringLiteral("a link sits on page %1 of %2").arg(link.page).arg(spec.pageCount));
            return false;
        }
        if (link.rect.normalized().isEmpty()) {
            setError(error, QStringLiteral("a link on page %1 has an empty rectangle").arg(link.page));
            return false;
        }
        if (media && link.kind != PdfLink::ExternalUri) {
            setError(error, QStringLiteral("a media link on page %1 is not an address link").arg(link.page));
            return false;
        }
        switch (link.kind) {
            case PdfLink::InternalPage:
                if (link.targetPage < 1 || link.targetPage > spec.pageCount) {
                    setError(error, QStringLiteral("a link on page %1 jumps to page %2 of %3")
                                        .arg(link.page)
                                        .arg(link.targetPage)
                                        .arg(spec.pageCount));
                    return false;
                }
                break;
            case PdfLink::NamedDestination:
                if (spec.namedDestinations.find(link.target) == spec.namedDestinations.end()) {
                    setError(error, QStringLiteral("a link on page %1 names the unknown destination \"%2\"")
                                        .arg(link.page)
                                        .arg(link.target));
                    return false;
                }
                break;
            case PdfLink::ExternalUri:
                if (link.target.isEmpty()) {
                    setError(error, QStringLiteral("a link on page %1 has no address").arg(link.page));
                    return false;
                }
                break;
        }
    }
    return true;
}

bool validSpec(const PdfSpec& spec, QString* error) {
    if (spec.pageCount < 1) {
        setError(error, QStringLiteral("a document needs at least one page"));
        return false;
    }
    if (!(spec.pageSize.width() > 0) || !(spec.pageSize.height() > 0)) {
        setError(error, QStringLiteral("the page size must be positive"));
        return false;
    }
    if (!validOutline(spec.outline, spec.pageCount, error)) {
        return false;
    }
    for (const auto& [name, page] : spec.namedDestinations) {
        if (name.isEmpty() || page < 1 || page > spec.pageCount) {
            setError(error, QStringLiteral("named destination \"%1\" points at page %2 of %3")
                                .arg(name)
                                .arg(page)
                                .arg(spec.pageCount));
            return false;
        }
    }
    return validLinks(spec.links, spec, false, error) && validLinks(spec.mediaLinks, spec, true, error);
}

std::string utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

QPDFObjectHandle textString(const QString& text) {
    return QPDFObjectHandle::newUnicodeString(utf8(text));
}

// Whole numbers are written as integers so that rectangles read back exactly as they were given.
QPDFObjectHandle number(double value) {
    const double rounded = std::round(value);
    if (std::abs(value - rounded) < 1e-9) {
        return QPDFObjectHandle::newInteger(static_cast<long long>(rounded));
    }
    return QPDFObjectHandle::newReal(value, 3);
}

// A link's address in a PDF is a byte string of 7-bit ASCII; anything else is percent-encoded byte by byte so
// that the app, which reads the bytes as UTF-8, gets an address a web client accepts.
std::string asciiUri(const QString& uri) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : uri.toUtf8()) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7f) {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0x0f];
        } else {
            out += c;
        }
    }
    return out;
}

class StructureWriter {
public:
    StructureWriter(QPDF& pdf, const PdfSpec& spec) : m_pdf(pdf), m_spec(spec) {
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
            m_pages.push_back(page.getObjectHandle());
        }
    }

    bool pageCountMatches() const { return static_cast<int>(m_pages.size()) == m_spec.pageCount; }

    void writeAll() {
        QPDFObjectHandle root = m_pdf.getRoot();
        // The XMP packet carries the creation time and a random document id.
        root.removeKey("/Metadata");
        writeInfo();
        normaliseFontTags();
        writeNamedDestinations(root);
        writeOutline(root);
        for (const PdfLink& link : m_spec.links) {
            addLink(link);
        }
        for (const PdfLink& link : m_spec.mediaLinks) {
            addLink(link);
        }
    }

private:
    QPDFObjectHandle page(int number) const { return m_pages[static_cast<size_t>(number - 1)]; }

    QPDFObjectHandle fitDestination(int pageNumber) const {
        return QPDFObjectHandle::newArray({page(pageNumber), QPDFObjectHandle::newName("/Fit")});
    }

    void writeInfo() {
        QPDFObjectHandle info = QPDFObjectHandle::newDictionary();
        if (!m_spec.title.isEmpty()) {
            info.replaceKey("/Title", textString(m_spec.title));
        }
        if (!m_spec.author.isEmpty()) {
            info.replaceKey("/Author", textString(m_spec.author));
        }
        info.replaceKey("/Creator", QPDFObjectHandle::newString("Folioro emulator"));
        info.replaceKey("/Producer", QPDFObjectHandle::newString("Folioro emulator"));
        m_pdf.getTrailer().replaceKey("/Info", m_pdf.makeIndirectObject(info));
    }

    // Qt names each embedded font subset "XXXXXX+Name" with a tag taken from the order in which it writes the
    // fonts, and that order follows a hash table that is seeded afresh in every process. The tag is rebuilt from
    // the subset's own bytes, which are the same in every run.
    void normaliseFontTags() {
        for (QPDFObjectHandle& object : m_pdf.getAllObjects()) {
            if (!object.isDictionary() || !object.getKey("/Type").isNameAndEquals("/FontDescriptor")) {
                continue;
            }
            QPDFObjectHandle fontName = object.getKey("/FontName");
            if (!fontName.isName()) {
                continue;
            }
            const std::string name = fontName.getName();  // with its leading slash
            if (name.size() < 9 || name[7] != '+') {
                continue;
            }
            QCryptographicHash digest(QCryptographicHash::Sha256);
            digest.addData(QByteArray::fromStdString(name.substr(8)));
            for (const char* key : {"/FontFile", "/FontFile2", "/FontFile3"}) {
                QPDFObjectHandle file = object.getKey(key);
                if (file.isStream()) {
                    const std::shared_ptr<Buffer> data = file.getStreamData(qpdf_dl_generalized);
                    digest.addData(QByteArrayView(reinterpret_cast<const char*>(data->getBuffer()),
                                                  static_cast<qsizetype>(data->getSize())));
                }
            }
            const QByteArray hash = digest.result();
            std::string tag;
            for (int i = 0; i < 6; ++i) {
                tag += static_cast<char>('A' + static_cast<unsigned char>(hash[i]) % 26);
            }
            object.replaceKey("/FontName", QPDFObjectHandle::newName("/" + tag + name.substr(7)));
        }
    }

    // Catalog /Names /Dests, keyed by the encoded name strings in byte order as name trees require. Up to four
    // names go into one flat /Names array; more are split into leaves of three under /Kids, so that viewers meet both
    // shapes of the tree.
    void writeNamedDestinations(QPDFObjectHandle& root) {
        if (m_spec.namedDestinations.empty()) {
            return;
        }
        std::vector<std::pair<std::string, int>> entries;
        for (const auto& [name, pageNumber] : m_spec.namedDestinations) {
            entries.emplace_back(textString(name).getStringValue(), pageNumber);
        }
        std::sort(entries.begin(), entries.end());

        auto leafNames = [&](size_t from, size_t to) {
            QPDFObjectHandle names = QPDFObjectHandle::newArray();
            for (size_t i = from; i < to; ++i) {
                names.appendItem(QPDFObjectHandle::newString(entries[i].first));
                names.appendItem(fitDestination(entries[i].second));
            }
            return names;
        };

        QPDFObjectHandle tree = QPDFObjectHandle::newDictionary();
        constexpr size_t kLeafSize = 4;
        if (entries.size() <= kLeafSize) {
            tree.replaceKey("/Names", leafNames(0, entries.size()));
        } else {
            QPDFObjectHandle kids = QPDFObjectHandle::newArray();
            for (size_t from = 0; from < entries.size(); from += kLeafSize - 1) {
                const size_t to = std::min(entries.size(), from + kLeafSize - 1);
                QPDFObjectHandle leaf = QPDFObjectHandle::newDictionary();
                leaf.replaceKey("/Limits",
                                QPDFObjectHandle::newArray({QPDFObjectHandle::newString(entries[from].first),
                                                            QPDFObjectHandle::newString(entries[to - 1].first)}));
                leaf.replaceKey("/Names", leafNames(from, to));
                kids.appendItem(m_pdf.makeIndirectObject(leaf));
            }
            tree.replaceKey("/Kids", kids);
        }

        QPDFObjectHandle names = root.getKey("/Names");
        if (!names.isDictionary()) {
            names = QPDFObjectHandle::newDictionary();
        }
        names.replaceKey("/Dests", m_pdf.makeIndirectObject(tree));
        root.replaceKey("/Names", names);
    }

    // Builds one level of outline items under `parent` and answers how many items it holds in all (every item
    // is open, so that count is what /Count carries).
    int writeOutlineLevel(const std::vector<PdfOutlineItem>& items, QPDFObjectHandle parent) {
        std::vector<QPDFObjectHandle> handles;
        int total = 0;
        for (const PdfOutlineItem& item : items) {
            QPDFObjectHandle entry = m_pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
            entry.replaceKey("/Title", textString(item.title));
            entry.replaceKey("/Parent", parent);
            entry.replaceKey("/Dest", fitDestination(item.page));
            if (!item.children.empty()) {
                const int descendants = writeOutlineLevel(item.children, entry);
                entry.replaceKey("/Count", QPDFObjectHandle::newInteger(descendants));
                total += descendants;
            }
            handles.push_back(entry);
            ++total;
        }
        for (size_t i = 0; i < handles.size(); ++i) {
            if (i > 0) {
                handles[i].replaceKey("/Prev", handles[i - 1]);
            }
            if (i + 1 < handles.size()) {
                handles[i].replaceKey("/Next", handles[i + 1]);
            }
        }
        if (!handles.empty()) {
            parent.replaceKey("/First", handles.front());
            parent.replaceKey("/Last", handles.back());
        }
        return total;
    }

    void writeOutline(QPDFObjectHandle& root) {
        if (m_spec.outline.empty()) {
            return;
        }
        QPDFObjectHandle outlines = m_pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        outlines.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
        const int count = writeOutlineLevel(m_spec.outline, outlines);
        outlines.replaceKey("/Count", QPDFObjectHandle::newInteger(count));
        root.replaceKey("/Outlines", outlines);
        // Open with the outline showing, so the outline panel of a viewer is exercised from the start.
        root.replaceKey("/PageMode", QPDFObjectHandle::newName("/UseOutlines"));
    }

    void addLink(const PdfLink& link) {
        const QRectF r = link.rect.normalized();
        QPDFObjectHandle action = QPDFObjectHandle::newDictionary();
        switch (link.kind) {
            case PdfLink::InternalPage:
                action.replaceKey("/S", QPDFObjectHandle::newName("/GoTo"));
                action.replaceKey("/D", fitDestination(link.targetPage));
                break;
            case PdfLink::NamedDestination:
                action.replaceKey("/S", QPDFObjectHandle::newName("/GoTo"));
                action.replaceKey("/D", textString(link.target));
                break;
            case PdfLink::ExternalUri:
                action.replaceKey("/S", QPDFObjectHandle::newName("/URI"));
                action.replaceKey("/URI", QPDFObjectHandle::newString(asciiUri(link.target)));
                break;
        }

        QPDFObjectHandle annotation = QPDFObjectHandle::newDictionary();
        annotation.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
        annotation.replaceKey("/Subtype", QPDFObjectHandle::newName("/Link"));
        annotation.replaceKey("/Rect", QPDFObjectHandle::newArray(
                                           {number(r.left()), number(r.top()), number(r.right()), number(r.bottom())}));
        // The page draws its own frame for each link; a viewer's border would double it.
        annotation.replaceKey(
            "/Border", QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newInteger(0),
                                                   QPDFObjectHandle::newInteger(0)}));
        annotation.replaceKey("/P", page(link.page));
        annotation.replaceKey("/A", action);

        QPDFObjectHandle target = page(link.page);
        QPDFObjectHandle annots = target.getKey("/Annots");
        if (!annots.isArray()) {
            annots = QPDFObjectHandle::newArray();
            target.replaceKey("/Annots", annots);
        }
        annots.appendItem(m_pdf.makeIndirectObject(annotation));
    }

    QPDF& m_pdf;
    const PdfSpec& m_spec;
    std::vector<QPDFObjectHandle> m_pages;
};

QByteArray addStructure(const QByteArray& pages, const PdfSpec& spec, QString* error) {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("generated pages", pages.constData(), static_cast<size_t>(pages.size()));
    StructureWriter structure(pdf, spec);
    if (!structure.pageCountMatches()) {
        setError(error, QStringLiteral("the drawn document does not have %1 pages").arg(spec.pageCount));
        return {};
    }
    structure.writeAll();

    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setDeterministicID(true);
    // Object streams are numbered from the input's object ids, which follow Qt's per-process font order; plain
    // objects are numbered in the order the writer walks the document, the same in every run.
    writer.setObjectStreamMode(qpdf_o_disable);
    writer.write();
    if (pdf.anyWarnings()) {
        const std::vector<QPDFExc> warnings = pdf.getWarnings();
        setError(error, QStringLiteral("qpdf warned: %1").arg(QString::fromStdString(warnings.front().what())));
        return {};
    }
    const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), static_cast<qsizetype>(buffer->getSize()));
}

}  // namespace

QByteArray renderPdf(const PdfSpec& spec, QString* error) {
    if (!validSpec(spec, error)) {
        return {};
    }
    const QByteArray pages = paintPdfPages(spec, error);
    if (pages.isEmpty()) {
        return {};
    }
    try {
        return addStructure(pages, spec, error);
    } catch (const std::exception& e) {
        setError(error, QStringLiteral("qpdf failed: %1").arg(QString::fromUtf8(e.what())));
        return {};
    }
}

bool writePdf(const QString& path, const PdfSpec& spec, QString* error) {
    const QByteArray bytes = renderPdf(spec, error);
    if (bytes.isEmpty()) {
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        setError(error, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

}  // namespace emulator

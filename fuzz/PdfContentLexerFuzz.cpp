#include "QVPDFKit/QVPDFContentLexer.h"
#include "QVPDFKit/QVPDFEngines.h"
#include "QVPDFKit/QVPDFFont.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QDir>
#include <QTemporaryDir>

#include "fuzz/FuzzTarget.h"
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The content lexer on hostile content-stream bytes, as the text search reads a page: every object of the top level
// in turn, each string, name and number decoded, each array read again item by item. Reading must end, every object
// must lie inside the input after the one before it, and no decoded string may be longer than its bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    QVPDFContentLexer lexer(content);
    std::string decoded;
    std::size_t previousEnd = 0;
    for (std::size_t objects = 0;; ++objects) {
        // Every object but the last takes at least one byte.
        if (objects > size + 1) {
            std::abort();
        }
        const QVPDFContentLexer::Object object = lexer.nextObject();
        if (object.begin < previousEnd || object.end < object.begin || object.end > size) {
            std::abort();
        }
        previousEnd = object.end;
        if (object.kind == QVPDFContentLexer::ObjectKind::End ||
            object.kind == QVPDFContentLexer::ObjectKind::Unreadable) {
            break;
        }
        const std::string_view bytes = lexer.bytesOf(object);
        switch (object.kind) {
            case QVPDFContentLexer::ObjectKind::Number:
                (void)QVPDFContentLexer::numberValue(bytes);
                break;
            case QVPDFContentLexer::ObjectKind::Name:
                if (QVPDFContentLexer::decodeName(bytes).size() > bytes.size()) {
                    std::abort();
                }
                break;
            case QVPDFContentLexer::ObjectKind::String:
                QVPDFContentLexer::decodeString(bytes, decoded);
                if (decoded.size() > bytes.size()) {
                    std::abort();
                }
                break;
            case QVPDFContentLexer::ObjectKind::Array: {
                if (bytes.size() < 2 || bytes.front() != '[' || bytes.back() != ']') {
                    std::abort();
                }
                QVPDFContentLexer items(bytes.substr(1, bytes.size() - 2), false);
                for (std::size_t count = 0;; ++count) {
                    const QVPDFContentLexer::Object item = items.nextObject();
                    if (item.kind == QVPDFContentLexer::ObjectKind::End || count > bytes.size()) {
                        break;
                    }
                    if (item.kind == QVPDFContentLexer::ObjectKind::String) {
                        QVPDFContentLexer::decodeString(items.bytesOf(item), decoded);
                    } else if (item.kind == QVPDFContentLexer::ObjectKind::Number) {
                        (void)QVPDFContentLexer::numberValue(items.bytesOf(item));
                    }
                }
                break;
            }
            default:
                break;
        }
    }
    return 0;
}

// The decoded content streams of the kit's fixtures (pages and the forms their resources hold), and a few that hold
// what the fixtures do not: inline images with "EI" in their data, damaged tokens and structures.
std::vector<QByteArray> fuzz::seeds() {
    std::vector<QByteArray> seeds{
        QByteArray("BT /F1 12 Tf 72 700 Td (W) Tj (a) Tj [(Cata) -20 (lo) 15.5 (gue)] TJ (\\101\\(x\\)\\\n) ' ET"),
        QByteArray("q BI /W 4 /H 1 /BPC 8 /CS /G ID \x01"
                   "EI\x02\x03 EI\nQ BI ID xEI a1 b2 EI (after) Tj"),
        QByteArray("[ ) ) ) ) ) ) ) (c) ] TJ <4x1> Tj /A#00 /F#3 1.2.3 -. >> } { 99999999999999999999 Tf"),
        QByteArray("/Span << /ActualText <FEFF0041> /N [1 [2 [3]]] >> BDC (a) Tj EMC % comment\r(b) Tj"),
    };
    QTemporaryDir folder;
    if (!folder.isValid()) {
        return seeds;
    }
    for (const QString& name : pdffixtures::fixtureNames()) {
        if (!pdffixtures::writeFixture(folder.path(), name)) {
            continue;
        }
        const std::unique_ptr<QPDF> qpdf = QVPDFEngines::openQpdf(QDir(folder.path()).filePath(name));
        if (!qpdf) {
            continue;
        }
        try {
            const std::vector<QPDFObjectHandle>& pages = qpdf->getAllPages();
            for (std::size_t index = 0; index < pages.size() && index < 4; ++index) {
                QPDFObjectHandle page = pages[index];
                std::vector<QPDFObjectHandle> streams;
                QPDFObjectHandle contents = page.getKey("/Contents");
                if (contents.isArray()) {
                    streams = contents.getArrayAsVector();
                } else {
                    streams.push_back(contents);
                }
                QPDFObjectHandle resources = page.getKey("/Resources");
                QPDFObjectHandle xobjects =
                    resources.isDictionary() ? resources.getKey("/XObject") : QPDFObjectHandle::newNull();
                if (xobjects.isDictionary()) {
                    for (auto& [key, xobject] : xobjects.getDictAsMap()) {
                        if (xobject.isStream() && xobject.getDict().getKey("/Subtype").isNameAndEquals("/Form")) {
                            streams.push_back(xobject);
                        }
                    }
                }
                for (QPDFObjectHandle& stream : streams) {
                    // Seeds stay small enough for the fuzzer to mutate quickly.
                    if (std::optional<std::string> bytes = qvpdf::decodedStream(stream, 64u << 10)) {
                        seeds.push_back(QByteArray(bytes->data(), qsizetype(bytes->size())));
                    }
                }
            }
        } catch (const std::exception&) {
            continue;
        }
    }
    return seeds;
}

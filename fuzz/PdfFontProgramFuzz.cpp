#include "QVPDFKit/QVPDFFont.h"
#include "QVPDFKit/QVPDFFontManager.h"
#include "QVPDFKit/QVPDFFontProgram.h"
#include "tools/pdf-fixtures/FontProgramFixtures.h"

#include "fuzz/FuzzTarget.h"
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdlib>
#include <exception>
#include <string>

namespace {

// The input as the program of a simple font that names no encoding, so that its built-in encoding is read: a Type 1
// program (with and without the cleartext length the dictionary gives), a bare CFF and an OpenType program.
void readAsEmbeddedProgram(const std::string& program) {
    try {
        QPDF qpdf;
        qpdf.emptyPDF();
        QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
        const struct {
            const char* name;
            const char* key;
            const char* subtype;
            long long length1;
        } embeddings[] = {
            {"/T1", "/FontFile", nullptr, 0},
            {"/T2", "/FontFile", nullptr, static_cast<long long>(program.size() / 2)},
            {"/C1", "/FontFile3", "/Type1C", 0},
            {"/O1", "/FontFile3", "/OpenType", 0},
        };
        for (const auto& embedding : embeddings) {
            QPDFObjectHandle stream = QPDFObjectHandle::newStream(&qpdf, program);
            if (embedding.subtype) {
                stream.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName(embedding.subtype));
            }
            if (embedding.length1 > 0) {
                stream.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger(embedding.length1));
            }
            QPDFObjectHandle font = QPDFObjectHandle::parse(
                "<< /Type /Font /Subtype /Type1 /BaseFont /Fuzzed /FirstChar 0 /Widths [500] /Encoding << "
                "/Differences [65 /alpha] >> /FontDescriptor << /Type /FontDescriptor /Flags 4 >> >>");
            font.getKey("/FontDescriptor").replaceKey(embedding.key, stream);
            fonts.replaceKey(embedding.name, qpdf.makeIndirectObject(font));
        }
        // Through the cache and its budget, as the scanner reads a page's fonts.
        QVPDFFontCache cache;
        QVPDFFontManager manager(fonts, cache);
        std::string everyByte(256, '\0');
        for (int code = 0; code < 256; ++code) {
            everyByte[std::size_t(code)] = char(code);
        }
        for (const auto& embedding : embeddings) {
            if (const std::shared_ptr<const QVPDFFont> font = manager.fontNamed(embedding.name)) {
                (void)font->stringWithPDFString(everyByte);
            }
        }
    } catch (const std::exception&) {
        // qpdf's own objects; the font reader itself never throws
    }
}

}  // namespace

// The readers of embedded font programs on hostile input: on their own, and as a font's program.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string program(reinterpret_cast<const char*>(data), size);
    namespace fp = qvpdf::fontprogram;
    for (const std::optional<fp::BuiltinEncoding>& encoding :
         {fp::type1Encoding(program), fp::type1Encoding(program, size / 2), fp::cffEncoding(program),
          fp::openTypeEncoding(program)}) {
        if (encoding && encoding->standard) {
            for (const std::string& name : encoding->names) {
                if (!name.empty()) {
                    std::abort();  // a standard encoding lists no names of its own
                }
            }
        }
    }
    readAsEmbeddedProgram(program);
    return 0;
}

std::vector<QByteArray> fuzz::seeds() {
    const std::vector<pdffixtures::FixtureGlyph>& glyphs = pdffixtures::texGlyphs();
    std::vector<QByteArray> seeds;
    const auto add = [&seeds](const std::string& bytes) {
        seeds.push_back(QByteArray(bytes.data(), qsizetype(bytes.size())));
    };
    add(pdffixtures::type1Program("FixtureTeX", glyphs).bytes);
    add(pdffixtures::type1Program("FixtureStd", glyphs, true).bytes);
    pdffixtures::CffOptions supplemented;
    supplemented.supplements = {{0xF0, "alpha"}, {0xF1, "fi"}};
    pdffixtures::CffOptions ranges;
    ranges.ranges = true;
    pdffixtures::CffOptions standard;
    standard.standardEncoding = true;
    const std::string cff = pdffixtures::cffProgram("FixtureCff", glyphs, supplemented);
    add(cff);
    add(pdffixtures::cffProgram("FixtureCff", glyphs, ranges));
    add(pdffixtures::cffProgram("FixtureCff", glyphs, standard));
    add(pdffixtures::openTypeProgram(cff));
    return seeds;
}

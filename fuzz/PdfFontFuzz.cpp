#include "QVPDFKit/QVPDFCMap.h"
#include "QVPDFKit/QVPDFEngines.h"
#include "QVPDFKit/QVPDFFont.h"
#include "QVPDFKit/QVPDFFontManager.h"
#include "tools/pdf-fixtures/DamagedFixtures.h"
#include "tools/pdf-fixtures/TextFixtures.h"

#include "fuzz/FuzzTarget.h"
#include "fuzz/PdfFuzzSupport.h"
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <exception>
#include <string>

namespace {

// Pages, and fonts per page, that one input reads: enough for every font a text document names.
constexpr int kPages = 8;
constexpr int kFontsPerPage = 32;

// What the search asks of a font: the codes and text of some strings and the width of every code.
void exercise(const QVPDFFont& font) {
    static const std::string samples[] = {std::string("Sales team \x80\x01\x02", 14),
                                          std::string("\x00\x01\x01\x00", 4), std::string("\xFF\xFE\x81\x40\x00", 5)};
    for (const std::string& sample : samples) {
        std::vector<QVPDFFont::Code> codes;
        font.splitCodes(sample, codes);
        if (codes.size() > sample.size()) {
            std::abort();  // every code takes at least one byte
        }
        for (const QVPDFFont::Code& code : codes) {
            (void)font.textForCode(code.value);
            (void)font.widthOfCharacter(code.value, 12);
        }
        (void)font.stringWithPDFString(sample);
    }
    (void)font.widthOfSpace();
    if (const QVPDFFont* metrics = font.metricsFont()) {
        (void)(metrics->maxY() - metrics->minY());
    }
}

// The input as a character map, and as the ToUnicode map and the encoding of a composite font.
void readAsMap(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const QVPDFCMap map = QVPDFCMap::initWithToUnicodeStream(text);
    if (map.entryCount() > QVPDFCMap::kMaxEntries) {
        std::abort();
    }
    for (uint32_t code : {0u, 1u, 0x41u, 0xFFu, 0x100u, 0xFFFFu, 0xFFFFFFFFu}) {
        (void)map.textForCode(code);
        (void)map.cidForCode(code);
    }
    for (std::size_t at = 0; at < std::min<std::size_t>(size, 64);) {
        const int length = map.codeLength(text, at, 2);
        if (length < 1 || length > 4) {
            std::abort();
        }
        at += std::size_t(length);
    }
    try {
        QPDF qpdf;
        qpdf.emptyPDF();
        QPDFObjectHandle font = QPDFObjectHandle::parse(
            "<< /Type /Font /Subtype /Type0 /DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /W [1 [500] 2 "
            "2147483647 600] >>] >>");
        font.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(&qpdf, std::string(text)));
        font.replaceKey("/Encoding", QPDFObjectHandle::newStream(&qpdf, std::string(text)));
        if (const std::shared_ptr<QVPDFFont> made = QVPDFFont::fontWithDictionary(qpdf.makeIndirectObject(font))) {
            exercise(*made);
        }
    } catch (const std::exception&) {
        // qpdf's own objects; the font reader itself never throws
    }
}

}  // namespace

// The font reader on hostile input: a PDF's page fonts as the page scanner reads them (each page's "Font"
// resources through one font cache), or, for input that is no PDF, the input as a character map.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5 || std::string_view(reinterpret_cast<const char*>(data), 5) != "%PDF-") {
        readAsMap(data, size);
        return 0;
    }
    const QString path = fuzz::pdf::writeInput(data, size);
    const std::unique_ptr<QPDF> qpdf = QVPDFEngines::openQpdf(path);
    if (!qpdf) {
        return 0;
    }
    try {
        QVPDFFontCache cache;
        const std::vector<QPDFObjectHandle>& pages = qpdf->getAllPages();
        for (std::size_t index = 0; index < std::min<std::size_t>(pages.size(), kPages); ++index) {
            QPDFPageObjectHelper page(pages[index]);
            QPDFObjectHandle resources = page.getAttribute("/Resources", false);
            QPDFObjectHandle fonts = resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle();
            if (!fonts.isDictionary()) {
                continue;
            }
            QVPDFFontManager manager(fonts, cache);
            int read = 0;
            for (const std::string& name : fonts.getKeys()) {
                if (++read > kFontsPerPage) {
                    break;
                }
                if (const std::shared_ptr<const QVPDFFont> font = manager.fontNamed(name)) {
                    exercise(*font);
                }
            }
        }
    } catch (const std::exception&) {
        // a page tree or resources qpdf cannot walk: nothing the font reader decides
    }
    return 0;
}

std::vector<QByteArray> fuzz::seeds() {
    std::vector<QByteArray> seeds = fuzz::pdf::fixtureSeeds(
        QStringList{QString::fromLatin1(pdffixtures::kTextSearch), QString::fromLatin1(pdffixtures::kTextHostile),
                    QString::fromLatin1(pdffixtures::kTextQt), QString::fromLatin1(pdffixtures::kTextGapped),
                    QString::fromLatin1(pdffixtures::kTextStandard), QString::fromLatin1(pdffixtures::kTextType3),
                    QString::fromLatin1(pdffixtures::kTextEmbedded),
                    QString::fromLatin1(pdffixtures::kTextCompatibility)} +
        pdffixtures::damagedFixtureNames());
    seeds.push_back(QByteArrayLiteral(
        "1 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange\n"
        "2 beginbfchar <01> <0041> <8140> <D835DC00> endbfchar 1 beginbfchar <02> <006600660069> endbfchar\n"
        "1 beginbfrange <20> <7E> <0020> endbfrange 1 beginbfrange <80> <82> [<00E4> /odieresis <00FC>] endbfrange\n"
        "1 begincidrange <00> <7F> 1 endcidrange 1 begincidchar <8140> 500 endcidchar\n"));
    seeds.push_back(QByteArrayLiteral("1 beginbfrange <00000000> <FFFFFFFF> <0041> endbfrange"));
    return seeds;
}

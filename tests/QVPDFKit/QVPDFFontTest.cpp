// The font reader: character maps, encodings, widths and metrics, read from font objects made here.
#include "QVPDFKit/QVPDFCMap.h"
#include "QVPDFKit/QVPDFFont.h"
#include "QVPDFKit/QVPDFFontManager.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <string>
#include <vector>

namespace {

using Handle = QPDFObjectHandle;

QString textOf(const QVPDFCMap& map, uint32_t code) {
    return map.textForCode(code).value_or(QStringLiteral("<none>"));
}

TEST(QVPDFCMapTest, ReadsEveryBlockOfEveryKind) {
    // The first bfrange maps each code to 0x0020 plus its distance from 0x20, so 0x61 gives U+0061
    // "a". The array form gives the codes 0x80, 0x81 and 0x82 the three listed destinations in
    // order.
    const QVPDFCMap map = QVPDFCMap::initWithToUnicodeStream(
        "1 begincodespacerange <00> <FF> endcodespacerange\n"
        "1 beginbfchar\n<01> <0041>\nendbfchar\n"
        "2 beginbfchar\n<02> <0042>\n<03><0043>\nendbfchar\n"
        "1 beginbfrange\n<20> <7E> <0020>\nendbfrange\n"
        "1 beginbfrange\n<80> <82> [<00E4> <00F6> <00FC>]\nendbfrange\n");
    EXPECT_EQ(textOf(map, 0x01), QStringLiteral("A"));
    EXPECT_EQ(textOf(map, 0x02), QStringLiteral("B"));  // a second bfchar block is read too
    EXPECT_EQ(textOf(map, 0x03), QStringLiteral("C"));
    EXPECT_EQ(textOf(map, 0x20), QStringLiteral(" "));
    EXPECT_EQ(textOf(map, 0x61), QStringLiteral("a"));
    EXPECT_EQ(textOf(map, 0x7E), QStringLiteral("~"));
    EXPECT_EQ(textOf(map, 0x81), QString::fromUtf8("ö"));  // the array form of bfrange
    EXPECT_EQ(textOf(map, 0x82), QString::fromUtf8("ü"));
    // 0x7F falls between the two ranges and is in no bfchar block, so it has no text.
    EXPECT_EQ(textOf(map, 0x7F), QStringLiteral("<none>"));
}

TEST(QVPDFCMapTest, DestinationsAreWholeUtf16) {
    // Destinations are hex UTF-16. <D835DC00> is one surrogate pair and so one character, while
    // <006600660069> is three characters.
    const QVPDFCMap map = QVPDFCMap::initWithToUnicodeStream(
        "2 beginbfchar\n<0001> <D835DC00>\n<0002> <006600660069>\nendbfchar\n"
        "1 beginbfrange\n<0010> <0012> <D835DC00>\nendbfrange\n");
    EXPECT_EQ(textOf(map, 1), QString::fromUtf8("𝐀"));
    EXPECT_EQ(textOf(map, 2), QStringLiteral("ffi"));      // several characters, not the last one only
    // The range gives code 0x10 the pair. Code 0x12 is two past it, so the low surrogate rises by
    // two, from 0xDC00 to 0xDC02, which is the character two after the first one.
    EXPECT_EQ(textOf(map, 0x12), QString::fromUtf8("𝐂"));  // a range counts up across the surrogate pair
}

TEST(QVPDFCMapTest, AHugeRangeStaysOneEntry) {
    // One bfrange covers every 32-bit code and one cidrange covers every two-byte code. An entry
    // count of 2 shows that each range is kept as a single entry, not expanded code by code.
    const QVPDFCMap map = QVPDFCMap::initWithToUnicodeStream(
        "1 beginbfrange <00000000> <FFFFFFFF> <0041> endbfrange 1 begincidrange <0000> <FFFF> 0 endcidrange");
    EXPECT_EQ(map.entryCount(), 2u);
    // Code 1 is one past the range start, so 0x0041 + 1 gives "B".
    EXPECT_EQ(textOf(map, 1), QStringLiteral("B"));
    EXPECT_EQ(textOf(map, 0xFFFFFFFF), QStringLiteral("<none>"));  // beyond the last character there is none
    // The cidrange gives code 0 CID 0 and counts up with the code, so code 0x1234 gives CID
    // 0x1234.
    EXPECT_EQ(map.cidForCode(0x1234), std::optional<uint32_t>(0x1234));
}

TEST(QVPDFCMapTest, CodesSplitByTheCodespaceRanges) {
    // One-byte codes up to 0x80, two-byte codes from 0x8140: a zero byte is a code of its own, not padding.
    const QVPDFCMap map =
        QVPDFCMap::initWithToUnicodeStream("2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange");
    // 0x41 and 0x00 each fall in the one-byte range. 0x81 0x40 falls in the two-byte range and is
    // read as one code. 0x9F is left with no second byte.
    const std::string bytes("\x41\x00\x81\x40\x9F", 5);
    std::vector<int> lengths;
    // The loop advances by each returned length, walking the bytes the way a shown string is split
    // into codes.
    for (std::size_t at = 0; at < bytes.size();) {
        const int length = map.codeLength(bytes, at, 2);
        lengths.push_back(length);
        at += std::size_t(length);
    }
    EXPECT_EQ(lengths, (std::vector<int>{1, 1, 2, 1}));  // the cut-off last byte stays one code
}

TEST(QVPDFCMapTest, GarbageEndsCleanly) {
    // The inputs are malformed: a block with no count or end, an unfinished array, a codespace
    // bound of five bytes, a range whose end is below its start, an unclosed string, and a bfchar
    // block with an unpaired source.
    const char* texts[] = {"beginbfchar",
                           "beginbfrange <01> [",
                           "begincodespacerange <0000000000> <00> endcodespacerange",
                           "beginbfrange <05> <01> <0041> endbfrange",
                           "(unclosed beginbfchar <01> <0041>",
                           "beginbfchar <01> <0041> <02> endbfchar beginbfchar <03> <0043> endbfchar"};
    for (const char* text : texts) {
        const QVPDFCMap map = QVPDFCMap::initWithToUnicodeStream(text);
        // Whatever the parser keeps from these, it returns with at most two entries, and code 5,
        // which only the reversed range names, stays unmapped.
        EXPECT_LE(map.entryCount(), 2u) << text;
        EXPECT_EQ(textOf(map, 5), QStringLiteral("<none>")) << text;
    }
}

// Each test gets a fresh empty qpdf document, which owns the streams and indirect objects that
// font() makes.
class QVPDFFontTest : public ::testing::Test {
protected:
    void SetUp() override { qpdf.emptyPDF(); }

    // Parses a font dictionary from text and, when a map is given, attaches it as a /ToUnicode
    // stream. It then makes the dictionary indirect before reading it, so the font is read from a
    // numbered object, as it would be in a file.
    std::shared_ptr<QVPDFFont> font(const std::string& dictionary, const std::string& toUnicode = {}) {
        Handle object = Handle::parse(dictionary);
        // An empty map means no /ToUnicode key at all, rather than an empty stream.
        if (!toUnicode.empty()) {
            object.replaceKey("/ToUnicode", Handle::newStream(&qpdf, toUnicode));
        }
        return QVPDFFont::fontWithDictionary(qpdf.makeIndirectObject(object));
    }

    QPDF qpdf;
};

TEST_F(QVPDFFontTest, KindsFollowTheSubtype) {
    struct Case {
        const char* dictionary;
        bool made;
        QVPDFFont::Kind kind;
    };
    // Only the seven listed subtypes make a font. An unknown subtype, a missing /Subtype, a
    // missing /Type or a /Type other than /Font all yield null.
    const Case cases[] = {
        {"<< /Type /Font /Subtype /Type1 >>", true, QVPDFFont::Kind::Type1},
        {"<< /Type /Font /Subtype /MMType1 >>", true, QVPDFFont::Kind::MMType1},
        {"<< /Type /Font /Subtype /Type3 >>", true, QVPDFFont::Kind::Type3},
        {"<< /Type /Font /Subtype /TrueType >>", true, QVPDFFont::Kind::TrueType},
        {"<< /Type /Font /Subtype /Type0 >>", true, QVPDFFont::Kind::Type0},
        {"<< /Type /Font /Subtype /CIDFontType0 >>", true, QVPDFFont::Kind::CIDType0},
        {"<< /Type /Font /Subtype /CIDFontType2 >>", true, QVPDFFont::Kind::CIDType2},
        {"<< /Type /Font /Subtype /OpenType >>", false, {}},
        {"<< /Type /Font >>", false, {}},
        {"<< /Subtype /Type1 >>", false, {}},
        {"<< /Type /XObject /Subtype /Type1 >>", false, {}},
    };
    for (const Case& test : cases) {
        const std::shared_ptr<QVPDFFont> made = font(test.dictionary);
        EXPECT_EQ(made != nullptr, test.made) << test.dictionary;
        // The kind is checked only when a font was both made and expected, so a font made by
        // mistake is reported once, by the line above.
        if (made && test.made) {
            EXPECT_EQ(made->kind(), test.kind) << test.dictionary;
        }
    }
}

TEST_F(QVPDFFontTest, SimpleFontsDecodeToUnicodeFirstThenTheEncoding) {
    struct Case {
        const char* dictionary;
        const char* toUnicode;
        std::string bytes;
        const char* text;
    };
    // The Differences array assigns names from code 65 on. A becomes fi, B takes a uni name
    // holding two characters ("AB"), and C takes an underscore ligature name ("ffl"). D takes an
    // unknown name and yields nothing, while E keeps WinAnsi, giving "ﬁABfflE". In the standard
    // Latin encoding the apostrophe byte is a right single quote, hence "Don’t".
    const Case cases[] = {
        {"<< /Type /Font /Subtype /Type1 /Encoding /WinAnsiEncoding >>", "", "\x80 \x93Hi\x94", "€ “Hi”"},
        {"<< /Type /Font /Subtype /Type1 /Encoding /MacRomanEncoding >>", "", "\x80\xDE\xA5", "Äﬁ•"},
        {"<< /Type /Font /Subtype /TrueType >>", "1 beginbfchar <01> <0041> endbfchar", "\x01", "A"},
        // The map is read first; codes it leaves out fall back to the encoding.
        {"<< /Type /Font /Subtype /Type1 /Encoding /WinAnsiEncoding >>", "1 beginbfchar <80> <0045> endbfchar", "\x80x",
         "Ex"},
        {"<< /Type /Font /Subtype /Type1 /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /fi /uni00410042 "
         "/f_f_l /notaname] >> >>",
         "", "ABCDE", "ﬁABfflE"},
        // No encoding named: the standard Latin one.
        {"<< /Type /Font /Subtype /Type1 >>", "", "Don't", "Don’t"},
    };
    for (const Case& test : cases) {
        const std::shared_ptr<QVPDFFont> made = font(test.dictionary, test.toUnicode);
        ASSERT_TRUE(made) << test.dictionary;
        // Each byte is decoded through the ToUnicode map where the map has it, and through the
        // encoding otherwise.
        EXPECT_EQ(made->stringWithPDFString(test.bytes), QString::fromUtf8(test.text)) << test.dictionary;
    }
}

TEST_F(QVPDFFontTest, SimpleWidthsAndMetricsTakeRealNumbers) {
    // /FirstChar 65 puts 500 at A, 612.5 at B and a string at C. The size multiplies the width, so
    // A at size 10 gives 5000 and B gives 6125. C has no number, so AvgWidth 450 is used rather
    // than MissingWidth 0, giving 4500.
    const std::shared_ptr<QVPDFFont> made = font(
        "<< /Type /Font /Subtype /TrueType /FirstChar 65 /Widths [500 612.5 (x)] /FontDescriptor << /Type "
        "/FontDescriptor /Ascent 718.5 /Descent -207 /MissingWidth 0 /AvgWidth 450 /FontBBox [-10 -200 1000 "
        "900] /FontName /Fixture >> >>");
    ASSERT_TRUE(made);
    EXPECT_DOUBLE_EQ(made->widthOfCharacter('A', 10), 5000);
    EXPECT_DOUBLE_EQ(made->widthOfCharacter('B', 10), 6125);
    EXPECT_DOUBLE_EQ(made->widthOfCharacter('C', 10), 4500);  // no number: the average width
    EXPECT_DOUBLE_EQ(made->maxY(), 718.5);
    EXPECT_DOUBLE_EQ(made->minY(), -207);
    EXPECT_EQ(made->fontDescriptor()->fontName, QStringLiteral("Fixture"));
    // FontBBox lists two corners. The rectangle's width is 1000 − (−10) = 1010 and its height is
    // 900 − (−200) = 1100.
    EXPECT_EQ(made->fontDescriptor()->boundsRect, QRectF(-10, -200, 1010, 1100));
}

TEST_F(QVPDFFontTest, Type3WidthsFollowTheFontMatrix) {
    const std::shared_ptr<QVPDFFont> made =
        font("<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FirstChar 65 /Widths [50] >>");
    ASSERT_TRUE(made);
    // The glyph-space width 50 goes through the matrix scale 0.01 to 0.5 text units, which is 500
    // in the thousandths the other widths use.
    EXPECT_DOUBLE_EQ(made->widthOfCharacter('A', 1), 500);
}

TEST_F(QVPDFFontTest, Type3HeightsFollowTheBoundingBoxThroughTheMatrix) {
    struct Case {
        const char* dictionary;
        double ascent;
        double descent;
    };
    // With no descriptor, the box's top and bottom go through the matrix's y scale into
    // thousandths: 90 × 0.01 × 1000 = 900, and −20 gives −200. A negative y scale turns them over,
    // so the top becomes 200 and the bottom −900.
    const Case cases[] = {
        {"<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 -350 1000 950] >>", 950, -350},
        {"<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FontBBox [0 -20 80 90] >>", 900, -200},
        {"<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 -0.01 0 0] /FontBBox [0 -20 80 90] >>", 200, -900},
        // A descriptor's own heights stand.
        {"<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 -350 1000 950] "
         "/FontDescriptor << /Ascent 700 /Descent -100 >> >>",
         700, -100},
        // Nothing to go by: no height.
        {"<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 0 0] >>", 0, 0},
    };
    for (const Case& test : cases) {
        const std::shared_ptr<QVPDFFont> made = font(test.dictionary);
        ASSERT_TRUE(made) << test.dictionary;
        // EXPECT_NEAR allows for rounding in the matrix product.
        EXPECT_NEAR(made->maxY(), test.ascent, 1e-3) << test.dictionary;
        EXPECT_NEAR(made->minY(), test.descent, 1e-3) << test.dictionary;
    }
}

TEST_F(QVPDFFontTest, StandardFontsWithoutWidthsUseTheirOwnMetrics) {
    struct Case {
        const char* dictionary;
        const char* text;  // shown bytes
        double width;      // their advance at size 1, thousandths
        double ascent;
        double descent;
    };
    // The expected widths are the standard metrics added per byte. For Helvetica that is H 722, x
    // 500, g 556 and space 278. The Courier name carries a subset prefix and still finds its
    // metrics, at 600 for each of eight bytes, 4800 in all. When the file gives widths, no
    // standard metrics are loaded, so the heights stay 0.
    const Case cases[] = {
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", "Hxg ", 722 + 500 + 556 + 278, 718, -207},
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>", "W\xE9", 944 + 556,
         718, -207},
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>", "Hxg", 722 + 500 + 500,
         683, -217},
        {"<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Courier >>", "any text", 8 * 600, 629, -157},
        // A Differences name is looked up by name.
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Italic /Encoding << /Differences [1 /fi] >> >>", "\001", 500,
         683, -217},
        // The symbol fonts use their own codes.
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>", "a", 631, 1010, -293},
        // A width the file gives wins: none is looked up.
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 72 /Widths [100] >>", "H", 100, 0, 0},
        // A font that is no standard font keeps no widths.
        {"<< /Type /Font /Subtype /Type1 /BaseFont /FixtureSans >>", "Hxg", 0, 0, 0},
    };
    for (const Case& test : cases) {
        const std::shared_ptr<QVPDFFont> made = font(test.dictionary);
        ASSERT_TRUE(made) << test.dictionary;
        double width = 0;
        for (const char byte : std::string(test.text)) {
            // Bytes are cast to unsigned char so that codes above 0x7F are passed as 128–255, not
            // as negative values.
            width += made->widthOfCharacter(static_cast<unsigned char>(byte), 1);
        }
        EXPECT_NEAR(width, test.width, 1e-3) << test.dictionary;
        EXPECT_DOUBLE_EQ(made->maxY(), test.ascent) << test.dictionary;
        EXPECT_DOUBLE_EQ(made->minY(), test.descent) << test.dictionary;
    }
}

TEST_F(QVPDFFontTest, CompositeWidthRangesStayRanges) {
    // The W array first gives every CID from 0 to 2147483647 a width of 500, which is kept as one
    // range. Its array form then lists CID 10 as 300, CID 11 as 310.5 and CID 12 as a string.
    const std::shared_ptr<QVPDFFont> made = font(
        "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 "
        "/DW 700 /W [0 2147483647 500 10 [300 310.5 (x)]] /FontDescriptor << /Type /FontDescriptor /Ascent 800 "
        "/Descent -200 >> >>] >>");
    ASSERT_TRUE(made);
    const auto* type0 = dynamic_cast<const QVPDFType0Font*>(made.get());
    ASSERT_TRUE(type0);
    ASSERT_EQ(type0->descendantFonts().size(), 1u);
    // Identity-H makes code 0xFFFF CID 0xFFFF, which lies inside the range, so 500 at size 2 gives
    // 1000.
    EXPECT_DOUBLE_EQ(made->widthOfCharacter(0xFFFF, 2), 1000);  // in the huge range
    // A listed entry comes before the range that starts earlier only where it is listed.
    EXPECT_DOUBLE_EQ(type0->descendantFonts().front()->listedWidth(2000000000).value_or(-1), 500);
    EXPECT_DOUBLE_EQ(type0->descendantFonts().front()->listedWidth(11).value_or(-1), 310.5);
    EXPECT_DOUBLE_EQ(type0->descendantFonts().front()->listedWidth(12).value_or(-1), 500);  // not a number: the range
    // metricsFont is the font the Type0 font takes its heights from.
    ASSERT_TRUE(made->metricsFont());
    EXPECT_DOUBLE_EQ(made->metricsFont()->maxY(), 800);
    EXPECT_DOUBLE_EQ(made->maxY(), 800);  // the descriptor of the first descendant
}

TEST_F(QVPDFFontTest, Type0CodesSplitByTheirEncoding) {
    // The encoding CMap reads codes 00–7F as one byte and 8000–FFFF as two. Codes 00–7F get CIDs
    // counting up from 1, and code 8000 gets CID 500.
    const char* encoding =
        "1 begincodespacerange <00> <7F> endcodespacerange 1 begincodespacerange <8000> <FFFF> endcodespacerange "
        "1 begincidrange <00> <7F> 1 endcidrange 1 begincidchar <8000> 500 endcidchar";
    Handle dictionary = Handle::parse(
        "<< /Type /Font /Subtype /Type0 /DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 /W [1 [100 200] 500 "
        "[900]] >>] >>");
    dictionary.replaceKey("/Encoding", Handle::newStream(&qpdf, encoding));
    dictionary.replaceKey("/ToUnicode", Handle::newStream(&qpdf, "2 beginbfchar <00> <0041> <8000> <0042> endbfchar"));
    const std::shared_ptr<QVPDFFont> made = QVPDFFont::fontWithDictionary(qpdf.makeIndirectObject(dictionary));
    ASSERT_TRUE(made);
    std::vector<QVPDFFont::Code> codes;
    // The four bytes split into 00, then 80 00, then 01: three codes of lengths 1, 2 and 1.
    made->splitCodes(std::string("\x00\x80\x00\x01", 4), codes);
    ASSERT_EQ(codes.size(), 3u);
    EXPECT_EQ(codes[0].value, 0u);
    EXPECT_EQ(codes[1].value, 0x8000u);
    EXPECT_EQ(codes[1].length, 2);
    // The ToUnicode map gives 00 as "A" and 8000 as "B", so the three bytes are two codes and read
    // "AB".
    EXPECT_EQ(made->stringWithPDFString(std::string("\x00\x80\x00", 3)), QStringLiteral("AB"));
    EXPECT_DOUBLE_EQ(made->widthOfCharacter(0x00, 1), 100);    // CID 1
    EXPECT_DOUBLE_EQ(made->widthOfCharacter(0x8000, 1), 900);  // CID 500
}

TEST_F(QVPDFFontTest, Type0SkipsDescendantsOfUnknownKinds) {
    // The descendants are a Type1 font, which is not a CID kind, the integer 7, and a dictionary
    // with no subtype. None of them is kept.
    const std::shared_ptr<QVPDFFont> made = font(
        "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /Type /Font /Subtype /Type1 >> 7 "
        "<< /Type /Font >>] >>");
    ASSERT_TRUE(made);
    EXPECT_TRUE(static_cast<const QVPDFType0Font&>(*made).descendantFonts().empty());
    EXPECT_EQ(made->metricsFont(), nullptr);
    // With no descendant there is nothing to take widths from, so any code is 0 wide.
    EXPECT_DOUBLE_EQ(made->widthOfCharacter(1, 12), 0);
}

TEST_F(QVPDFFontTest, TheCacheReadsEachFontOnce) {
    // F1 and F2 name one indirect object, while F3 is a direct dictionary.
    const Handle shared = qpdf.makeIndirectObject(Handle::parse("<< /Type /Font /Subtype /Type1 >>"));
    Handle fonts = Handle::newDictionary();
    fonts.replaceKey("/F1", shared);
    fonts.replaceKey("/F2", shared);
    fonts.replaceKey("/F3", Handle::parse("<< /Type /Font /Subtype /Type1 >>"));  // direct: no number to key it by
    QVPDFFontCache cache;
    // Three managers over one cache stand in for three pages.
    for (int page = 0; page < 3; ++page) {
        QVPDFFontManager manager(fonts, cache);
        EXPECT_TRUE(manager.fontNamed("/F1"));
        EXPECT_EQ(manager.fontNamed("/F1"), manager.fontNamed("/F2"));
        EXPECT_TRUE(manager.fontNamed("/F3"));
        EXPECT_FALSE(manager.fontNamed("/Missing"));
    }
    // The shared indirect font is read once for all three managers and both of its names. F3 has
    // no object number, so each of the three managers reads it again: 1 + 3.
    EXPECT_EQ(cache.fontsRead(), 1 + 3);
}

}  // namespace

namespace {

TEST_F(QVPDFFontTest, FontsOfOneSearchDecodeWithinABudget) {
    const std::string map = "1 beginbfchar <01> <0041> endbfchar";
    Handle fonts = Handle::newDictionary();
    for (const char* name : {"/F1", "/F2"}) {
        Handle dictionary = Handle::parse("<< /Type /Font /Subtype /TrueType >>");
        dictionary.replaceKey("/ToUnicode", Handle::newStream(&qpdf, map));
        fonts.replaceKey(name, qpdf.makeIndirectObject(dictionary));
    }
    // The budget is the map's length plus 10. It leaves room for the first font's map, but, as the
    // last check shows, not for the second.
    QVPDFFontCache cache(map.size() + 10);
    QVPDFFontManager manager(fonts, cache);
    ASSERT_TRUE(manager.fontNamed("/F1"));
    ASSERT_TRUE(manager.fontNamed("/F2"));
    EXPECT_TRUE(manager.fontNamed("/F1")->toUnicode());
    // The second font is still returned, but its ToUnicode map was not read.
    EXPECT_FALSE(manager.fontNamed("/F2")->toUnicode());  // the budget is spent: read, but without its map
}

}  // namespace

#include "QVPDFKit/QVPDFStringScanner.h"

namespace {

// Records where matches end: the number of codes scanned when each was found.
class MatchRecorder : public QVPDFStringScannerDelegate {
public:
    void didStartMatchingString(int) override { ++started; }
    void didScanCharacter(const QVPDFFont::Code&) override { ++scanned; }
    void foundString(int) override { ends.push_back(scanned); }
    void didAbandonMatchingString(int) override { ++abandoned; }

    // `started` counts candidates begun and `abandoned` counts those dropped. `scanned` counts
    // every code, so each recorded end is the code count at which a match completed.
    int started = 0;
    int scanned = 0;
    int abandoned = 0;
    std::vector<int> ends;
};

TEST_F(QVPDFFontTest, TheStringScannerFindsEveryOccurrence) {
    const std::shared_ptr<QVPDFFont> winAnsi = font("<< /Type /Font /Subtype /Type1 /Encoding /WinAnsiEncoding >>");
    ASSERT_TRUE(winAnsi);
    // A font whose map gives its code 9 and its space glyph as tabs, as some producers write them.
    const std::shared_ptr<QVPDFFont> tabbed =
        font("<< /Type /Font /Subtype /Type1 /Encoding /WinAnsiEncoding >>",
             "2 beginbfchar <09> <0009> <20> <0009> endbfchar 1 beginbfrange <21> <FF> <0021> endbfrange");
    ASSERT_TRUE(tabbed);
    struct Case {
        const char* keyword;
        std::vector<std::string> strings;  // shown one after the other
        std::vector<int> ends;
    };
    // "aab" in "aaab" fails from the first a and succeeds from the second, ending at code 4. "aa"
    // in "aaa" finds overlapping matches ending at 2 and 3. "abab" spans three appended strings,
    // ending at 4 and 6. Case is ignored. The three blanks in "two \t\xA0year" count as one, so
    // that match ends after 10 codes.
    const Case cases[] = {
        {"aab", {"aaab"}, {4}},
        {"aa", {"aaa"}, {2, 3}},
        {"abab", {"ab", "a", "bab"}, {4, 6}},
        {"First", {"FIRST first"}, {5, 11}},
        {"\xEF\xAC\x81rst", {"first"}, {5}},  // a ligature in the keyword counts as its letters
        {"\xE2\x82\xAC", {"100 \x80"}, {5}},
        {"", {"anything"}, {}},
        {"x", {""}, {}},
        // White space is one class, in the text and in the keyword; a run of it counts as one.
        {"two year", {"two\ty", "ear"}, {8}},     // the space glyph read as a tab
        {"two year", {"two\xA0year"}, {8}},       // a no-break space
        {"two\xC2\xA0year", {"two year"}, {8}},   // the keyword's no-break space
        {"two\tyear", {"two \t\xA0year"}, {10}},  // a run of white space
        {" two  year ", {"two year"}, {8}},       // the keyword's ends are trimmed
        {"two year", {"twoyear"}, {}},
        {"   ", {"a b c"}, {}},
    };
    for (const Case& test : cases) {
        MatchRecorder recorder;
        QVPDFStringScanner scanner(QString::fromUtf8(test.keyword));
        scanner.setDelegate(&recorder);
        for (const std::string& string : test.strings) {
            // A string holding a tab byte is shown with the tabbed font, and any other with the
            // plain WinAnsi one.
            scanner.appendPDFString(string, string.find('\t') != std::string::npos ? tabbed.get() : winAnsi.get());
        }
        EXPECT_EQ(recorder.ends, test.ends) << test.keyword;
        // Every candidate that began either matched, failed or is still in progress.
        EXPECT_LE(int(test.ends.size()) + recorder.abandoned, recorder.started) << test.keyword;
    }
}

TEST_F(QVPDFFontTest, AWordGapMatchesWhiteSpace) {
    const std::shared_ptr<QVPDFFont> winAnsi = font("<< /Type /Font /Subtype /Type1 /Encoding /WinAnsiEncoding >>");
    struct Case {
        const char* keyword;
        int found;
    };
    // "Sales" and "team" shown with a gap between them, and with a gap after a space.
    const Case cases[] = {{"sales team", 1}, {"salesteam", 0}, {"sales  team", 1}, {"team", 1}};
    for (const Case& test : cases) {
        for (const bool spaceToo : {false, true}) {
            MatchRecorder recorder;
            QVPDFStringScanner scanner(QString::fromUtf8(test.keyword));
            scanner.setDelegate(&recorder);
            scanner.appendPDFString(spaceToo ? "Sales " : "Sales", winAnsi.get());
            // appendWordGap stands for the space between two shown strings that neither string
            // holds.
            scanner.appendWordGap();
            scanner.appendPDFString("team", winAnsi.get());
            EXPECT_EQ(int(recorder.ends.size()), test.found) << test.keyword << (spaceToo ? " after a space" : "");
        }
    }
}

TEST_F(QVPDFFontTest, ResettingTheStringScannerAbandonsItsCandidates) {
    const std::shared_ptr<QVPDFFont> winAnsi = font("<< /Type /Font /Subtype /Type1 /Encoding /WinAnsiEncoding >>");
    MatchRecorder recorder;
    QVPDFStringScanner scanner(QStringLiteral("salesteam"));
    scanner.setDelegate(&recorder);
    scanner.appendPDFString("Sales", winAnsi.get());
    // reset drops the candidate begun on "Sales", so "team" cannot complete it, and every
    // candidate that started is reported as abandoned.
    scanner.reset();
    scanner.appendPDFString("team", winAnsi.get());
    EXPECT_TRUE(recorder.ends.empty());
    EXPECT_EQ(recorder.abandoned, recorder.started);
    // Nine codes were scanned before this call, five for "Sales" and four for "team". With a null
    // font this string adds none, so the count stays 9.
    scanner.appendPDFString("Salesteam", nullptr);  // without a font nothing is scanned
    EXPECT_EQ(recorder.scanned, 9);
}

}  // namespace

#include "QVPDFKit/QVPDFFontProgram.h"
#include "tools/pdf-fixtures/FontProgramFixtures.h"

namespace {

// Simple fonts over programs made here (TeX's layout: "ff" 11, "fi" 12, "ffi" 14, "ffl" 15, "Gamma" 0, "Omega" 10,
// "alpha" 0xA1, "pi" 0xB0; "Omega" reads as the ohm sign, as other readers read it): where the dictionary names no base
// encoding, the codes mean what the program says.
TEST_F(QVPDFFontTest, EmbeddedProgramsLendTheirEncodingWhereTheDictionaryNamesNone) {
    using pdffixtures::CffOptions;
    const std::vector<pdffixtures::FixtureGlyph>& glyphs = pdffixtures::texGlyphs();
    const pdffixtures::Type1Program type1 = pdffixtures::type1Program("FixtureTeX", glyphs);
    const pdffixtures::Type1Program type1Standard = pdffixtures::type1Program("FixtureStd", glyphs, true);
    // Three CFF variants: one whose supplements name codes 0xF0 and 0xF1 as alpha and fi, one
    // built with the ranges option, and one built with the standardEncoding option.
    CffOptions supplemented;
    supplemented.supplements = {{0xF0, "alpha"}, {0xF1, "fi"}};
    CffOptions ranges;
    ranges.ranges = true;
    CffOptions standard;
    standard.standardEncoding = true;
    const std::string cff = pdffixtures::cffProgram("FixtureCff", glyphs, supplemented);
    struct Program {
        const char* key;  // in the descriptor
        const char* subtype;
        std::string bytes;
        // The Type1 programs' length is written as /Length1 only when it is non-zero; the CFF
        // programs get none.
        std::size_t length1;
    };
    const Program programs[] = {
        {"/FontFile", nullptr, type1.bytes, type1.length1},
        {"/FontFile", nullptr, type1Standard.bytes, type1Standard.length1},
        {"/FontFile3", "/Type1C", cff, 0},
        {"/FontFile3", "/Type1C", pdffixtures::cffProgram("FixtureCff", glyphs, ranges), 0},
        {"/FontFile3", "/Type1C", pdffixtures::cffProgram("FixtureCff", glyphs, standard), 0},
        {"/FontFile3", "/OpenType", pdffixtures::openTypeProgram(cff), 0},
        {"/FontFile3", "/Type1C", cff.substr(0, 40), 0},        // cut short: nothing to read
        {"/FontFile", nullptr, type1.bytes.substr(0, 300), 0},  // cut before its encoding
    };
    struct Case {
        int program;
        const char* flagsAndEncoding;  // added to the font dictionary
        std::string bytes;
        const char* text;
    };
    // In the Differences case with no base, A becomes alpha, while 0x0C and 0xB0 keep the
    // program's fi and pi. With a StandardEncoding base, the base decides every code other than A:
    // 0x0C has no name there, and 0xAE is fi. The unknown /NoSuchEncoding is ignored, so the
    // program's encoding gives 0x0C as fi.
    const Case cases[] = {
        {0, "",
         std::string("o\x0e"
                     "cial \x0clled \xa1\xb0 \x00\x0a\x0b\x0f",
                     20),
         "oﬃcial ﬁlled απ Γ\u2126ﬀﬄ"},
        {0, "/Flags 4", "\x0c\xa1", "ﬁα"},  // symbolic: the same
        // A named base encoding wins over the program's for every code, in a symbolic font too.
        {0, "/Flags 4 /Encoding /WinAnsiEncoding",
         "\xa1"
         "A",
         "¡A"},
        // Differences without a base apply over the program's encoding, with one over the named base.
        {0, "/Encoding << /Differences [65 /alpha] >>", "A\x0c\xb0", "αﬁπ"},
        {0, "/Encoding << /BaseEncoding /StandardEncoding /Differences [65 /alpha] >>", "A\x0c\xae", "αﬁ"},
        {0, "/Encoding /NoSuchEncoding", "\x0c", "ﬁ"},
        {1, "",
         "\x0c\xae"
         "a",
         "ﬁa"},  // the program says "StandardEncoding"
        {2, "",
         "o\x0e"
         "cial \xa1\xb0\xf0\xf1",
         "oﬃcial απαﬁ"},  // supplements name further codes
        {2, "/Encoding << /Differences [240 /pi] >>", "\xf0\xf1", "πﬁ"},
        {3, "", std::string("\x00\x0a\x0b\x0c\x0e\x0f\x10\x11 Ab\xb0", 12), "Γ\u2126ﬀﬁﬃﬄıȷ Abπ"},
        {4, "", "\x0c\xae", "ﬁ"},
        {5, "", "\x0c\xa1", "ﬁα"},
        {6, "",
         "\x0c"
         "a",
         "a"},  // an unreadable program: the standard encoding, as before
        {7, "",
         "\x0c"
         "a",
         "a"},
    };
    for (const Case& test : cases) {
        const Program& program = programs[test.program];
        // The program is stored in the descriptor under its key. Only FontFile3 programs get a
        // /Subtype.
        Handle stream = Handle::newStream(&qpdf, program.bytes);
        if (program.subtype) {
            stream.getDict().replaceKey("/Subtype", Handle::newName(program.subtype));
        }
        if (program.length1 > 0) {
            stream.getDict().replaceKey("/Length1", Handle::newInteger(static_cast<long long>(program.length1)));
        }
        Handle dictionary =
            Handle::parse(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /FixtureTeX ") + test.flagsAndEncoding +
                          " /FontDescriptor << /Type /FontDescriptor /FontName /FixtureTeX >> >>");
        // The descriptor is a direct dictionary inside the font, so replacing a key on the handle
        // from getKey changes the font dictionary itself.
        dictionary.getKey("/FontDescriptor").replaceKey(program.key, stream);
        const std::shared_ptr<QVPDFFont> made = QVPDFFont::fontWithDictionary(qpdf.makeIndirectObject(dictionary));
        ASSERT_TRUE(made) << test.program << " " << test.flagsAndEncoding;
        EXPECT_EQ(made->stringWithPDFString(test.bytes), QString::fromUtf8(test.text))
            << "program " << test.program << " " << test.flagsAndEncoding;
    }
}

// The readers of the programs on their own: the names they give, and nothing from input they cannot walk.
TEST(QVPDFFontProgramTest, ReadsTheNamesTheProgramsGive) {
    const std::vector<pdffixtures::FixtureGlyph>& glyphs = pdffixtures::texGlyphs();
    const pdffixtures::Type1Program type1 = pdffixtures::type1Program("FixtureTeX", glyphs);
    const std::string cff = pdffixtures::cffProgram("FixtureCff", glyphs);
    // These are four readings of the same glyph table: the Type1 program with and without its
    // length, the CFF, and the CFF wrapped as OpenType. Each must give the same names.
    for (const std::optional<qvpdf::fontprogram::BuiltinEncoding>& encoding :
         {qvpdf::fontprogram::type1Encoding(type1.bytes, type1.length1), qvpdf::fontprogram::type1Encoding(type1.bytes),
          qvpdf::fontprogram::cffEncoding(cff),
          qvpdf::fontprogram::openTypeEncoding(pdffixtures::openTypeProgram(cff))}) {
        ASSERT_TRUE(encoding);
        EXPECT_FALSE(encoding->standard);
        // For each of the 256 codes, the expected name is that of the last fixture glyph with that
        // code, or empty where no glyph has it.
        for (int code = 0; code < 256; ++code) {
            std::string expected;
            for (const pdffixtures::FixtureGlyph& glyph : glyphs) {
                expected = glyph.code == code ? glyph.name : expected;
            }
            EXPECT_EQ(encoding->names[std::size_t(code)], expected) << code;
        }
    }
    // The encrypted part is never read: a name there is not the encoding's.
    const std::string hidden = "/FontType 1 def currentfile eexec /Encoding 256 array dup 65 /alpha put readonly def";
    // The inputs are an empty string, a bare /Encoding key, codes outside 0–255, an encoding
    // placed only after eexec, and two short binary headers, one of them starting with the
    // OpenType tag "OTTO".
    const std::string garbage[] = {"",
                                   "/Encoding",
                                   "/Encoding 256 array dup 300 /x put dup -1 /y put def",
                                   hidden,
                                   std::string("\x01\x00\x04\x04\xff\xff", 6),
                                   "OTTO\x00\x01"};
    for (const std::string& input : garbage) {
        // Every reader gets every input, so each one must return no encoding for input of another
        // program's kind as well.
        EXPECT_FALSE(qvpdf::fontprogram::type1Encoding(input)) << input;
        EXPECT_FALSE(qvpdf::fontprogram::cffEncoding(input)) << input;
        EXPECT_FALSE(qvpdf::fontprogram::openTypeEncoding(input)) << input;
    }
}

}  // namespace

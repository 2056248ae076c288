/*
 * Writes small PDF files whose text exercises extraction: split and kerned words, ligature and
 * custom encodings, two-byte fonts with ToUnicode maps, Type 3 and embedded programs, malformed
 * content streams, and form fields. Most writers build their file with qpdf through a Document.
 * startDocument empties it, addPage appends pages and collects them, and finishDocument links the
 * collected pages under the root /Pages node and hands the result to writeFixtureFile. Font
 * helpers return indirect font objects, which fontResources gathers into a /Resources dictionary.
 * writeTextQt draws with QPainter on a QPdfWriter instead, and a name table at the end drives
 * textFixtureNames and writeTextFixture.
 */
#include "tools/pdf-fixtures/TextFixtures.h"

#include "tools/pdf-fixtures/FixtureWriter.h"
#include "tools/pdf-fixtures/FontProgramFixtures.h"

#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <locale>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace pdffixtures {

namespace {

using Handle = QPDFObjectHandle;

// The classic locale writes numbers in PDF syntax, with a dot as the decimal mark and no digit
// grouping, whatever the process-wide locale is.
std::ostringstream textStream() {
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    return stream;
}

// The widths of the simple fonts made here: varied, so that a width read for the wrong code shows.
int simpleWidth(int code) {
    // Code 32 gets 250, and any other code gets 400 plus (code × 37) mod 300, so 400 to 699. For
    // code 65, 65 × 37 = 2405, mod 300 is 5, giving 405.
    return code == 32 ? 250 : 400 + (code * 37) % 300;
}

// There is one entry per code from 32 through 255, 224 in all, so entry i holds the width of code
// 32 + i. This matches /FirstChar 32 and /LastChar 255 in simpleFont.
Handle simpleWidths() {
    Handle widths = Handle::newArray();
    for (int code = 32; code <= 255; ++code) {
        widths.appendItem(Handle::newInteger(simpleWidth(code)));
    }
    return widths;
}

// Ascent and descent fill their own keys and also the vertical extent of /FontBBox. Flags 32 is
// the nonsymbolic bit of the PDF font flags. The descriptor is made indirect, so each call yields
// a new object.
Handle descriptor(QPDF& qpdf, const char* name, int ascent, int descent) {
    std::ostringstream text = textStream();
    text << "<< /Type /FontDescriptor /FontName /" << name << " /Flags 32 /FontBBox [-100 " << descent << " 1000 "
         << ascent << "] /ItalicAngle 0 /Ascent " << ascent << " /Descent " << descent
         << " /CapHeight 700 /StemV 80 >>";
    return qpdf.makeIndirectObject(Handle::parse(text.str()));
}

// Builds a Type1 font with no embedded program. The encoding may be a name or an encoding
// dictionary and is stored as given. Each call makes its own descriptor with ascent 750 and
// descent -250.
Handle simpleFont(QPDF& qpdf, const char* baseFont, Handle encoding) {
    Handle font = Handle::parse("<< /Type /Font /Subtype /Type1 /FirstChar 32 /LastChar 255 >>");
    font.replaceKey("/BaseFont", Handle::newName(std::string("/") + baseFont));
    font.replaceKey("/Widths", simpleWidths());
    font.replaceKey("/Encoding", encoding);
    font.replaceKey("/FontDescriptor", descriptor(qpdf, baseFont, 750, -250));
    return qpdf.makeIndirectObject(font);
}

// Several blocks of each kind: the reader must read them all.
constexpr char kType0ToUnicode[] = R"(/CIDInit /ProcSet findresource begin
12 dict begin
begincmap
/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def
/CMapName /Fixture-UCS def
/CMapType 2 def
1 begincodespacerange
<0000> <FFFF>
endcodespacerange
2 beginbfchar
<0001> <0053>
<0002> <0061>
endbfchar
1 beginbfchar
<0003> <006C>
endbfchar
1 beginbfrange
<0004> <0005> [<0065> <0073>]
endbfrange
2 beginbfrange
<0010> <0019> <0030>
<0100> <0100> <0078>
endbfrange
2 beginbfchar
<0020> <D835DC00>
<0021> <00660066>
endbfchar
endcmap
CMapName currentdict /CMap defineresource pop
end
end
)";

// widths is parsed as the CID font's /W array, and toUnicode becomes the /ToUnicode stream. With
// /Identity-H, each two-byte code is used directly as its CID, so a /W entry for CID n sets the
// width of code n. CIDs that /W leaves out take /DW 1000.
Handle type0Font(QPDF& qpdf, const std::string& widths, const std::string& toUnicode) {
    Handle cidFont = Handle::parse(
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /FixtureSans /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (Identity) /Supplement 0 >> /DW 1000 >>");
    cidFont.replaceKey("/W", Handle::parse(widths));
    cidFont.replaceKey("/FontDescriptor", descriptor(qpdf, "FixtureSans", 800, -200));
    Handle font = Handle::parse("<< /Type /Font /Subtype /Type0 /BaseFont /FixtureSans /Encoding /Identity-H >>");
    Handle descendants = Handle::newArray();
    descendants.appendItem(qpdf.makeIndirectObject(cidFont));
    font.replaceKey("/DescendantFonts", descendants);
    font.replaceKey("/ToUnicode", Handle::newStream(&qpdf, toUnicode));
    return qpdf.makeIndirectObject(font);
}

// Holds the qpdf document being built and, in kids, the pages addPage has made; the page tree sees
// them only once finishDocument runs.
struct Document {
    QPDF qpdf;
    Handle kids = Handle::newArray();
};

// Must run before addPage, which reads /Pages from the root that emptyPDF sets up.
void startDocument(Document& document) {
    document.qpdf.emptyPDF();
}

// Every page is 612 by 792 points, and its content stream is stored as given. The page is made
// indirect and appended to kids. The returned handle lets callers point annotations at it through
// /P.
Handle addPage(Document& document, const std::string& content, Handle resources) {
    Handle page = Handle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>");
    page.replaceKey("/Parent", document.qpdf.getRoot().getKey("/Pages"));
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", Handle::newStream(&document.qpdf, content));
    page = document.qpdf.makeIndirectObject(page);
    document.kids.appendItem(page);
    return page;
}

// /Count is taken from the number of collected pages, so it always matches /Kids.
void finishDocument(Document& document, const QString& path) {
    Handle pages = document.qpdf.getRoot().getKey("/Pages");
    pages.replaceKey("/Kids", document.kids);
    pages.replaceKey("/Count", Handle::newInteger(document.kids.getArrayNItems()));
    writeFixtureFile(document.qpdf, path);
}

// Keys come without the leading slash, and this function adds it. A name given twice keeps the
// later font. The result holds only /Font, so callers that need /XObject add it themselves.
Handle fontResources(const std::vector<std::pair<const char*, Handle>>& fonts) {
    Handle dictionary = Handle::newDictionary();
    for (const auto& [name, font] : fonts) {
        dictionary.replaceKey(std::string("/") + name, font);
    }
    Handle resources = Handle::newDictionary();
    resources.replaceKey("/Font", dictionary);
    return resources;
}

// Builds eight pages of text that a search has to piece together. They cover word pieces in
// separate Tj calls, ligature codes, gaps made only by TJ offsets, two-byte codes, a form XObject,
// rotated and scaled text matrices, and each text-state operator.
void writeTextSearch(const QString& path) {
    Document document;
    startDocument(document);
    QPDF& qpdf = document.qpdf;
    const Handle f1 = simpleFont(qpdf, "FixtureSerif", Handle::newName("/WinAnsiEncoding"));
    const Handle f2 =
        simpleFont(qpdf, "FixtureBook",
                   Handle::parse("<< /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [1 /fi /fl] >>"));
    // The /W array lines up with kType0ToUnicode. CIDs 1 to 5 get 500 to 580, and 16 to 25 (hex
    // 0010 to 0019) all get 600. CIDs 32 and 33 (hex 0020, 0021) get 620 and 640, and 256 (hex
    // 0100) gets 610.
    const Handle f3 = type0Font(qpdf, "[1 [500 520 540 560 580] 16 25 600 32 [620 640] 256 [610]]", kType0ToUnicode);
    const Handle resources = fontResources({{"F1", f1}, {"F2", f2}, {"F3", f3}});

    // "Pro" and "duct" follow each other in separate Tj calls with no gap. The TJ offsets -20 and
    // 15.5, in thousandths of an em, are far narrower than a space.
    addPage(document,
            "BT /F1 12 Tf 72 720 Td (Pro) Tj (duct) Tj ( range) Tj ET\n"
            "BT /F1 12 Tf 72 690 Td [(Cata) -20 (lo) 15.5 (gue)] TJ ET\n"
            "BT /F1 12 Tf 72 660 Td (PRICE LIST) Tj ET\n"
            "BT /F1 12 Tf 72 630 Td (aaab) Tj ET\n",
            resources);
    // F2's /Differences names code 1 fi and code 2 fl, so octal \001 and \002 stand for those
    // ligatures. Expanded, the lines read "first and floor" and "Profile".
    addPage(document,
            "BT /F2 14 Tf 72 720 Td (\\001rst and \\002oor) Tj ET\n"
            "BT /F2 14 Tf 72 690 Td (Pro\\001le) Tj ET\n",
            resources);
    // A negative TJ number moves the next glyph right by its value in thousandths of the font
    // size. At 12 points, -300.5 gives 3.606 points and -300 gives 3.6, both wider than a 3-point
    // space (250/1000 × 12), while -100.5 gives only 1.206.
    addPage(document,
            "BT /F1 12 Tf 72 720 Td [(Sales) -300.5 (team)] TJ ET\n"
            "BT /F1 12 Tf 72 690 Td [(Order) -100.5 (desk)] TJ ET\n"
            "BT /F1 12 Tf 72 660 Td [(Stock) -300 (room)] TJ ET\n",
            resources);
    // Every code goes through kType0ToUnicode. The first line uses both bfchar blocks, the array
    // range and the one-code range at 0100. Codes 0011 to 0013 map by their offset from 0010 onto
    // 0030. Code 0020 maps to a surrogate pair, and 0021 maps to two characters.
    addPage(document,
            "BT /F3 14 Tf 72 720 Td <000100020003000400050100> Tj ET\n"
            "BT /F3 14 Tf 72 690 Td <001100120013> Tj ET\n"
            "BT /F3 14 Tf 72 660 Td <0020> Tj ET\n"
            "BT /F3 14 Tf 72 630 Td <0021> Tj ET\n",
            resources);
    // Octal 200 is a WinAnsi code above the ASCII range.
    addPage(document, "BT /F1 12 Tf 72 720 Td (Price 100 \\200) Tj ET\n", resources);

    // The form carries the full resources itself, while the page lists only F1 and Fm1. Its
    // /Matrix moves its origin to 72,500, so "Warranty", drawn at 0 0, lands there on the page.
    Handle form = Handle::newStream(&qpdf, "q BT /F1 12 Tf 0 0 Td (Warranty) Tj ET Q\n");
    form.getDict().replaceKey("/Type", Handle::newName("/XObject"));
    form.getDict().replaceKey("/Subtype", Handle::newName("/Form"));
    form.getDict().replaceKey("/BBox", Handle::parse("[0 0 300 50]"));
    form.getDict().replaceKey("/Matrix", Handle::parse("[1 0 0 1 72 500]"));
    form.getDict().replaceKey("/Resources", resources);
    Handle formResources = fontResources({{"F1", f1}});
    Handle xobjects = Handle::newDictionary();
    xobjects.replaceKey("/Fm1", form);
    formResources.replaceKey("/XObject", xobjects);
    // The q and Q around the Do keep the form's graphics state from reaching "Outside".
    addPage(document, "q /Fm1 Do Q\nBT /F1 12 Tf 72 400 Td (Outside) Tj ET\n", formResources);

    // The first matrix rotates by 30 degrees (cosine 0.866, sine 0.5) at 200,400, and the second
    // rotates by 90 degrees. The third pairs a 1-point font with a 24-times scale, so the text
    // comes out at 24 points.
    addPage(document,
            "BT /F1 12 Tf 0.8660254 0.5 -0.5 0.8660254 200 400 Tm (Rotated) Tj ET\n"
            "BT /F1 12 Tf 0 1 -1 0 500 200 Tm (Vertical) Tj ET\n"
            "BT /F1 1 Tf 24 0 0 24 72 100 Tm (Scaled) Tj ET\n",
            resources);
    // Tc adds 2 units after every glyph, Tw adds 6 after each single-byte space, and Tz 150
    // stretches glyphs to 150 percent. With leading 14, T*, ' and " each move down 14, and " also
    // sets word spacing 3 and character spacing 1. In the last block, TD sets the leading to 20,
    // so "Moved" sits at 560, "Next" at 540 and "Then" at 520.
    addPage(document,
            "BT /F1 10 Tf 2 Tc 72 720 Td (Spaced letters) Tj ET\n"
            "BT /F1 10 Tf 6 Tw 72 700 Td (Wide word gaps here) Tj ET\n"
            "BT /F1 10 Tf 150 Tz 72 680 Td (Stretched text) Tj ET\n"
            "BT /F1 10 Tf 72 660 Td 5 Ts (Raised) Tj 0 Ts ( base) Tj ET\n"
            "BT /F1 10 Tf 14 TL 72 640 Td (Line one) Tj T* (Line two) Tj (Line three) ' 3 1 (Line four) \" ET\n"
            "BT /F1 10 Tf 72 560 Td (Moved) Tj 0 -20 TD (Next) Tj T* (Then) Tj ET\n",
            resources);
    finishDocument(document, path);
}

// Builds two pages of content that strains a reader. It has restores with nothing saved, a
// thousand saves against two thousand restores, and a form that draws itself. It also has a font
// with a vast width range, deeply nested arrays, out-of-range numbers, operators with wrong
// operands, and a small form drawn 600 times.
void writeTextHostile(const QString& path) {
    Document document;
    startDocument(document);
    QPDF& qpdf = document.qpdf;
    const Handle f1 = simpleFont(qpdf, "FixtureSerif", Handle::newName("/WinAnsiEncoding"));
    // The /W entry gives every CID from 0 to 2147483647, the largest 32-bit signed value, a width
    // of 500. The ToUnicode text has no begincmap wrapper, and its one bfrange runs from 0000 to
    // FFFFFFFF, so each code maps to 0041 plus its offset from 0000.
    const Handle wide = type0Font(qpdf, "[0 2147483647 500]",
                                  "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                                  "1 beginbfrange <0000> <FFFFFFFF> <0041> endbfrange\n");
    // Not const, since the loop form's XObject dictionary is added to it below.
    Handle resources = fontResources({{"F1", f1}, {"F9", wide}});
    // Restores more states than it saves, then draws itself.
    Handle loop = Handle::newStream(&qpdf, "Q Q Q BT /F1 12 Tf 0 0 Td (Loop) Tj ET /Me Do\n");
    // The form has no /Type key, and its /Matrix shifts it by 100,100.
    loop.getDict().replaceKey("/Subtype", Handle::newName("/Form"));
    loop.getDict().replaceKey("/BBox", Handle::parse("[0 0 612 792]"));
    loop.getDict().replaceKey("/Matrix", Handle::parse("[1 0 0 1 100 100]"));
    Handle loopResources = fontResources({{"F1", f1}});
    Handle loopObjects = Handle::newDictionary();
    loopObjects.replaceKey("/Me", loop);
    loopResources.replaceKey("/XObject", loopObjects);
    // /Me in the form's own resources names the form itself, so each Do inside it calls it again.
    // The page's resources share this same XObject dictionary, so /Me on the page names the same
    // form.
    loop.getDict().replaceKey("/Resources", loopResources);
    resources.replaceKey("/XObject", loopObjects);

    std::ostringstream content = textStream();
    // The page opens with three Q and no matching q.
    content << "Q Q Q BT /F1 12 Tf 72 720 Td (Survives) Tj ET\n";
    // A thousand saves come first, then twice as many restores. After "Deep", the stack is emptied
    // and a thousand restores remain with nothing to pop.
    for (int i = 0; i < 1000; ++i) {
        content << "q ";
    }
    content << "\nBT /F1 12 Tf 72 690 Td (Deep) Tj ET\n";
    for (int i = 0; i < 2000; ++i) {
        content << "Q ";
    }
    content << "\nBT /F1 12 Tf 72 660 Td (After) Tj ET\n";
    // Through F9's map, 0001 and 0002 become 0041 plus 1 and plus 2, and FFFF falls in the same
    // range.
    content << "BT /F9 12 Tf 72 630 Td <00010002FFFF> Tj ET\n";
    // A thousand nested brackets make one array operand a thousand levels deep. It is followed by
    // pop, which is not a PDF content operator.
    content << std::string(1000, '[') << std::string(1000, ']') << " pop\n";
    // The self-drawing form is called again inside a q, shifted 50 points down, and "Placed" is
    // drawn before the matching Q.
    content << "q 1 0 0 1 0 -50 cm /Me Do BT /F1 12 Tf 72 540 Td (Placed) Tj ET Q\n";
    content << "BT /F1 12 Tf 72 570 Td (Last) Tj ET\n";
    // qpdf's content parser gives up on an integer no 64-bit number holds: what follows is not read.
    content << "BT /F1 1e300 Tf 1e300 0 0 1e300 1e300 1e300 Tm [(X) -1e300 (Y) 1e300] TJ ET\n";
    // The 23-digit integer lies past the largest signed 64-bit value of about 9.2 × 10^18.
    content << "BT /F1 99999999999999999999999 Tf 1 0 0 1 0 0 Tm [(Z) 99999999999999999999999.5 (Z)] TJ ET\n";
    // Tm gets nine operands instead of six, and Tf, Tj, TJ, ' and " follow with none.
    content << "BT /F1 12 Tf 72 600 Td [(A) -99999999999999999999 (B)] TJ 1 2 3 4 5 6 7 8 9 Tm Tf Tj TJ ' \" ET\n";
    content << "BT /F1 12 Tf 72 520 Td (Unreached) Tj ET\n";
    addPage(document, content.str(), resources);

    // Page 2: one small form drawn 600 times, then the page's own text.
    Handle stamp = Handle::newStream(&qpdf, "BT /F1 6 Tf 0 0 Td (Stamp) Tj ET\n");
    // The stamp has its own /Resources and no /Matrix. It is made indirect below, so all 600 Do
    // calls name one object.
    stamp.getDict().replaceKey("/Subtype", Handle::newName("/Form"));
    stamp.getDict().replaceKey("/BBox", Handle::parse("[0 0 40 10]"));
    stamp.getDict().replaceKey("/Resources", fontResources({{"F1", f1}}));
    Handle stampResources = fontResources({{"F1", f1}});
    Handle stampObjects = Handle::newDictionary();
    stampObjects.replaceKey("/Stamp", qpdf.makeIndirectObject(stamp));
    stampResources.replaceKey("/XObject", stampObjects);
    std::ostringstream stamps = textStream();
    for (int i = 0; i < 600; ++i) {
        // The 600 calls fill 20 columns and 30 rows. i mod 20 picks x = 20 + 28 × column, from 20
        // to 552, and i / 20 picks y = 60 + 22 × row, from 60 to 698. For i = 45, the stamp goes
        // to 160,104.
        stamps << "q 1 0 0 1 " << 20 + (i % 20) * 28 << ' ' << 60 + (i / 20) * 22 << " cm /Stamp Do Q\n";
    }
    // "Tail" is drawn after all stamps, at y 30, below the lowest row.
    stamps << "BT /F1 12 Tf 72 30 Td (Tail) Tj ET\n";
    addPage(document, stamps.str(), stampResources);
    finishDocument(document, path);
}

// A font as producers write it that never show a space: no width for code 32, and none in the encoding.
Handle spacelessFont(QPDF& qpdf) {
    // /FirstChar 33 leaves code 32 outside the width range. The 94 widths for codes 33 to 126
    // equal simpleWidth's values, so shared codes measure the same as in simpleFont.
    Handle font = Handle::parse(
        "<< /Type /Font /Subtype /Type1 /BaseFont /FixtureGothic /FirstChar 33 /LastChar 126 /Encoding "
        "/WinAnsiEncoding >>");
    Handle widths = Handle::newArray();
    for (int code = 33; code <= 126; ++code) {
        widths.appendItem(Handle::newInteger(simpleWidth(code)));
    }
    font.replaceKey("/Widths", widths);
    font.replaceKey("/FontDescriptor", descriptor(qpdf, "FixtureGothic", 750, -250));
    return qpdf.makeIndirectObject(font);
}

// Draws words in G1 whose gaps come only from TJ offsets or text positioning. A second page has a
// raised digit inside a phrase in F1.
void writeTextGapped(const QString& path) {
    Document document;
    startDocument(document);
    QPDF& qpdf = document.qpdf;
    const Handle resources = fontResources(
        {{"G1", spacelessFont(qpdf)}, {"F1", simpleFont(qpdf, "FixtureSerif", Handle::newName("/WinAnsiEncoding"))}});
    addPage(document,
            "BT /G1 12 Tf 72 720 Td [(Workflow) -300.25 (for) -300.25 (the) -300.25 (sales) -300.25 (team)] TJ ET\n"
            "BT /G1 12 Tf 72 700 Td [(W) 80.5 (AVE) -12.25 (S) -333 (crash) -280.5 (ashore)] TJ ET\n"
            "BT /G1 12 Tf 72 680 Td [(Qu) 15.75 (arterly) -400 (figures)] TJ ET\n"
            "BT /G1 11 Tf 1 0 0 1 72 660 Tm (Stock) Tj 1 0 0 1 120 660 Tm (levels) Tj 1 0 0 1 170 660 Tm (rise) Tj ET\n"
            "BT /G1 12 Tf 14 TL 72 630 Td [(Bring) -300.5 (the)] TJ T* [(child) -300.5 (along)] TJ ET\n"
            "BT /G1 12 Tf 1 0 0 1 200 590 Tm (after) Tj 1 0 0 1 72 590 Tm (before) Tj ET\n"
            "BT /G1 12 Tf 72 570 Td [(over) 1400 (struck)] TJ ET\n",
            resources);
    // Ts 6 raises the "2" 6 units, and Ts 0 brings " of floor" back to the baseline.
    addPage(document, "BT /F1 12 Tf 72 720 Td (Area m) Tj 6 Ts (2) Tj 0 Ts ( of floor) Tj ET\n", resources);
    finishDocument(document, path);
}

// Uses standard base font names with no /Widths, /FontDescriptor or embedded program, so widths
// come from the fonts themselves.
void writeTextStandard(const QString& path) {
    Document document;
    startDocument(document);
    QPDF& qpdf = document.qpdf;
    // A null encoding leaves /Encoding out, as for HB.
    const auto standard = [&qpdf](const char* name, const char* encoding) {
        Handle font = Handle::parse("<< /Type /Font /Subtype /Type1 >>");
        font.replaceKey("/BaseFont", Handle::newName(std::string("/") + name));
        if (encoding) {
            font.replaceKey("/Encoding", Handle::parse(encoding));
        }
        return qpdf.makeIndirectObject(font);
    };
    const Handle resources = fontResources({
        {"H", standard("Helvetica", "/WinAnsiEncoding")},
        {"HB", standard("Helvetica-Bold", nullptr)},
        {"T", standard("Times-Roman", "/WinAnsiEncoding")},
        {"TI", standard("Times-Italic", "<< /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [1 /fi] >>")},
        {"C", standard("Courier", "/StandardEncoding")},
    });
    // Octal \351, \357 and \226 are codes above ASCII, and \( and \) are escaped parentheses. In
    // TI, \001 is fi through its /Differences. The TJ value 500 moves "pair" left by half an em, 4
    // points at size 8.
    addPage(document,
            "BT /HB 16 Tf 72 740 Td (Monthly report for the northern region) Tj ET\n"
            "BT /H 10 Tf 72 712 Td (Orders rose by 12% while returns fell; see the table below.) Tj ET\n"
            "BT /H 10 Tf 72 698 Td (Caf\\351 owners and na\\357ve buyers want Wi-Fi \\(free\\).) Tj ET\n"
            "BT /T 11 Tf 72 672 Td (Times body text: every quarterly figure is final.) Tj ET\n"
            "BT /TI 11 Tf 72 656 Td (Italic \\001nal notes \\226 with a dash.) Tj ET\n"
            "BT /C 9 Tf 72 630 Td (ITEM-4711   qty 250   price 19.95) Tj ET\n"
            "BT /H 8 Tf 72 610 Td [(Kerned) -20 (word) 500 (pair)] TJ ET\n",
            resources);
    finishDocument(document, path);
}

// Builds a Type 3 font whose glyphs are filled rectangles. FontMatrix 0.001 makes glyph units
// thousandths of the text size. Three lines are set in it, at 14, 10 and 24 points.
void writeTextType3(const QString& path) {
    Document document;
    startDocument(document);
    QPDF& qpdf = document.qpdf;
    // One drawn box per letter; "m" is 600 wide, as in most text faces.
    Handle procs = Handle::newDictionary();
    Handle differences = Handle::newArray();
    Handle widths = Handle::newArray();
    differences.appendItem(Handle::newInteger(32));
    // Codes 32 to 122 give 91 widths, matching /FirstChar and /LastChar. Only space and a to z get
    // a glyph stream and a name; the codes between get width 0 and no entry.
    for (int code = 32; code <= 122; ++code) {
        const bool letter = code >= 97;
        const bool used = letter || code == 32;
        // For 'a' (97), 97 × 37 = 3589, and mod 300 is 289, so the width is 689.
        int width = code == 32 ? 250 : code == 'm' ? 600 : used ? 400 + (code * 37) % 300 : 0;
        widths.appendItem(Handle::newInteger(width));
        if (!used) {
            continue;
        }
        const std::string name = code == 32 ? "space" : std::string(1, char(code));
        // Pushing 97 before /a restarts the numbering, so the list reads [32 /space 97 /a /b ...
        // /z].
        if (code == 97) {
            differences.appendItem(Handle::newInteger(97));
        }
        if (code == 32 || code >= 97) {
            differences.appendItem(Handle::newName("/" + name));
        }
        std::ostringstream glyph = textStream();
        // d0 sets the glyph's advance to the same width written to /Widths.
        glyph << width << " 0 d0";
        if (code != 32) {
            // The box runs from x 40 to width − 40. It is 700 tall when the code is a multiple of
            // 3 and 500 otherwise. For 'a', 97 mod 3 is 1, so the box is 609 by 500.
            glyph << " 40 0 " << width - 80 << ' ' << (code % 3 == 0 ? 700 : 500) << " re f";
        }
        glyph << '\n';
        procs.replaceKey("/" + name, Handle::newStream(&qpdf, glyph.str()));
    }
    Handle font = Handle::parse(
        "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 -350 1000 950] /FirstChar 32 "
        "/LastChar 122 >>");
    font.replaceKey("/CharProcs", procs);
    Handle encoding = Handle::parse("<< /Type /Encoding >>");
    encoding.replaceKey("/Differences", differences);
    font.replaceKey("/Encoding", encoding);
    font.replaceKey("/Widths", widths);
    // The dictionary is empty, since the glyph streams use no named resources.
    font.replaceKey("/Resources", Handle::newDictionary());
    const Handle resources = fontResources({{"T3", qpdf.makeIndirectObject(font)}});
    addPage(document,
            "BT /T3 14 Tf 72 720 Td (drawn glyphs make these words) Tj ET\n"
            "BT /T3 10 Tf 72 690 Td (smaller type in a second line) Tj ET\n"
            "BT /T3 24 Tf 72 640 Td (large heading) Tj ET\n",
            resources);
    finishDocument(document, path);
}

// A simple font over an embedded program: widths of the program's glyphs, no encoding unless `encoding` is given.
Handle embeddedFont(QPDF& qpdf, const char* baseFont, int flags, const char* fontFileKey, Handle program,
                    const char* encoding = nullptr) {
    // Widths cover codes 0 to 255 and come from texGlyphWidth. Flags 4 is the symbolic bit and 32
    // the nonsymbolic one. The descriptor is made indirect on each call, so fonts sharing one
    // program stream still get separate descriptors.
    Handle widths = Handle::newArray();
    for (int code = 0; code <= 255; ++code) {
        widths.appendItem(Handle::newInteger(texGlyphWidth(code)));
    }
    std::ostringstream text = textStream();
    text << "<< /Type /FontDescriptor /FontName /" << baseFont << " /Flags " << flags
         << " /FontBBox [0 -250 1000 750] /ItalicAngle 0 /Ascent 750 /Descent -250 /CapHeight 700 /StemV 80 >>";
    Handle descriptor = Handle::parse(text.str());
    descriptor.replaceKey(fontFileKey, program);
    Handle font = Handle::parse("<< /Type /Font /Subtype /Type1 /FirstChar 0 /LastChar 255 >>");
    font.replaceKey("/BaseFont", Handle::newName(std::string("/") + baseFont));
    font.replaceKey("/Widths", widths);
    font.replaceKey("/FontDescriptor", qpdf.makeIndirectObject(descriptor));
    if (encoding) {
        font.replaceKey("/Encoding", Handle::parse(encoding));
    }
    return qpdf.makeIndirectObject(font);
}

// Embeds one Type 1 and one CFF program built from the same glyph set. Both are shown with the
// same lines on separate pages. E3 reuses the Type 1 program with a /Differences encoding.
void writeTextEmbedded(const QString& path) {
    Document document;
    startDocument(document);
    QPDF& qpdf = document.qpdf;
    const Type1Program type1 = type1Program("FixtureTeXRoman", texGlyphs());
    Handle type1Stream = Handle::newStream(&qpdf, type1.bytes);
    // /Length1, /Length2 and /Length3 give the sizes of the program's clear-text, encrypted and
    // trailing parts, as type1Program reports them.
    type1Stream.getDict().replaceKey("/Length1", Handle::newInteger(static_cast<long long>(type1.length1)));
    type1Stream.getDict().replaceKey("/Length2", Handle::newInteger(static_cast<long long>(type1.length2)));
    type1Stream.getDict().replaceKey("/Length3", Handle::newInteger(static_cast<long long>(type1.length3)));
    // The stream is made indirect once, so E1 and E3 share it.
    type1Stream = qpdf.makeIndirectObject(type1Stream);
    CffOptions options;
    // 0xF0 is octal 360, the code shown in the last line of the second page.
    options.supplements = {{0xF0, "alpha"}};
    Handle cffStream = Handle::newStream(&qpdf, cffProgram("FixtureTeXSans", texGlyphs(), options));
    // /Type1C marks a /FontFile3 stream as a bare CFF program.
    cffStream.getDict().replaceKey("/Subtype", Handle::newName("/Type1C"));
    // The six capitals and plus sign before a font name form a subset tag. E3's /Differences has
    // no /BaseEncoding and renames code 65, so the "A" in "Both A and" is read through the glyph
    // named alpha.
    const Handle resources = fontResources({
        {"E1", embeddedFont(qpdf, "ABCDEF+FixtureTeXRoman", 4, "/FontFile", type1Stream)},
        {"E2", embeddedFont(qpdf, "ABCDEG+FixtureTeXSans", 32, "/FontFile3", qpdf.makeIndirectObject(cffStream))},
        {"E3", embeddedFont(qpdf, "ABCDEF+FixtureTeXRoman", 4, "/FontFile", type1Stream,
                            "<< /Type /Encoding /Differences [65 /alpha] >>")},
    });
    // \014 is "fi", \016 "ffi", \241 "alpha", \260 "pi", \000 "Gamma", \012 "Omega".
    addPage(document,
            "BT /E1 12 Tf 72 720 Td (The o\\016cial report is \\014lled) Tj ET\n"
            "BT /E1 12 Tf 72 690 Td (Angles \\241 and \\260) Tj ET\n"
            "BT /E1 12 Tf 72 660 Td (\\000 and \\012) Tj ET\n"
            "BT /E3 12 Tf 72 630 Td (Both A and \\260) Tj ET\n",
            resources);
    addPage(document,
            "BT /E2 12 Tf 72 720 Td (The o\\016cial report is \\014lled) Tj ET\n"
            "BT /E2 12 Tf 72 690 Td (Angles \\241 and \\260) Tj ET\n"
            "BT /E2 12 Tf 72 660 Td (\\000 and \\012) Tj ET\n"
            "BT /E2 12 Tf 72 630 Td (Again \\360) Tj ET\n",
            resources);
    finishDocument(document, path);
}

// Draws wrapped lines. They include a word split by a trailing hyphen, a hyphen inside a compound,
// a line ending in a space, and one ending in octal \255 instead of an ASCII hyphen. The page ends
// with two one-line BT blocks 14 points apart, the same step as TL 14 above.
void writeTextWrapped(const QString& path) {
    Document document;
    startDocument(document);
    QPDF& qpdf = document.qpdf;
    const Handle resources =
        fontResources({{"F1", simpleFont(qpdf, "FixtureSerif", Handle::newName("/WinAnsiEncoding"))}});
    addPage(document,
            "BT /F1 12 Tf 14 TL 72 720 Td (The new price) Tj T* (list holds every) Tj T* (Abbil-) Tj T* "
            "(dung and a two-) Tj T* (year warranty at the desk ) Tj T* (opens Bestell\\255) Tj T* (nummer early.) Tj "
            "ET\n"
            "BT /F1 12 Tf 72 600 Td (Orders ship) Tj ET\n"
            "BT /F1 12 Tf 72 586 Td (within days.) Tj ET\n",
            resources);
    finishDocument(document, path);
}

// Codes 1..15: kaf, teh, beh, fatha, alef, heh, superscript alef, thal, meem, hah, dal, damma, shadda, space, kasra.
constexpr char kArabicToUnicode[] = R"(/CIDInit /ProcSet findresource begin
12 dict begin
begincmap
/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def
/CMapName /Fixture-Arabic-UCS def
/CMapType 2 def
1 begincodespacerange
<0000> <FFFF>
endcodespacerange
15 beginbfchar
<0001> <0643>
<0002> <062A>
<0003> <0628>
<0004> <064E>
<0005> <0627>
<0006> <0647>
<0007> <0670>
<0008> <0630>
<0009> <0645>
<000A> <062D>
<000B> <062F>
<000C> <064F>
<000D> <0651>
<000E> <0020>
<000F> <0650>
endbfchar
endcmap
CMapName currentdict /CMap defineresource pop
end
end
)";

void writeTextArabic(const QString& path) {
    Document document;
    startDocument(document);
    QPDF& qpdf = document.qpdf;
    // The zero widths fall on codes 4, 7, 12, 13 and 15, the marks in the list above. Code 14, the
    // space, gets 250, and the other codes get 500. The codes are written in storage order.
    const Handle font = type0Font(qpdf, "[1 [500 500 500 0 500 500 0 500 500 500 500 0 0 250 0]]", kArabicToUnicode);
    addPage(document,
            "BT /A 12 Tf 72 720 Td <000100040002000400030004000E0006000700080005> Tj ET\n"
            "BT /A 12 Tf 72 700 Td <0009000C000A00040009000D0004000B000E0001000200050003> Tj ET\n",
            fontResources({{"A", font}}));
    finishDocument(document, path);
}

// Codes 0x20..0x7E are ASCII; from 0x100 on, compatibility characters and the letters they stand for.
constexpr char kCompatibilityToUnicode[] = R"(/CIDInit /ProcSet findresource begin
12 dict begin
begincmap
/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def
/CMapName /Fixture-Compatibility-UCS def
/CMapType 2 def
1 begincodespacerange
<0000> <FFFF>
endcodespacerange
1 beginbfrange
<0020> <007E> <0020>
endbfrange
11 beginbfchar
<0100> <03D5>
<0101> <00B5>
<0102> <FB01>
<0103> <FF26>
<0104> <FF4F>
<0105> <FF4C>
<0106> <FF49>
<0107> <03C6>
<0108> <03BC>
<0109> <00B2>
<010A> <FB05>
endbfchar
endcmap
CMapName currentdict /CMap defineresource pop
end
end
)";

// A line of two-byte codes: ASCII letters as themselves, the others as given.
std::string compatibilityLine(double y, const std::vector<int>& codes) {
    std::ostringstream content = textStream();
    content << "BT /C 12 Tf 72 " << y << " Td <" << std::hex << std::uppercase;
    for (const int code : codes) {
        content.width(4);
        content.fill('0');
        content << code;
    }
    content << "> Tj ET\n";
    return content.str();
}

// Strings add one code per byte, read as unsigned char so bytes over 127 stay positive. Ints are
// added as they are. {"The ", 0x100} gives 84, 104, 101, 32, 256.
std::vector<int> codesOf(const std::vector<std::variant<const char*, int>>& pieces) {
    std::vector<int> codes;
    for (const auto& piece : pieces) {
        if (const int* code = std::get_if<int>(&piece)) {
            codes.push_back(*code);
            continue;
        }
        for (const char* letter = std::get<const char*>(piece); *letter; ++letter) {
            codes.push_back(static_cast<unsigned char>(*letter));
        }
    }
    return codes;
}

void writeTextCompatibility(const QString& path) {
    Document document;
    startDocument(document);
    QPDF& qpdf = document.qpdf;
    // /W gives CID 32 a width of 250, and gives both 33 to 126 and 256 to 266 a width of 500. The
    // last range, hex 0100 to 010A, covers all eleven bfchar codes.
    const Handle font = type0Font(qpdf, "[32 [250] 33 126 500 256 266 500]", kCompatibilityToUnicode);
    // These constants follow the bfchar order of kCompatibilityToUnicode, from 0x100 to 0x10A.
    const int phiVariant = 0x100, micro = 0x101, fi = 0x102, fullF = 0x103, fullO = 0x104, fullL = 0x105, fullI = 0x106,
              phi = 0x107, mu = 0x108, squared = 0x109, st = 0x10A;
    const std::string content = compatibilityLine(720, codesOf({"The ", phiVariant, " ", fi, "eld"})) +
                                compatibilityLine(700, codesOf({"Angles ", phiVariant, "1 and ", phi, "2"})) +
                                compatibilityLine(680, codesOf({"Width 4 ", micro, "m or 4 ", mu, "m"})) +
                                compatibilityLine(660, codesOf({fullF, fullO, fullL, fullI, fullO, " report"})) +
                                compatibilityLine(640, codesOf({"Area 4 m", squared, " in Bo", st, "on"}));
    addPage(document, content, fontResources({{"C", font}}));
    finishDocument(document, path);
}

// At resolution 72, one device unit is one point, so pixel sizes are point sizes. drawText
// positions are baselines measured from the page's top left. If the painter cannot begin, the
// function sets the error (when one is asked for) and returns false. Otherwise it draws two pages
// and returns true.
bool writeTextQt(const QString& path, QString* error) {
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    writer.setCreator(QStringLiteral("Folioro PDF fixtures"));
    QPainter painter;
    if (!painter.begin(&writer)) {
        if (error) {
            *error = QStringLiteral("Cannot write %1").arg(path);
        }
        return false;
    }
    QFont heading = painter.font();
    heading.setPixelSize(24);
    heading.setBold(true);
    // body is copied from the painter's font before heading is set on the painter, so both start
    // from the same default font.
    QFont body = painter.font();
    body.setPixelSize(12);
    painter.setFont(heading);
    painter.drawText(QPointF(60, 80), QStringLiteral("Quarterly sales report"));
    painter.setFont(body);
    painter.drawText(QPointF(60, 120), QStringLiteral("Every model ships with a two-year warranty."));
    painter.drawText(QPointF(60, 140), QStringLiteral("Spare parts stay available for ten years."));
    painter.drawText(QPointF(60, 160), QStringLiteral("Prices are list prices before discounts."));
    writer.newPage();
    painter.setFont(heading);
    painter.drawText(QPointF(60, 80), QStringLiteral("Service contacts"));
    body.setPixelSize(16);
    painter.setFont(body);
    painter.drawText(QPointF(60, 130), QStringLiteral("Regional office opening hours"));
    painter.drawText(QPointF(300, 400), QStringLiteral("Catalogue"));
    // Ending the painter completes the PDF file.
    painter.end();
    return true;
}

// Sets /Matrix only when matrix is given, and /Resources only when resources is not a null handle.
// The stream is returned as newStream made it.
Handle formXObject(QPDF& qpdf, const std::string& box, const std::string& content, Handle resources,
                   const char* matrix = nullptr) {
    Handle form = Handle::newStream(&qpdf, content);
    Handle dictionary = form.getDict();
    dictionary.replaceKey("/Type", Handle::newName("/XObject"));
    dictionary.replaceKey("/Subtype", Handle::newName("/Form"));
    dictionary.replaceKey("/BBox", Handle::parse(box));
    if (matrix) {
        dictionary.replaceKey("/Matrix", Handle::parse(matrix));
    }
    if (!resources.isNull()) {
        dictionary.replaceKey("/Resources", resources);
    }
    return form;
}

// Builds one page with a heading, a drawn form and seven annotations. They include filled text
// widgets, a two-state checkbox, a widget turned 90 degrees and a free-text note. Others are
// flagged hidden or no-view, one has an unmatched appearance state, one has no appearance, and one
// has an appearance also drawn in the page content.
void writeTextForm(const QString& path) {
    Document document;
    startDocument(document);
    QPDF& qpdf = document.qpdf;
    Handle helvetica = qpdf.makeIndirectObject(
        Handle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    const Handle fonts = fontResources({{"Helv", helvetica}});
    // A field's value as writers draw it: clipped to the box inside its border, marked as the variable text.
    const auto value = [&](int width, const std::string& text, double size, const char* matrix) {
        std::ostringstream box = textStream();
        box << "[0 0 " << width << " 24]";
        std::ostringstream content = textStream();
        content << "/Tx BMC q 1 1 " << width - 2 << " 22 re W n BT /Helv " << size << " Tf 0 g 2 7.2 Td (" << text
                << ") Tj ET Q EMC\n";
        return formXObject(qpdf, box.str(), content.str(), fonts, matrix);
    };
    // This form is drawn in the page content at 72,300. It is also the appearance of the Signed
    // widget, whose /Rect starts at that point, so the value is drawn twice in one place.
    const Handle signature = value(200, "Approved by Sales", 12, nullptr);
    Handle resources = fontResources({{"Helv", helvetica}});
    Handle xobjects = Handle::newDictionary();
    xobjects.replaceKey("/Fx", signature);
    resources.replaceKey("/XObject", xobjects);
    Handle page = addPage(document,
                          "BT /Helv 16 Tf 72 740 Td (Delivery address) Tj ET\n"
                          "q 1 0 0 1 72 300 cm /Fx Do Q\n",
                          resources);
    Handle annotations = Handle::newArray();
    Handle fields = Handle::newArray();
    // Every annotation gets /P pointing at the page and goes into annotations. Only those with a
    // name under /FT also go into fields, so the FreeText note stays out of /AcroForm.
    const auto annotate = [&](const std::string& entries, Handle appearances) {
        Handle annotation = Handle::parse("<< /Type /Annot " + entries + " >>");
        annotation.replaceKey("/P", page);
        if (!appearances.isNull()) {
            annotation.replaceKey("/AP", appearances);
        }
        annotation = qpdf.makeIndirectObject(annotation);
        annotations.appendItem(annotation);
        Handle type = annotation.getKey("/FT");
        if (type.isName()) {
            fields.appendItem(annotation);
        }
    };
    // Wraps a stream, or a dictionary of states, as the /N normal appearance.
    const auto normal = [](Handle stream) {
        Handle appearances = Handle::newDictionary();
        appearances.replaceKey("/N", stream);
        return appearances;
    };
    annotate(
        "/Subtype /Widget /F 4 /FT /Tx /T (City) /V (Musterstadt 12) /DA (/Helv 12 Tf 0 g) "
        "/Rect [100 600 300 624]",
        normal(value(200, "Musterstadt 12", 12, nullptr)));
    // The checkbox's /N holds a /Yes check mark and an /Off empty square, and /AS /Yes picks the
    // check mark.
    Handle states = Handle::newDictionary();
    states.replaceKey("/Yes", formXObject(qpdf, "[0 0 16 16]", "0 G 1.5 w 3 8 m 7 4 l 13 13 l S\n", Handle::newNull()));
    states.replaceKey("/Off", formXObject(qpdf, "[0 0 16 16]", "0 G 0.5 0.5 15 15 re S\n", Handle::newNull()));
    annotate("/Subtype /Widget /F 4 /FT /Btn /T (Express) /V /Yes /AS /Yes /Rect [100 560 116 576]", normal(states));
    // The Date widget's /Rect is 24 wide and 160 tall. Matrix [0 1 -1 0 0 0] turns the 160 by 24
    // appearance by 90 degrees to fit it, matching /MK /R 90.
    annotate(
        "/Subtype /Widget /F 4 /FT /Tx /T (Date) /V (Deliver by Friday) /DA (/Helv 12 Tf 0 g) /MK << /R 90 >> "
        "/Rect [450 400 474 560]",
        normal(value(160, "Deliver by Friday", 12, "[0 1 -1 0 0 0]")));
    annotate("/Subtype /FreeText /F 4 /Contents (Call back Monday) /DA (/Helv 10 Tf 0 g) /Rect [350 680 550 704]",
             normal(value(200, "Call back Monday", 10, nullptr)));
    // /F 6 is Print (4) plus Hidden (2).
    annotate(
        "/Subtype /Widget /F 6 /FT /Tx /T (Secret) /V (Hiddenvalue) /DA (/Helv 12 Tf 0 g) "
        "/Rect [100 500 300 524]",
        normal(value(200, "Hiddenvalue", 12, nullptr)));
    // /F 36 is Print (4) plus NoView (32).
    annotate(
        "/Subtype /Widget /F 36 /FT /Tx /T (Unseen) /V (Unseenvalue) /DA (/Helv 12 Tf 0 g) "
        "/Rect [100 460 300 484]",
        normal(value(200, "Unseenvalue", 12, nullptr)));
    // Spare's /N has only an /On state, while its /AS names /Other.
    Handle spare = Handle::newDictionary();
    spare.replaceKey("/On", value(200, "Sparevalue", 12, nullptr));
    annotate(
        "/Subtype /Widget /F 4 /FT /Tx /T (Spare) /V (Sparevalue) /AS /Other /DA (/Helv 12 Tf 0 g) "
        "/Rect [100 420 300 444]",
        normal(spare));
    // Notes gets no /AP at all.
    annotate("/Subtype /Widget /F 4 /FT /Tx /T (Notes) /V (Plainvalue) /DA (/Helv 12 Tf 0 g) /Rect [100 380 300 404]",
             Handle::newNull());
    annotate(
        "/Subtype /Widget /F 4 /FT /Tx /T (Signed) /V (Approved by Sales) /DA (/Helv 12 Tf 0 g) "
        "/Rect [72 300 272 324]",
        normal(signature));
    page.replaceKey("/Annots", annotations);
    // /DA with size 0 asks for automatic font size, and /DR supplies Helv.
    Handle form = Handle::parse("<< /DA (/Helv 0 Tf 0 g) >>");
    form.replaceKey("/DR", fontResources({{"Helv", helvetica}}));
    form.replaceKey("/Fields", fields);
    qpdf.getRoot().replaceKey("/AcroForm", qpdf.makeIndirectObject(form));
    finishDocument(document, path);
}

// A form as an office suite writes it: the document asks readers for the fields' appearances (NeedAppearances),
// and the widgets carry none that shows a value.
void writeTextFormUnmade(const QString& path) {
    Document document;
    startDocument(document);
    QPDF& qpdf = document.qpdf;
    Handle helvetica = qpdf.makeIndirectObject(
        Handle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    Handle page =
        addPage(document, "BT /F3 16 Tf 72 740 Td (Contact sheet) Tj ET\n", fontResources({{"F3", helvetica}}));
    Handle annotations = Handle::newArray();
    Handle fields = Handle::newArray();
    // Every widget gets the Print flag 4 and /P pointing at the page, and goes into annotations.
    // Callers decide which widgets also go into fields.
    const auto widget = [&](const std::string& entries) {
        Handle annotation = Handle::parse("<< /Type /Annot /Subtype /Widget /F 4 " + entries + " >>");
        annotation.replaceKey("/P", page);
        annotation = qpdf.makeIndirectObject(annotation);
        annotations.appendItem(annotation);
        return annotation;
    };
    // Its frame and an empty place for the value, which the reader is to fill in.
    const auto frameOnly = [&](const std::string& variable) {
        // The stream draws a gray frame half a point inside its 200 by 24 box, and wraps variable
        // in a /Tx marked section. Its /Resources starts out empty.
        Handle stream = formXObject(qpdf, "[0 0 200 24]", "0.5 G 0.5 0.5 199 23 re S\n/Tx BMC\n" + variable + "EMC\n",
                                    Handle::newDictionary());
        Handle appearances = Handle::newDictionary();
        appearances.replaceKey("/N", stream);
        return appearances;
    };
    Handle name = widget("/FT /Tx /T (Name) /V (Alice) /DA (0 0 0 rg /F3 12 Tf) /Rect [100 600 300 624]");
    // The empty string leaves the marked section with no content, so only the frame shows while /V
    // holds Alice.
    name.replaceKey("/AP", frameOnly(""));
    fields.appendItem(name);
    // A field of its own with one widget below it, its value in UTF-16, and no appearance at all.
    Handle contact = qpdf.makeIndirectObject(Handle::parse("<< /FT /Tx /T (Contact) /DA (0 0 0 rg /F3 12 Tf) >>"));
    contact.replaceKey("/V", Handle::newUnicodeString("Bob"));
    Handle kid = widget("/Rect [100 560 300 584]");
    kid.replaceKey("/Parent", contact);
    Handle kids = Handle::newArray();
    kids.appendItem(kid);
    contact.replaceKey("/Kids", kids);
    fields.appendItem(contact);
    // A value changed since its appearance was written: readers show the value.
    Handle previous = widget("/FT /Tx /T (Previous) /V (Dave) /DA (0 0 0 rg /F3 12 Tf) /Rect [100 520 300 544]");
    previous.replaceKey("/AP", frameOnly("BT /F3 12 Tf 0 g 2 7.2 Td (Carol) Tj ET\n"));
    // The appearance's empty /Resources is replaced here, so its text can use F3.
    previous.getKey("/AP").getKey("/N").getDict().replaceKey("/Resources", fontResources({{"F3", helvetica}}));
    fields.appendItem(previous);
    page.replaceKey("/Annots", annotations);
    Handle form = Handle::parse("<< /NeedAppearances true /DA (0 0 0 rg /F3 12 Tf) >>");
    form.replaceKey("/DR", fontResources({{"F3", helvetica}}));
    form.replaceKey("/Fields", fields);
    qpdf.getRoot().replaceKey("/AcroForm", qpdf.makeIndirectObject(form));
    finishDocument(document, path);
}

}  // namespace

namespace {

// Every text fixture and its writer, in the order they are listed.
struct TextFixture {
    // The name a caller passes to writeTextFixture, compared as Latin-1.
    const char* name;
    // Writes the file at path and reports success, putting a message in error when one is given
    // and the writer sets it.
    bool (*write)(const QString& path, QString* error);
};

// Adapts a writer that returns nothing to the table's signature. It ignores error and always
// reports success.
template <void (*Write)(const QString&)>
bool writeAlways(const QString& path, QString*) {
    Write(path);
    return true;
}

// writeTextQt is the one writer that can fail, so it goes in without writeAlways.
constexpr TextFixture kTextFixtures[] = {
    {kTextSearch, writeAlways<writeTextSearch>},
    {kTextHostile, writeAlways<writeTextHostile>},
    {kTextQt, writeTextQt},
    {kTextGapped, writeAlways<writeTextGapped>},
    {kTextStandard, writeAlways<writeTextStandard>},
    {kTextType3, writeAlways<writeTextType3>},
    {kTextEmbedded, writeAlways<writeTextEmbedded>},
    {kTextForm, writeAlways<writeTextForm>},
    {kTextWrapped, writeAlways<writeTextWrapped>},
    {kTextArabic, writeAlways<writeTextArabic>},
    {kTextCompatibility, writeAlways<writeTextCompatibility>},
    {kTextFormUnmade, writeAlways<writeTextFormUnmade>},
};

}  // namespace

// Names come from kTextFixtures in table order, read as Latin-1.
QStringList textFixtureNames() {
    QStringList names;
    for (const TextFixture& fixture : kTextFixtures) {
        names << QString::fromLatin1(fixture.name);
    }
    return names;
}

// Searches the table in order and runs the first writer whose name matches exactly. For an unknown
// name, it returns false and writes a message to error when error is not null.
bool writeTextFixture(const QString& path, const QString& name, QString* error) {
    for (const TextFixture& fixture : kTextFixtures) {
        if (name == QLatin1String(fixture.name)) {
            return fixture.write(path, error);
        }
    }
    if (error) {
        *error = QStringLiteral("Unknown fixture %1").arg(name);
    }
    return false;
}

}  // namespace pdffixtures

// Files for checking the pixels themselves: pages in sizes that are not whole points, with fine rulers along the
// edges where a mis-scaled render shows first, and a page with annotations that carry their own appearances.
#include "tools/pdf-fixtures/FixtureWriter.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QFile>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace pdffixtures {

namespace {

// Media box corners in points, plus an optional /Rotate.
struct RulerPage {
    double x1, y1, x2, y2;
    std::optional<int> rotate;
};

QPDFObjectHandle rectangle(double x1, double y1, double x2, double y2) {
    return QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(x1, y1, x2, y2));
}

// Returned by move. The classic locale keeps the decimal point a '.' in content streams.
std::ostringstream classicStream() {
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    return stream;
}

// Ticks every 2 points, 0.3 wide, a longer one every 10: along the bottom edge (upright ticks) and along the right
// edge (lying ticks), each a few points inside the page; a thin frame; a 1-bit checkerboard image in the lower right
// quarter and a fax-coded scan in the lower left, which show whether images keep their size and place.
std::string rulerContent(const RulerPage& page) {
    std::ostringstream content = classicStream();
    // For the first page (A4): width 595.276, height 841.89.
    const double width = page.x2 - page.x1;
    const double height = page.y2 - page.y1;
    content << "q 0 0 0 RG 0.3 w\n";
    // Ticks start 4 points in and stop 4 short of the far edge. x takes even whole values, so x =
    // 10, 20, … get 16-point ticks and x = 12 gets an 8-point one.
    for (double x = 4; x < width - 4; x += 2) {
        const double length = static_cast<int>(x) % 10 == 0 ? 16 : 8;
        content << page.x1 + x << ' ' << page.y1 + 3 << " m " << page.x1 + x << ' ' << page.y1 + 3 + length << " l S\n";
    }
    for (double y = 4; y < height - 4; y += 2) {
        const double length = static_cast<int>(y) % 10 == 0 ? 16 : 8;
        content << page.x2 - 3 << ' ' << page.y1 + y << " m " << page.x2 - 3 - length << ' ' << page.y1 + y << " l S\n";
    }
    // A frame inset 1 point, drawn 0.5 wide.
    content << "0.5 w " << page.x1 + 1 << ' ' << page.y1 + 1 << ' ' << width - 2 << ' ' << height - 2 << " re S Q\n";
    // The cm matrix scales the unit-square image to a quarter of the width and height and moves it
    // into place. For A4 that is 148.819 by 210.4725 at x 297.638, y 420.945 − 210.4725 − 30 =
    // 180.4725.
    content << "q " << width / 4 << " 0 0 " << height / 4 << ' ' << page.x1 + width / 2 << ' '
            << page.y1 + height / 2 - height / 4 - 30 << " cm /Im1 Do Q\n";
    // The scan stays square, a quarter of the width each way, placed an eighth of the width in and
    // 40 up.
    content << "q " << width / 4 << " 0 0 " << width / 4 << ' ' << page.x1 + width / 8 << ' ' << page.y1 + 40
            << " cm /Im2 Do Q\n";
    return content.str();
}

QPDFObjectHandle checkerboard(QPDF& qpdf) {
    // 64 one-bit pixels fill exactly 8 bytes per row, so no row padding is needed and the stream
    // is 512 bytes.
    constexpr int kSide = 64;
    std::string bits;
    for (int row = 0; row < kSide; ++row) {
        for (int byte = 0; byte < kSide / 8; ++byte) {
            // Squares of four pixels.
            bits.push_back(static_cast<char>(((row / 4) % 2 == 0) ? 0xf0 : 0x0f));
        }
    }
    // Left direct here; writeRulers makes it indirect.
    QPDFObjectHandle image = QPDFObjectHandle::newStream(&qpdf, bits);
    QPDFObjectHandle dictionary = image.getDict();
    dictionary.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dictionary.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dictionary.replaceKey("/Width", QPDFObjectHandle::newInteger(kSide));
    dictionary.replaceKey("/Height", QPDFObjectHandle::newInteger(kSide));
    dictionary.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
    dictionary.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(1));
    return image;
}

// A 64 x 64 scan in CCITT group 4, as fax and office scanners write them: white with a black square over columns
// and rows 16 to 47. Coded by hand with the three codes the picture needs: vertical 0 ("1"), pass ("0001") and
// horizontal ("001" with a white run of 16, "101010", and a black run of 32, "000001101010").
QPDFObjectHandle faxScan(QPDF& qpdf) {
    constexpr int kSide = 64;
    std::string bits;
    for (int row = 0; row < kSide; ++row) {
        // Rows 0 to 15 and 49 to 63 take this branch, row 16 the next, rows 17 to 47 the third and
        // row 48 the last.
        if (row < 16 || row > 48) {
            bits += "1";  // white under white: the end of the line straight below
        } else if (row == 16) {
            bits +=
                "001101010000001101010"
                "1";  // the square starts; then white to the end
        } else if (row < 48) {
            bits += "111";  // the same edges as the row above
        } else {
            bits +=
                "0001"
                "1";  // the square ends: pass its edges, then white to the end
        }
    }
    bits += "000000000001000000000001";  // end of the block
    std::string bytes;
    // Packs the bit string first bit highest, eight characters per byte. The last group is padded
    // with '0' on the right, and stoi reads each group in base 2.
    for (size_t at = 0; at < bits.size(); at += 8) {
        std::string byte = bits.substr(at, 8);
        byte.resize(8, '0');
        bytes.push_back(static_cast<char>(std::stoi(byte, nullptr, 2)));
    }
    QPDFObjectHandle image = QPDFObjectHandle::newStream(&qpdf, bytes);
    QPDFObjectHandle dictionary = image.getDict();
    dictionary.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dictionary.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dictionary.replaceKey("/Width", QPDFObjectHandle::newInteger(kSide));
    dictionary.replaceKey("/Height", QPDFObjectHandle::newInteger(kSide));
    dictionary.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
    dictionary.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(1));
    dictionary.replaceKey("/Filter", QPDFObjectHandle::newName("/CCITTFaxDecode"));
    // /K -1 selects pure group 4 coding. Columns and Rows must match the picture coded above.
    dictionary.replaceKey("/DecodeParms", QPDFObjectHandle::parse("<< /K -1 /Columns 64 /Rows 64 >>"));
    return image;
}

// Returns a direct dictionary that each caller makes indirect. writeRulers does so after adding
// /Rotate; writeFormFields does so before building widgets, whose /P entries must point to the
// page object.
QPDFObjectHandle newRenderPage(QPDF& qpdf, const QPDFObjectHandle& parent, const QPDFObjectHandle& mediaBox,
                               const QPDFObjectHandle& resources, const std::string& content) {
    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/Parent", parent);
    page.replaceKey("/MediaBox", mediaBox);
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&qpdf, content));
    return page;
}

void writeRulers(const QString& path) {
    // A4, a landscape page, A5 turned by /Rotate 90, and a box away from the origin.
    const std::vector<RulerPage> pages = {
        {0, 0, 595.276, 841.89, std::nullopt},
        {0, 0, 600.9, 400.7, std::nullopt},
        {0, 0, 419.53, 595.28, 90},
        {10.6, 20.3, 622.1, 812.85, std::nullopt},
    };
    QPDF qpdf;
    qpdf.emptyPDF();
    QPDFObjectHandle root = qpdf.getRoot().getKey("/Pages");
    // Both images are indirect objects in one resource dictionary shared by all four pages, so
    // each is stored once.
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im1", qpdf.makeIndirectObject(checkerboard(qpdf)));
    xobjects.replaceKey("/Im2", qpdf.makeIndirectObject(faxScan(qpdf)));
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    for (const RulerPage& spec : pages) {
        QPDFObjectHandle page =
            newRenderPage(qpdf, root, rectangle(spec.x1, spec.y1, spec.x2, spec.y2), resources, rulerContent(spec));
        if (spec.rotate) {
            page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(*spec.rotate));
        }
        kids.appendItem(qpdf.makeIndirectObject(page));
    }
    root.replaceKey("/Kids", kids);
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages.size())));
    writeFixtureFile(qpdf, path);
}

// An annotation of `subtype` over `rect` whose normal appearance is `appearance`, drawn in a box of the rect's
// size.
QPDFObjectHandle annotation(QPDF& qpdf, const char* subtype, double x1, double y1, double x2, double y2,
                            const std::string& appearance, int flags) {
    // The form's BBox starts at the origin with the rect's size. A viewer maps it onto /Rect, so
    // appearance coordinates are relative to the rect's lower-left corner.
    QPDFObjectHandle form = QPDFObjectHandle::newStream(&qpdf, appearance);
    QPDFObjectHandle formDictionary = form.getDict();
    formDictionary.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    formDictionary.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    formDictionary.replaceKey("/BBox", rectangle(0, 0, x2 - x1, y2 - y1));
    QPDFObjectHandle appearances = QPDFObjectHandle::newDictionary();
    // Only a normal appearance is given.
    appearances.replaceKey("/N", qpdf.makeIndirectObject(form));

    QPDFObjectHandle annot = QPDFObjectHandle::newDictionary();
    annot.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
    annot.replaceKey("/Subtype", QPDFObjectHandle::newName(subtype));
    annot.replaceKey("/Rect", rectangle(x1, y1, x2, y2));
    annot.replaceKey("/F", QPDFObjectHandle::newInteger(flags));
    annot.replaceKey("/AP", appearances);
    return qpdf.makeIndirectObject(annot);
}

void writeAnnotated(const QString& path) {
    QPDF qpdf;
    qpdf.emptyPDF();
    QPDFObjectHandle root = qpdf.getRoot().getKey("/Pages");
    QPDFObjectHandle page =
        qpdf.makeIndirectObject(newRenderPage(qpdf, root, rectangle(0, 0, 612, 792), QPDFObjectHandle::newDictionary(),
                                              "q 0 0 0 RG 1 w 36 36 540 720 re S Q\n"));
    // Annotation flag bits for /F.
    constexpr int kPrint = 4;
    constexpr int kHidden = 2;
    QPDFObjectHandle annots = QPDFObjectHandle::newArray();
    QPDFObjectHandle highlight =
        annotation(qpdf, "/Highlight", 72, 600, 272, 630, "1 1 0 rg 0 0 200 30 re f\n", kPrint);
    // /QuadPoints give the four corners of the same area in page coordinates: the top edge first
    // (72,630 and 272,630), then the bottom (72,600 and 272,600).
    highlight.replaceKey("/QuadPoints", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                                            QPDFObjectHandle::newReal(72, 0), QPDFObjectHandle::newReal(630, 0),
                                            QPDFObjectHandle::newReal(272, 0), QPDFObjectHandle::newReal(630, 0),
                                            QPDFObjectHandle::newReal(72, 0), QPDFObjectHandle::newReal(600, 0),
                                            QPDFObjectHandle::newReal(272, 0), QPDFObjectHandle::newReal(600, 0)}));
    highlight.replaceKey("/C", QPDFObjectHandle::parse("[1 1 0]"));
    annots.appendItem(highlight);
    QPDFObjectHandle note =
        annotation(qpdf, "/Text", 400, 600, 424, 624, "1 0.5 0 rg 0 0 0 RG 1 w 0.5 0.5 23 23 re B\n", kPrint);
    note.replaceKey("/Contents", QPDFObjectHandle::newUnicodeString("Check the price"));
    annots.appendItem(note);
    // /InkList is in page coordinates and the appearance in rect coordinates. With the rect at
    // 100,300, the page points 110 310, 200 390 and 290 310 are the appearance's 10 10, 100 90 and
    // 190 10.
    QPDFObjectHandle ink =
        annotation(qpdf, "/Ink", 100, 300, 300, 400, "1 0 0 RG 6 w 1 J 10 10 m 100 90 l 190 10 l S\n", kPrint);
    ink.replaceKey("/InkList", QPDFObjectHandle::parse("[[110 310 200 390 290 310]]"));
    ink.replaceKey("/C", QPDFObjectHandle::parse("[1 0 0]"));
    annots.appendItem(ink);
    // Marked hidden: a reader must not show it.
    annots.appendItem(annotation(qpdf, "/Square", 400, 300, 500, 400, "0 0 1 rg 0 0 100 100 re f\n", kHidden));
    page.replaceKey("/Annots", annots);
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    kids.appendItem(page);
    root.replaceKey("/Kids", kids);
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(1));
    writeFixtureFile(qpdf, path);
}

QPDFObjectHandle widget(QPDF& qpdf, QPDFObjectHandle page, double x1, double y1, double x2, double y2,
                        const std::string& fields) {
    // fields is spliced in as raw text, so it must be a well-formed run of keys and values. Each
    // widget also carries /FT and /T, so it is its own field and is listed in /Fields directly.
    QPDFObjectHandle annot = QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Widget /F 4 " + fields + " >>");
    annot.replaceKey("/Rect", rectangle(x1, y1, x2, y2));
    annot.replaceKey("/P", page);
    return qpdf.makeIndirectObject(annot);
}

void writeFormFields(const QString& path) {
    QPDF qpdf;
    qpdf.emptyPDF();
    QPDFObjectHandle root = qpdf.getRoot().getKey("/Pages");
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    QPDFObjectHandle fields = QPDFObjectHandle::newArray();
    // /DA names the /Helv font that the form's /DR supplies, and /MK gives the border and
    // background colours a viewer uses when it draws the field.
    const char* nameField =
        "/FT /Tx /T (Name) /V (Jane Doe) /DA (/Helv 12 Tf 0 g) /MK << /BC [0 0 1] /BG [1 1 0.8] >> /BS << /W 2 >>";
    // Page 1: no field has an appearance.
    QPDFObjectHandle first = qpdf.makeIndirectObject(newRenderPage(
        qpdf, root, rectangle(0, 0, 612, 792), QPDFObjectHandle::newDictionary(), "q 0.5 G 36 36 540 720 re S Q\n"));
    QPDFObjectHandle firstAnnots = QPDFObjectHandle::newArray();
    firstAnnots.appendItem(widget(qpdf, first, 72, 680, 372, 704, nameField));
    firstAnnots.appendItem(
        widget(qpdf, first, 72, 620, 92, 640, "/FT /Btn /T (Agree) /V /Yes /MK << /BC [1 0 0] >> /BS << /W 1 >>"));
    firstAnnots.appendItem(widget(qpdf, first, 120, 620, 140, 640,
                                  "/FT /Btn /T (Newsletter) /V /Off /MK << /BC [1 0 0] >> /BS << /W 1 >>"));
    firstAnnots.appendItem(widget(qpdf, first, 72, 540, 192, 570,
                                  "/FT /Btn /Ff 65536 /T (Submit) /MK << /BC [0 0 0] /BG [0 0.8 0] /CA (Submit) >> "
                                  "/A << /S /SubmitForm /F << /FS /URL /F (https://example.invalid/form) >> >>"));
    first.replaceKey("/Annots", firstAnnots);
    // Every widget of page 1 also goes into /Fields, in the same order.
    for (int i = 0; i < firstAnnots.getArrayNItems(); ++i) {
        fields.appendItem(firstAnnots.getArrayItem(i));
    }
    kids.appendItem(first);
    // Page 2: an appearance that draws nothing, in a document that asks for new ones.
    QPDFObjectHandle second = qpdf.makeIndirectObject(newRenderPage(
        qpdf, root, rectangle(0, 0, 612, 792), QPDFObjectHandle::newDictionary(), "q 0.5 G 36 36 540 720 re S Q\n"));
    // The same rect as page 1's text field.
    QPDFObjectHandle stale = widget(qpdf, second, 72, 680, 372, 704,
                                    "/FT /Tx /T (City) /V (Springfield) /DA (/Helv 12 Tf 0 g) /MK << /BC [0 0 1] >>");
    // An empty content stream: the widget has an appearance, but it draws nothing.
    QPDFObjectHandle empty = QPDFObjectHandle::newStream(&qpdf, "");
    empty.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    empty.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    // The BBox matches the widget's 300 by 24 rect.
    empty.getDict().replaceKey("/BBox", rectangle(0, 0, 300, 24));
    QPDFObjectHandle appearances = QPDFObjectHandle::newDictionary();
    appearances.replaceKey("/N", empty);
    stale.replaceKey("/AP", appearances);
    second.replaceKey("/Annots", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{stale}));
    fields.appendItem(stale);
    kids.appendItem(second);
    root.replaceKey("/Kids", kids);
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(2));
    // /DR defines the /Helv font that each /DA string names, and NeedAppearances true asks a
    // reader to rebuild the field appearances.
    QPDFObjectHandle form = QPDFObjectHandle::parse(
        "<< /NeedAppearances true /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv << /Type /Font /Subtype /Type1 "
        "/BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >> >>");
    form.replaceKey("/Fields", fields);
    // The form dictionary is attached to the catalog as /AcroForm.
    qpdf.getRoot().replaceKey("/AcroForm", qpdf.makeIndirectObject(form));
    writeFixtureFile(qpdf, path);
}

}  // namespace

// Returns false without writing for a name it does not own, which lets writeFixture try the colour
// generators next. For its own names, errors from qpdf propagate as exceptions to writeFixture's
// catch.
bool writeRenderFixture(const QString& path, const QString& name) {
    if (name == QLatin1String(kRulers)) {
        writeRulers(path);
        return true;
    }
    if (name == QLatin1String(kAnnotated)) {
        writeAnnotated(path);
        return true;
    }
    if (name == QLatin1String(kFormFields)) {
        writeFormFields(path);
        return true;
    }
    return false;
}

}  // namespace pdffixtures

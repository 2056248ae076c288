/*
 * Generates small office files filled with made-up product data: price lists as spreadsheets and
 * CSV, presentations, letters and notes. priceRows() and presentationSlides() build the content
 * from fixed word tables and the index alone. The format writers turn that content into XML
 * strings, and odfPackage() or ooxmlPackage() add the package parts. zipPackage() then writes
 * everything into a zip archive in a temporary folder and reads it back. Every text from the
 * content that is placed in XML or RTF passes through xml() or rtfText() first.
 */
#include "emulator/generator/OfficeFactory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <zip.h>

namespace officefactory {

namespace {

constexpr char kXmlHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Escapes &, <, > and double quotes through toHtmlEscaped(); the result is used both in element
// text and inside double-quoted attributes.
QString xml(const QString& text) {
    return text.toHtmlEscaped();
}

QByteArray utf8(const QString& text) {
    return text.toUtf8();
}

// Always two decimals with a dot, whatever the locale, as the ODS office:value and the XLSX number
// cell need: 12.6 becomes "12.60".
QString priceText(double price) {
    return QString::number(price, 'f', 2);
}

// The tables are indexed modulo their size by the row or slide number; reordering or extending
// them changes every generated file.
const char* const kProducts[] = {"Shelf bracket", "Cable duct",  "Wall plate", "Door hinge",  "Cabinet lock",
                                 "Floor mat",     "Desk lamp",   "Chair base", "Table frame", "Drawer rail",
                                 "Coat hook",     "Window seal", "Handle bar", "Corner cap",  "Mounting rail",
                                 "Light switch",  "Socket box",  "Panel clip", "Glass shelf", "Foot glide"};
const char* const kUnits[] = {"piece", "pack of 10", "metre", "box of 50"};
const char* const kTopics[] = {"Our range", "New this season", "Materials", "Finishes", "Sizes",      "Installation",
                               "Care",      "Delivery",        "Service",   "Warranty", "References", "Prices",
                               "Discounts", "Samples",         "Ordering",  "Stock",    "Returns",    "Training",
                               "Contacts",  "Next steps"};

// ODF packages: the manifest names every part with its type.
QByteArray odfManifest(const char* mediaType) {
    // Lists only the root, with the package's media type, and content.xml, matching the three
    // files odfPackage() writes.
    return QByteArray(kXmlHead) +
           "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
           "manifest:version=\"1.2\">\n"
           "<manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\" manifest:media-type=\"" +
           mediaType +
           "\"/>\n"
           "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>\n"
           "</manifest:manifest>\n";
}

// Declares every namespace the bodies in this file use, so a body is a fragment of already-escaped
// elements placed directly inside the root.
QByteArray odfContent(const QString& body) {
    return QByteArray(kXmlHead) +
           "<office:document-content "
           "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
           "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
           "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
           "xmlns:presentation=\"urn:oasis:names:tc:opendocument:xmlns:presentation:1.0\" "
           "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
           "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
           "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
           "office:version=\"1.2\">\n" +
           utf8(body) + "</office:document-content>\n";
}

// The mimetype entry goes first so that zipPackage() stores it uncompressed; its content is the
// media type with no newline.
QByteArray odfPackage(const char* mediaType, const QString& body) {
    return zipPackage({{QStringLiteral("mimetype"), QByteArray(mediaType)},
                       {QStringLiteral("META-INF/manifest.xml"), odfManifest(mediaType)},
                       {QStringLiteral("content.xml"), odfContent(body)}});
}

// An OOXML package: the parts in order, the first being the document itself (the package's relationship points at
// it); each part brings its content type and, when it points at other parts, its relationships, which land in the
// "_rels" folder beside it.
struct OoxmlPart {
    // Path inside the package without a leading slash, e.g. "xl/workbook.xml"; the content-type
    // override adds the slash.
    QString name;
    QByteArray contentType;
    QByteArray bytes;
    // Concatenated Relationship elements with targets relative to this part's folder; empty means
    // no .rels file is written.
    QString relationships = {};
};

// Wraps already-built Relationship elements in the package relationships root.
QByteArray relationshipsPart(const QString& entries) {
    return QByteArray(kXmlHead) +
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n" + utf8(entries) +
           "</Relationships>\n";
}

// `type` is the last segment of the standard relationship-type URI: ("rId1", "worksheet",
// "worksheets/sheet1.xml") points the workbook at its sheet.
QString relationship(const QString& id, const char* type, const QString& target) {
    return QStringLiteral(
               "<Relationship Id=\"%1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
               "relationships/%2\" Target=\"%3\"/>\n")
        .arg(id, QLatin1String(type), target);
}

// Needs at least one part, because the package relationship names parts.front() as the
// officeDocument. Each part gets an Override by its full name, while .rels files fall back to the
// Default entries.
QByteArray ooxmlPackage(const std::vector<OoxmlPart>& parts) {
    QString overrides;
    for (const OoxmlPart& part : parts) {
        overrides += QStringLiteral("<Override PartName=\"/%1\" ContentType=\"%2\"/>\n")
                         .arg(part.name, QString::fromLatin1(part.contentType));
    }
    // The content-types part and the package relationships precede the parts, which follow in the
    // order given.
    std::vector<std::pair<QString, QByteArray>> files{
        {QStringLiteral("[Content_Types].xml"),
         QByteArray(kXmlHead) +
             "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
             "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>\n" +
             utf8(overrides) + "</Types>\n"},
        {QStringLiteral("_rels/.rels"),
         relationshipsPart(relationship(QStringLiteral("rId1"), "officeDocument", parts.front().name))},
    };
    for (const OoxmlPart& part : parts) {
        files.emplace_back(part.name, part.bytes);
        if (!part.relationships.isEmpty()) {
            // The .rels file sits in a "_rels" folder beside its part: "ppt/presentation.xml"
            // gives "ppt/_rels/presentation.xml.rels"; a name without a slash finds -1 and gets
            // "_rels/<name>.rels" at the root.
            const int slash = int(part.name.lastIndexOf(u'/'));
            files.emplace_back(part.name.left(slash + 1) + QStringLiteral("_rels/") + part.name.mid(slash + 1) +
                                   QStringLiteral(".rels"),
                               relationshipsPart(part.relationships));
        }
    }
    return zipPackage(files);
}

// An inline string keeps the text in the cell itself, so the workbook needs no shared-strings
// part.
QString inlineCell(const QString& reference, const QString& text) {
    return QStringLiteral("<c r=\"%1\" t=\"inlineStr\"><is><t>%2</t></is></c>").arg(reference, xml(text));
}

QString rtfText(const QString& text) {
    QString out;
    for (const QChar c : text) {
        if (c == u'\\' || c == u'{' || c == u'}') {
            out += u'\\';
            out += c;
        } else if (c.unicode() > 127) {
            out += QStringLiteral("\\u%1?").arg(int(qint16(c.unicode())));
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

// Row i takes product i mod 20, unit i mod 4, a size of 10 + (7i mod 90) in 10–99 mm and a price
// of 1.5 + (37i mod 2000)/10 in 1.5–201.4. For i = 3: "A-10003", "Door hinge 31 mm", "box of 50",
// 12.6.
std::vector<PriceRow> priceRows(int count) {
    std::vector<PriceRow> rows;
    rows.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const int product = i % int(std::size(kProducts));
        const int size = 10 + (i * 7) % 90;
        rows.push_back({QStringLiteral("A-%1").arg(10000 + i),
                        QStringLiteral("%1 %2 mm").arg(QLatin1String(kProducts[product])).arg(size),
                        QLatin1String(kUnits[i % int(std::size(kUnits))]), 1.5 + double((i * 37) % 2000) / 10.0});
    }
    return rows;
}

// Slide 0 is a fixed title slide; each later slide i takes topic (i - 1) mod 20 and three bullets,
// the last counting from 1. With count 5, slide 2 is "2. New this season" and ends with "Slide 3
// of 5". A count of 0 or less gives no slides.
std::vector<Slide> presentationSlides(int count) {
    std::vector<Slide> slides;
    for (int i = 0; i < count; ++i) {
        if (i == 0) {
            slides.push_back({QStringLiteral("Product presentation"),
                              {QStringLiteral("Fittings and furniture parts"), QStringLiteral("Season overview")}});
            continue;
        }
        const QString topic = QLatin1String(kTopics[(i - 1) % int(std::size(kTopics))]);
        slides.push_back({QStringLiteral("%1. %2").arg(i).arg(topic),
                          {QStringLiteral("%1: what the customer gains").arg(topic),
                           QStringLiteral("%1: what sets us apart").arg(topic),
                           QStringLiteral("Slide %1 of %2").arg(i + 1).arg(count)}});
    }
    return slides;
}

// Row 1 is the header and data rows start at 2, each row number repeated in its cell references
// (A2, B2, ...). The price cell has no t attribute, so it is read as a number, unlike the
// inline-string text cells.
QByteArray priceListXlsx(const QString& title, const std::vector<PriceRow>& rows) {
    QString sheet;
    sheet.reserve(int(rows.size()) * 200);
    sheet += QStringLiteral("<row r=\"1\">%1%2%3%4</row>\n")
                 .arg(inlineCell(QStringLiteral("A1"), QStringLiteral("Article")),
                      inlineCell(QStringLiteral("B1"), QStringLiteral("Product")),
                      inlineCell(QStringLiteral("C1"), QStringLiteral("Unit")),
                      inlineCell(QStringLiteral("D1"), QStringLiteral("Price")));
    int line = 2;
    for (const PriceRow& row : rows) {
        const QString n = QString::number(line);
        sheet += QStringLiteral("<row r=\"%1\">%2%3%4<c r=\"D%1\"><v>%5</v></c></row>\n")
                     .arg(n, inlineCell(QStringLiteral("A") + n, row.article),
                          inlineCell(QStringLiteral("B") + n, row.product),
                          inlineCell(QStringLiteral("C") + n, row.unit), priceText(row.price));
        ++line;
    }
    const QByteArray worksheet = QByteArray(kXmlHead) +
                                 "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                 "<cols><col min=\"1\" max=\"1\" width=\"12\" customWidth=\"1\"/>"
                                 "<col min=\"2\" max=\"2\" width=\"30\" customWidth=\"1\"/>"
                                 "<col min=\"3\" max=\"4\" width=\"12\" customWidth=\"1\"/></cols>\n"
                                 "<sheetData>\n" +
                                 utf8(sheet) + "</sheetData></worksheet>\n";
    // The sheet name is cut to 31 characters, the longest spreadsheet programs accept, before
    // escaping.
    const QByteArray workbook =
        QByteArray(kXmlHead) +
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
        "<sheet name=\"" +
        utf8(xml(title.left(31))) + "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>\n";
    // The workbook comes first, so the package relationship points at it; its relationship target
    // is relative to xl/.
    return ooxmlPackage({
        {QStringLiteral("xl/workbook.xml"),
         "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml", workbook,
         relationship(QStringLiteral("rId1"), "worksheet", QStringLiteral("worksheets/sheet1.xml"))},
        {QStringLiteral("xl/worksheets/sheet1.xml"),
         "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml", worksheet},
    });
}

// The same rows as the XLSX, with the table named by the title cut to 31 characters.
QByteArray priceListOds(const QString& title, const std::vector<PriceRow>& rows) {
    const auto textCell = [](const QString& text) {
        return QStringLiteral("<table:table-cell office:value-type=\"string\"><text:p>%1</text:p></table:table-cell>")
            .arg(xml(text));
    };
    QString body =
        QStringLiteral("<office:body><office:spreadsheet><table:table table:name=\"%1\">\n").arg(xml(title.left(31)));
    body += QStringLiteral("<table:table-row>%1%2%3%4</table:table-row>\n")
                .arg(textCell(QStringLiteral("Article")), textCell(QStringLiteral("Product")),
                     textCell(QStringLiteral("Unit")), textCell(QStringLiteral("Price")));
    for (const PriceRow& row : rows) {
        // The price appears twice: as office:value, which spreadsheet programs compute with, and
        // as the displayed paragraph.
        body += QStringLiteral(
                    "<table:table-row>%1%2%3<table:table-cell office:value-type=\"float\" "
                    "office:value=\"%4\"><text:p>%4</text:p></table:table-cell></table:table-row>\n")
                    .arg(textCell(row.article), textCell(row.product), textCell(row.unit), priceText(row.price));
    }
    body += QStringLiteral("</table:table></office:spreadsheet></office:body>\n");
    return odfPackage("application/vnd.oasis.opendocument.spreadsheet", body);
}

// Only the product column is quoted; every line ends with \n, the last one too, and the whole text
// is UTF-8.
QByteArray priceListCsv(const std::vector<PriceRow>& rows) {
    QString text = QStringLiteral("Article,Product,Unit,Price\n");
    for (const PriceRow& row : rows) {
        text += QStringLiteral("%1,\"%2\",%3,%4\n").arg(row.article, row.product, row.unit, priceText(row.price));
    }
    return text.toUtf8();
}

QByteArray presentationOdp(const std::vector<Slide>& slides) {
    // Landscape pages of 28 × 15.75 cm (16:9); the title frame on top, the bullets in a frame below it.
    QString body = QStringLiteral(
        "<office:automatic-styles>"
        "<style:page-layout style:name=\"layout\"><style:page-layout-properties fo:page-width=\"28cm\" "
        "fo:page-height=\"15.75cm\" style:print-orientation=\"landscape\"/></style:page-layout>"
        "<style:style style:name=\"title\" style:family=\"paragraph\"><style:text-properties fo:font-size=\"32pt\" "
        "fo:font-weight=\"bold\" fo:color=\"#1f3a5f\"/></style:style>"
        "<style:style style:name=\"bullet\" style:family=\"paragraph\"><style:text-properties fo:font-size=\"20pt\" "
        "fo:color=\"#333333\"/></style:style>"
        "</office:automatic-styles>\n<office:body><office:presentation>\n");
    // Pages are named page1, page2, ... in order; both frames use the style names declared in the
    // automatic styles above.
    int number = 1;
    for (const Slide& slide : slides) {
        body += QStringLiteral(
                    "<draw:page draw:name=\"page%1\">"
                    "<draw:frame svg:x=\"1.5cm\" svg:y=\"1cm\" svg:width=\"25cm\" svg:height=\"3cm\">"
                    "<draw:text-box><text:p text:style-name=\"title\">%2</text:p></draw:text-box>"
                    "</draw:frame>"
                    "<draw:frame svg:x=\"1.5cm\" svg:y=\"4.5cm\" svg:width=\"25cm\" svg:height=\"10cm\">"
                    "<draw:text-box>")
                    .arg(number++)
                    .arg(xml(slide.title));
        for (const QString& bullet : slide.bullets) {
            // Each bullet is its own paragraph with a literal • character, since the text has no
            // list structure.
            body += QStringLiteral("<text:p text:style-name=\"bullet\">• %1</text:p>").arg(xml(bullet));
        }
        body += QStringLiteral("</draw:text-box></draw:frame></draw:page>\n");
    }
    body += QStringLiteral("</office:presentation></office:body>\n");
    return odfPackage("application/vnd.oasis.opendocument.presentation", body);
}

namespace {

constexpr char kPresentationNamespaces[] =
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
// Prefix to which each part's content-type suffix is appended, e.g. "slide+xml".
constexpr char kPresentationType[] = "application/vnd.openxmlformats-officedocument.presentationml.";
// Slides of 28 × 15.75 cm (16:9), as the ODF presentation's pages, in English Metric Units (360,000 a centimetre).
constexpr int kSlideWidth = 10080000;
constexpr int kSlideHeight = 5670000;

// The empty shape tree every slide, layout and master opens with.
QString emptyShapeTree(const QString& shapes = {}) {
    // Id 1 is taken by the group itself, which is why slide shapes start at 2; `shapes` follows
    // the group properties inside the tree.
    return QStringLiteral(
               "<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
               "<p:grpSpPr/>%1</p:spTree></p:cSld>")
        .arg(shapes);
}

// A text box at (x, y) of width × height (in cm) with one paragraph per line, `size` points, in `colour`.
QString textBox(int id, double x, double y, double width, double height, const QStringList& lines, int size, bool bold,
                const char* colour) {
    // Centimetres to EMU, rounded: 1.5 cm gives 540000 and 25 cm gives 9000000. Font sizes go in
    // hundredths of a point, so 32 becomes 3200.
    const auto emu = [](double cm) { return QString::number(qRound64(cm * 360000.0)); };
    QString paragraphs;
    for (const QString& line : lines) {
        paragraphs += QStringLiteral(
                          "<a:p><a:r><a:rPr lang=\"en-GB\" sz=\"%1\" b=\"%2\"><a:solidFill><a:srgbClr val=\"%3\"/>"
                          "</a:solidFill></a:rPr><a:t>%4</a:t></a:r></a:p>")
                          .arg(size * 100)
                          .arg(bold ? 1 : 0)
                          .arg(QLatin1String(colour), xml(line));
    }
    return QStringLiteral(
               "<p:sp><p:nvSpPr><p:cNvPr id=\"%1\" name=\"Text %1\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr>"
               "<p:spPr><a:xfrm><a:off x=\"%2\" y=\"%3\"/><a:ext cx=\"%4\" cy=\"%5\"/></a:xfrm>"
               "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr>"
               "<p:txBody><a:bodyPr wrap=\"square\"/><a:lstStyle/>%6</p:txBody></p:sp>")
        .arg(id)
        .arg(emu(x), emu(y), emu(width), emu(height), paragraphs);
}

// The theme a master needs: colours, the system sans-serif and plain fills, lines and effects.
QByteArray presentationTheme() {
    // The twelve scheme colours in the schema's order; accent1 and dk2 repeat the title colour
    // used on the slides.
    static const char* const kColours[][2] = {{"dk1", "000000"},     {"lt1", "FFFFFF"},     {"dk2", "1F3A5F"},
                                              {"lt2", "EEEEEE"},     {"accent1", "1F3A5F"}, {"accent2", "4F81BD"},
                                              {"accent3", "9BBB59"}, {"accent4", "8064A2"}, {"accent5", "4BACC6"},
                                              {"accent6", "F79646"}, {"hlink", "0000FF"},   {"folHlink", "800080"}};
    QString colours;
    for (const auto& [name, value] : kColours) {
        colours +=
            QStringLiteral("<a:%1><a:srgbClr val=\"%2\"/></a:%1>").arg(QLatin1String(name), QLatin1String(value));
    }
    const QString font = QStringLiteral("<a:latin typeface=\"Sans\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/>");
    const QString fill = QStringLiteral("<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>");
    const QString line =
        QStringLiteral("<a:ln w=\"9525\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln>");
    const QString effect = QStringLiteral("<a:effectStyle><a:effectLst/></a:effectStyle>");
    // Each format list gets three copies of the same plain entry, and the background fills reuse
    // the fill entry.
    return QByteArray(kXmlHead) +
           utf8(QStringLiteral(
                    "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"Plain\">"
                    "<a:themeElements><a:clrScheme name=\"Plain\">%1</a:clrScheme>"
                    "<a:fontScheme name=\"Plain\"><a:majorFont>%2</a:majorFont><a:minorFont>%2</a:minorFont>"
                    "</a:fontScheme><a:fmtScheme name=\"Plain\"><a:fillStyleLst>%3</a:fillStyleLst>"
                    "<a:lnStyleLst>%4</a:lnStyleLst><a:effectStyleLst>%5</a:effectStyleLst>"
                    "<a:bgFillStyleLst>%3</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>\n")
                    .arg(colours, font, fill.repeated(3), line.repeated(3), effect.repeated(3)));
}

}  // namespace

// Relationship ids rId1 and rId2 go to the master and the theme, so slides start at rId3, and
// slide ids count from 256. Three slides give rId3–rId5 with ids 256–258 and parts slide1.xml to
// slide3.xml.
QByteArray presentationPptx(const std::vector<Slide>& slides) {
    // One master with one blank layout; every slide places its own two text boxes, as the ODF presentation does.
    const QString namespaces = QLatin1String(kPresentationNamespaces);
    const QByteArray type = QByteArray(kPresentationType);
    const QString toLayout =
        relationship(QStringLiteral("rId1"), "slideLayout", QStringLiteral("../slideLayouts/slideLayout1.xml"));

    QString slideIds;
    QString presentationRelationships =
        relationship(QStringLiteral("rId1"), "slideMaster", QStringLiteral("slideMasters/slideMaster1.xml")) +
        relationship(QStringLiteral("rId2"), "theme", QStringLiteral("theme/theme1.xml"));
    for (std::size_t i = 0; i < slides.size(); ++i) {
        const QString id = QStringLiteral("rId%1").arg(i + 3);
        slideIds += QStringLiteral("<p:sldId id=\"%1\" r:id=\"%2\"/>").arg(256 + i).arg(id);
        presentationRelationships += relationship(id, "slide", QStringLiteral("slides/slide%1.xml").arg(i + 1));
    }
    // The presentation part must stay first for ooxmlPackage(); the notes size swaps width and
    // height.
    std::vector<OoxmlPart> parts{
        {QStringLiteral("ppt/presentation.xml"), type + "presentation.main+xml",
         QByteArray(kXmlHead) +
             utf8(QStringLiteral("<p:presentation %1><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" "
                                 "r:id=\"rId1\"/></p:sldMasterIdLst><p:sldIdLst>%2</p:sldIdLst>"
                                 "<p:sldSz cx=\"%3\" cy=\"%4\"/><p:notesSz cx=\"%4\" cy=\"%3\"/></p:presentation>\n")
                      .arg(namespaces, slideIds)
                      .arg(kSlideWidth)
                      .arg(kSlideHeight)),
         presentationRelationships},
        {QStringLiteral("ppt/slideMasters/slideMaster1.xml"), type + "slideMaster+xml",
         QByteArray(kXmlHead) +
             utf8(QStringLiteral(
                      "<p:sldMaster %1>%2<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" "
                      "accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" "
                      "accent6=\"accent6\" hlink=\"hlink\" folHlink=\"folHlink\"/><p:sldLayoutIdLst>"
                      "<p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/></p:sldLayoutIdLst></p:sldMaster>\n")
                      .arg(namespaces, emptyShapeTree())),
         toLayout + relationship(QStringLiteral("rId2"), "theme", QStringLiteral("../theme/theme1.xml"))},
        {QStringLiteral("ppt/slideLayouts/slideLayout1.xml"), type + "slideLayout+xml",
         QByteArray(kXmlHead) +
             utf8(QStringLiteral("<p:sldLayout %1 type=\"blank\">%2<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>"
                                 "</p:sldLayout>\n")
                      .arg(namespaces, emptyShapeTree())),
         relationship(QStringLiteral("rId1"), "slideMaster", QStringLiteral("../slideMasters/slideMaster1.xml"))},
        {QStringLiteral("ppt/theme/theme1.xml"), "application/vnd.openxmlformats-officedocument.theme+xml",
         presentationTheme()},
    };
    // Each slide gets two text boxes (ids 2 and 3) at the same places and sizes as the ODP frames,
    // plus a relationship to the one layout.
    for (std::size_t i = 0; i < slides.size(); ++i) {
        QStringList bullets;
        for (const QString& bullet : slides[i].bullets) {
            bullets.append(QStringLiteral("• ") + bullet);
        }
        // Title 32 pt bold in 1F3A5F and bullets 20 pt in 333333, matching the ODP paragraph
        // styles.
        const QString shapes = textBox(2, 1.5, 1, 25, 3, {slides[i].title}, 32, true, "1F3A5F") +
                               textBox(3, 1.5, 4.5, 25, 10, bullets, 20, false, "333333");
        parts.push_back(
            {QStringLiteral("ppt/slides/slide%1.xml").arg(i + 1), type + "slide+xml",
             QByteArray(kXmlHead) + utf8(QStringLiteral("<p:sld %1>%2<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>"
                                                        "</p:sld>\n")
                                             .arg(namespaces, emptyShapeTree(shapes))),
             toLayout});
    }
    return ooxmlPackage(parts);
}

// Each paragraph is one run, and xml:space="preserve" keeps its leading and trailing spaces. Page
// size and margins are given in twentieths of a point.
QByteArray letterDocx(const QStringList& paragraphs) {
    QString body;
    for (const QString& paragraph : paragraphs) {
        body += QStringLiteral("<w:p><w:r><w:t xml:space=\"preserve\">%1</w:t></w:r></w:p>\n").arg(xml(paragraph));
    }
    const QByteArray document =
        QByteArray(kXmlHead) +
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>\n" + utf8(body) +
        "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1417\" w:right=\"1417\" w:bottom=\"1134\" "
        "w:left=\"1417\"/></w:sectPr></w:body></w:document>\n";
    return ooxmlPackage(
        {{QStringLiteral("word/document.xml"),
          "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml", document}});
}

QByteArray letterOdt(const QStringList& paragraphs) {
    QString body = QStringLiteral("<office:body><office:text>\n");
    for (const QString& paragraph : paragraphs) {
        body += QStringLiteral("<text:p>%1</text:p>\n").arg(xml(paragraph));
    }
    body += QStringLiteral("</office:text></office:body>\n");
    return odfPackage("application/vnd.oasis.opendocument.text", body);
}

// One font at \fs24 (half-points, so 12 pt); each paragraph is reset with \pard and ended by \par.
// After rtfText() every character is ASCII, so toLatin1() changes no character.
QByteArray noteRtf(const QStringList& paragraphs) {
    QString text = QStringLiteral("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Sans;}}\\f0\\fs24\n");
    for (const QString& paragraph : paragraphs) {
        text += QStringLiteral("\\pard %1\\par\n").arg(rtfText(paragraph));
    }
    text += u'}';
    return text.toLatin1();
}

// Lines are joined by \n with one more at the end; an empty list gives a lone newline.
QByteArray plainText(const QStringList& paragraphs) {
    return paragraphs.join(u'\n').toUtf8() + '\n';
}

// Writes through minizip to a file in a fresh temporary folder, which QTemporaryDir removes when
// the function returns, after the file has been read back. Any failure answers an empty array.
QByteArray zipPackage(const std::vector<std::pair<QString, QByteArray>>& parts) {
    QTemporaryDir folder;
    if (!folder.isValid()) {
        return {};
    }
    const QString path = folder.filePath(QStringLiteral("package.zip"));
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip) {
        return {};
    }
    bool ok = true;
    bool first = true;
    for (const auto& [name, bytes] : parts) {
        // Zero-initialised file info with fixed date fields, so entry timestamps do not follow the
        // clock and equal inputs give equal archives.
        zip_fileinfo info{};
        info.tmz_date.tm_year = 2026;
        info.tmz_date.tm_mday = 1;
        // ODF readers find the package's type by an uncompressed "mimetype" at the very start.
        const bool stored = first && name == QLatin1String("mimetype");
        first = false;
        // Once ok is false, the open and write of later entries are skipped, but every entry and
        // then the archive are still closed, with their results folded into ok.
        ok = ok && zipOpenNewFileInZip64(zip, name.toUtf8().constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                         stored ? 0 : Z_DEFLATED, stored ? 0 : Z_DEFAULT_COMPRESSION, 0) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zip, bytes.constData(), unsigned(bytes.size())) == ZIP_OK;
        ok = zipCloseFileInZip(zip) == ZIP_OK && ok;
    }
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    if (!ok) {
        return {};
    }
    QFile file(path);
    // An unreadable file also answers an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace officefactory

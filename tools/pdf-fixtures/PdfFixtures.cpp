/*
 * Builds the kit's own fixture files and sends every fixture name to the generator that writes it.
 * Most files are put together object by object with qpdf. visibleBox works out the box a page
 * shows, and pageMarks draws a frame, a corner square and the page number inside it. makePage
 * wraps that content in a page dictionary that shares one font resource, and writeQpdf saves the
 * document with a fixed ID and an optional hook for writer settings such as encryption. The
 * many-page files are painted through QPdfWriter instead, and the broken file is raw bytes.
 * writeFixture dispatches on the name, falls through to the link, outline, text, damaged, render
 * and colour generators, and turns exceptions into an error string.
 */
#include "tools/pdf-fixtures/PdfFixtures.h"

#include "tools/pdf-fixtures/DamagedFixtures.h"
#include "tools/pdf-fixtures/LinkFixtures.h"
#include "tools/pdf-fixtures/OutlineFixtures.h"
#include "tools/pdf-fixtures/TextFixtures.h"

#include <QDir>
#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace pdffixtures {

namespace {

// Corner coordinates in points, in PDF rectangle order. The corners may be reversed (x1 > x2);
// visibleBox puts them in order, but boxArray writes them exactly as given.
struct Box {
    double x1, y1, x2, y2;
};

// One page of the geometry file. Each box or /Rotate left empty is left out of the page
// dictionary, so a viewer must inherit it. underInheritingNode hangs the page under the
// intermediate node instead of the root.
struct PageSpec {
    std::optional<Box> mediaBox;
    std::optional<Box> cropBox;
    std::optional<int> rotate;
    bool underInheritingNode = false;
};

const Box kLetter{0, 0, 612, 792};
const Box kA4{0, 0, 595, 842};

QPDFObjectHandle boxArray(const Box& box) {
    return QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(box.x1, box.y1, box.x2, box.y2));
}

// The box a viewer shows, worked out here only to place the marks inside it.
Box visibleBox(const PageSpec& spec, const Box& inheritedMedia, const std::optional<Box>& inheritedCrop) {
    // A page's own boxes win over inherited ones, and a missing crop box falls back to the
    // inherited crop and then to the media box.
    const Box media = spec.mediaBox.value_or(inheritedMedia);
    const Box crop = spec.cropBox ? *spec.cropBox : inheritedCrop.value_or(media);
    // The result is the intersection of both boxes after each corner pair is ordered. For page 8,
    // media [612 792 0 0] becomes 0..612 by 0..792 and crop [500 600 100 200] becomes 100..500 by
    // 200..600, giving {100, 200, 500, 600}. Page 2's larger crop [-50 -50 700 900] is clipped
    // back to Letter.
    const double left = std::max(std::min(media.x1, media.x2), std::min(crop.x1, crop.x2));
    const double right = std::min(std::max(media.x1, media.x2), std::max(crop.x1, crop.x2));
    const double bottom = std::max(std::min(media.y1, media.y2), std::min(crop.y1, crop.y2));
    const double top = std::min(std::max(media.y1, media.y2), std::max(crop.y1, crop.y2));
    return {left, bottom, right, top};
}

// A frame around the visible box, a filled square in its upper-left corner (so that a turned page shows which
// way it turned) and the page number.
std::string pageMarks(const Box& box, int pageNumber) {
    // Every size scales with the shorter side. For Letter, unit = 612 / 8 = 76.5: the frame line
    // is 7.65 wide and inset 19.125, the red square is 76.5 on a side and sits 38.25 from the left
    // edge, and the number is set at 153 points near the centre.
    const double width = box.x2 - box.x1;
    const double height = box.y2 - box.y1;
    const double unit = std::min(width, height) / 8;
    std::ostringstream content;
    // The classic locale keeps '.' as the decimal point with no digit grouping, which PDF syntax
    // needs whatever the process locale is.
    content.imbue(std::locale::classic());
    content << "q 0 0 0 RG " << unit / 10 << " w " << box.x1 + unit / 4 << ' ' << box.y1 + unit / 4 << ' '
            << width - unit / 2 << ' ' << height - unit / 2 << " re S Q\n";
    content << "q 0.85 0.1 0.1 rg " << box.x1 + unit / 2 << ' ' << box.y2 - unit * 1.5 << ' ' << unit << ' ' << unit
            << " re f Q\n";
    // /F1 must match the key that fontResources registers.
    content << "BT /F1 " << unit * 2 << " Tf " << box.x1 + width / 2 - unit << ' ' << box.y1 + height / 2 - unit
            << " Td (" << pageNumber << ") Tj ET\n";
    return content.str();
}

// Makes one indirect Helvetica font, a standard-14 font with no embedded program. The returned
// dictionary is shared as /Resources by every page of a file.
QPDFObjectHandle fontResources(QPDF& qpdf) {
    QPDFObjectHandle font = qpdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/F1", font);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", fonts);
    return resources;
}

// Returns the page as an indirect object so /Kids can list it by reference. Boxes and /Rotate are
// written only when the spec sets them.
QPDFObjectHandle makePage(QPDF& qpdf, const PageSpec& spec, const QPDFObjectHandle& parent,
                          const QPDFObjectHandle& resources, const std::string& content) {
    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/Parent", parent);
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&qpdf, content));
    if (spec.mediaBox) {
        page.replaceKey("/MediaBox", boxArray(*spec.mediaBox));
    }
    if (spec.cropBox) {
        page.replaceKey("/CropBox", boxArray(*spec.cropBox));
    }
    if (spec.rotate) {
        page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(*spec.rotate));
    }
    return qpdf.makeIndirectObject(page);
}

// configure runs after the ID settings and before write(), so a caller can add encryption or other
// writer options.
void writeQpdf(QPDF& qpdf, const QString& path, const std::function<void(QPDFWriter&)>& configure = {}) {
    // The writer keeps the name's pointer until write(), so the bytes must outlive it.
    const QByteArray fileName = QFile::encodeName(path);
    QPDFWriter writer(qpdf, fileName.constData());
    // A static /ID instead of a random one is what lets two runs give identical bytes.
    writer.setStaticID(true);
    writer.setDeterministicID(false);
    if (configure) {
        configure(writer);
    }
    writer.write();
}

// The page tree is built by hand rather than with the page helpers, which push inherited attributes down to
// the pages and so would erase the inheritance cases.
void writeGeometry(const QString& path) {
    // The media box, crop box and /Rotate that the intermediate node passes down to pages 11 and
    // 12.
    const Box inheritedMedia{0, 0, 400, 300};
    const Box inheritedCrop{10, 20, 390, 280};
    // The order here is the page order.
    const std::vector<PageSpec> specs = {
        {kLetter, std::nullopt, std::nullopt, false},
        {kLetter, Box{-50, -50, 700, 900}, std::nullopt, false},
        {kLetter, Box{100, 150, 400, 500}, std::nullopt, false},
        {kLetter, std::nullopt, 90, false},
        {kLetter, std::nullopt, -90, false},
        {kLetter, std::nullopt, 180, false},
        {kLetter, std::nullopt, 45, false},
        {Box{612, 792, 0, 0}, Box{500, 600, 100, 200}, std::nullopt, false},
        {Box{0, 0, 72, 36}, std::nullopt, std::nullopt, false},
        {Box{0, 0, 14400, 7200}, std::nullopt, std::nullopt, false},
        {std::nullopt, std::nullopt, std::nullopt, true},
        {std::nullopt, std::nullopt, 0, true},
        {std::nullopt, std::nullopt, std::nullopt, false},
    };

    QPDF qpdf;
    qpdf.emptyPDF();
    QPDFObjectHandle root = qpdf.getRoot().getKey("/Pages");
    // Only a page with no media box of its own and no intermediate node above it, here the last
    // one, falls back to this A4 box.
    root.replaceKey("/MediaBox", boxArray(kA4));
    const QPDFObjectHandle resources = fontResources(qpdf);

    // An intermediate /Pages node, made indirect so its pages can name it as /Parent.
    QPDFObjectHandle inheriting = qpdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    inheriting.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
    inheriting.replaceKey("/Parent", root);
    inheriting.replaceKey("/MediaBox", boxArray(inheritedMedia));
    inheriting.replaceKey("/CropBox", boxArray(inheritedCrop));
    inheriting.replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));

    QPDFObjectHandle rootKids = QPDFObjectHandle::newArray();
    QPDFObjectHandle inheritingKids = QPDFObjectHandle::newArray();
    int pageNumber = 1;
    for (const PageSpec& spec : specs) {
        // Marks are placed using the boxes each page inherits from its actual parent, so they land
        // inside the visible area; rotation is left to the viewer.
        const Box visible = spec.underInheritingNode ? visibleBox(spec, inheritedMedia, inheritedCrop)
                                                     : visibleBox(spec, kA4, std::nullopt);
        const QPDFObjectHandle parent = spec.underInheritingNode ? inheriting : root;
        QPDFObjectHandle page = makePage(qpdf, spec, parent, resources, pageMarks(visible, pageNumber));
        // Pages under the inheriting node must stay adjacent in specs. The node is inserted once,
        // at the first of them, so a later one placed elsewhere would move up next to it and
        // change the page order.
        if (spec.underInheritingNode) {
            // The inheriting node takes the place of its first page in the root's list, keeping page order.
            if (inheritingKids.getArrayNItems() == 0) {
                rootKids.appendItem(inheriting);
            }
            inheritingKids.appendItem(page);
        } else {
            rootKids.appendItem(page);
        }
        ++pageNumber;
    }
    inheriting.replaceKey("/Kids", inheritingKids);
    // Here /Count is 2, the two pages added under this node.
    inheriting.replaceKey("/Count", QPDFObjectHandle::newInteger(inheritingKids.getArrayNItems()));
    root.replaceKey("/Kids", rootKids);
    // The root's /Count counts every leaf page below it, including the two under the intermediate
    // node. That makes it 13, not the 12 entries of rootKids.
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(specs.size())));
    writeQpdf(qpdf, path);
}

// A flat file of Letter pages, each with the standard marks and `extraContent` after them.
void writeSimple(const QString& path, int pageCount, const std::optional<int>& rotate,
                 const std::function<void(QPDFWriter&)>& configure = {}, const std::string& extraContent = {}) {
    QPDF qpdf;
    qpdf.emptyPDF();
    QPDFObjectHandle root = qpdf.getRoot().getKey("/Pages");
    const QPDFObjectHandle resources = fontResources(qpdf);
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    // With pageCount 0 the page tree is empty. Every page gets the same rotate.
    for (int pageNumber = 1; pageNumber <= pageCount; ++pageNumber) {
        const PageSpec spec{kLetter, std::nullopt, rotate, false};
        // extraContent goes into the same content stream after the marks, so it draws over them.
        kids.appendItem(makePage(qpdf, spec, root, resources, pageMarks(kLetter, pageNumber) + extraContent));
    }
    root.replaceKey("/Kids", kids);
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(pageCount));
    writeQpdf(qpdf, path, configure);
}

// Dense line art and text: what a detailed technical drawing or a full price list costs to draw.
std::string heavyContent() {
    std::ostringstream content;
    content.imbue(std::locale::classic());
    content << "q 0.2 w\n";
    // A fixed seed and an unsigned linear congruential step, which wraps modulo 2^32, make the
    // drawing the same on every run.
    unsigned state = 12345;
    auto next = [&state](double range) {
        state = state * 1103515245u + 12345u;
        // Drops the low 8 bits, keeps 100000 steps and scales them to [0, range).
        return static_cast<double>((state >> 8) % 100000) / 100000.0 * range;
    };
    // Each of the 20000 paths is one Bézier curve whose three further points lie within 20 points
    // of its start. The stroke colour cycles through path % 3, % 5 and % 7.
    for (int path = 0; path < 20000; ++path) {
        const double x = next(612);
        const double y = next(792);
        content << (path % 3) / 3.0 << ' ' << (path % 5) / 5.0 << ' ' << (path % 7) / 7.0 << " RG " << x << ' ' << y
                << " m " << x + next(40) - 20 << ' ' << y + next(40) - 20 << ' ' << x + next(40) - 20 << ' '
                << y + next(40) - 20 << ' ' << x + next(40) - 20 << ' ' << y + next(40) - 20 << " c S\n";
    }
    // 150 lines of 4-point text with 5-point leading, starting at y 780, run down to about y 30.
    content << "Q\nBT /F1 4 Tf 20 780 Td 5 TL\n";
    for (int line = 0; line < 150; ++line) {
        content << "(Item " << line << " . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . "
                << "reference " << line * 37 << " quantity " << line % 12 << ") Tj T*\n";
    }
    content << "ET\n";
    return content.str();
}

// Text pages painted by Qt's own PDF writer, so the kit is also tried on files it did not write with qpdf.
bool writeManyPages(const QString& path, int pageCount, QString* error) {
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    // At 72 dpi one device pixel is one point, so the sizes below are in points.
    writer.setResolution(72);
    writer.setCreator(QStringLiteral("Folioro PDF fixtures"));
    QPainter painter;
    // begin() opens the first page, which is why newPage() is called only from the second page
    // onward.
    if (!painter.begin(&writer)) {
        if (error) {
            *error = QStringLiteral("Cannot write %1").arg(path);
        }
        return false;
    }
    QFont font = painter.font();
    font.setPixelSize(48);
    painter.setFont(font);
    for (int pageNumber = 1; pageNumber <= pageCount; ++pageNumber) {
        if (pageNumber > 1) {
            writer.newPage();
        }
        // The viewport is the whole page in device units, so the frame is inset 20 and the red
        // square sits 40 in from the top left.
        const QRect area = painter.viewport();
        painter.setPen(QPen(Qt::black, 4));
        painter.drawRect(area.adjusted(20, 20, -20, -20));
        painter.fillRect(QRect(area.left() + 40, area.top() + 40, 60, 60), QColor(0xd9, 0x1a, 0x1a));
        painter.drawText(area, Qt::AlignCenter, QStringLiteral("Page %1").arg(pageNumber));
    }
    // end() finishes the file, and its result is the function's success.
    return painter.end();
}

// Writes a header and two objects, the second cut off mid-dictionary with no xref or trailer.
// Success is reported once the file opens.
bool writeBroken(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error) {
            *error = file.errorString();
        }
        return false;
    }
    file.write("%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R\nendobj\n2 0 obj\n<< /Type /Pa");
    return true;
}

// The twelve names handled by this file's own writers or by writeRenderFixture and
// writeColourFixture.
QStringList kitFixtureNames() {
    return {QString::fromLatin1(kGeometry),      QString::fromLatin1(kRotated),   QString::fromLatin1(kPages100),
            QString::fromLatin1(kPages1000),     QString::fromLatin1(kHeavy),     QString::fromLatin1(kUserPassword),
            QString::fromLatin1(kOwnerPassword), QString::fromLatin1(kBroken),    QString::fromLatin1(kRulers),
            QString::fromLatin1(kAnnotated),     QString::fromLatin1(kIccImages), QString::fromLatin1(kFormFields)};
}

}  // namespace

// writeAllFixtures writes the files in this order.
QStringList fixtureNames() {
    return kitFixtureNames() + linkFixtureNames() + outlineFixtureNames() + textFixtureNames() + damagedFixtureNames() +
           costlyFixtureNames();
}

bool writeFixture(const QString& folder, const QString& name, QString* error) {
    // Fixture names are file names, so the output path is the folder joined with the name.
    const QString path = QDir(folder).filePath(name);
    // Generators that return void report failure by throwing, and the catch below turns that into
    // the error text; the others return their own result.
    try {
        if (name == QLatin1String(kGeometry)) {
            writeGeometry(path);
        } else if (name == QLatin1String(kRotated)) {
            writeSimple(path, 1, 90);
        } else if (name == QLatin1String(kPages100)) {
            return writeManyPages(path, 100, error);
        } else if (name == QLatin1String(kPages1000)) {
            return writeManyPages(path, 1000, error);
        } else if (name == QLatin1String(kHeavy)) {
            writeSimple(path, 1, std::nullopt, {}, heavyContent());
        } else if (name == QLatin1String(kUserPassword) || name == QLatin1String(kOwnerPassword)) {
            // The user-password file sets both passwords. The owner-password file sets an empty
            // user password, so it opens without one and only its permissions need "owner".
            const char* user = name == QLatin1String(kUserPassword) ? kUserPasswordText : "";
            writeSimple(path, 2, std::nullopt, [user](QPDFWriter& writer) {
                // R6 encryption. In qpdf's parameter order, only accessibility is allowed,
                // printing is limited to low resolution and the metadata is encrypted.
                writer.setR6EncryptionParameters(user, kOwnerPasswordText, true, false, false, false, false, false,
                                                 qpdf_r3p_low, true);
            });
        } else if (name == QLatin1String(kBroken)) {
            return writeBroken(path, error);
        } else if (linkFixtureNames().contains(name)) {
            return writeLinkFixture(path, name, error);
        } else if (outlineFixtureNames().contains(name)) {
            writeOutlineFixture(path, name);
        } else if (textFixtureNames().contains(name)) {
            return writeTextFixture(path, name, error);
        } else if (damagedFixtureNames().contains(name) || costlyFixtureNames().contains(name)) {
            return writeDamagedFixture(path, name, error);
        } else if (writeRenderFixture(path, name) || writeColourFixture(path, name)) {
            return true;
        } else {
            if (error) {
                *error = QStringLiteral("Unknown fixture %1").arg(name);
            }
            return false;
        }
    } catch (const std::exception& exception) {
        if (error) {
            *error = QString::fromLocal8Bit(exception.what());
        }
        return false;
    }
    return true;
}

// std::all_of stops at the first failing fixture, which leaves error describing that one; files
// written earlier stay in folder.
bool writeAllFixtures(const QString& folder, QString* error) {
    const QStringList names = fixtureNames();
    return std::all_of(names.begin(), names.end(),
                       [&](const QString& name) { return writeFixture(folder, name, error); });
}

}  // namespace pdffixtures

/*
 * Builds the two link fixtures, links.pdf and links-500.pdf, with qpdf and writes them through
 * writeFixtureFile. Each LinkPage gathers drawing operators and annotations. Page dictionaries are
 * made first, so that any link can point at any page. Each link goes through addLink, which
 * records the annotation and paints its area in a fill colour. finishPage then adds the page
 * number, the contents stream and /Annots, so it must run after the last link on that page.
 * writeLinkFixture picks the builder by file name.
 */
#include "tools/pdf-fixtures/LinkFixtures.h"

#include "tools/pdf-fixtures/FixtureWriter.h"

#include <QFile>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace pdffixtures {

namespace {

using Handle = QPDFObjectHandle;

// Fill colours of the link areas: blue for links, red for entries that must not become links.
constexpr char kLink[] = "0.2 0.4 0.9";
constexpr char kIgnored[] = "0.9 0.2 0.2";

// One page under construction. `content` gathers content-stream operators and `annots` gathers
// annotation references until finishPage attaches both to `dictionary`.
struct LinkPage {
    int rotate = 0;
    std::ostringstream content;
    Handle annots = Handle::newArray();
    Handle dictionary;
};

// The four numbers stay in the order given, so a reversed rectangle is written reversed.
Handle rect(double x1, double y1, double x2, double y2) {
    return Handle::newArray(QPDFObjectHandle::Rectangle(x1, y1, x2, y2));
}

// A page dictionary without contents yet, so that links can point at pages made later.
Handle newLinkPage(QPDF& qpdf, const Handle& parent, int rotate) {
    Handle page = Handle::newDictionary();
    page.replaceKey("/Type", Handle::newName("/Page"));
    page.replaceKey("/Parent", parent);
    page.replaceKey("/MediaBox", rect(0, 0, 612, 792));
    // /Rotate is written only when it is nonzero, so unrotated pages have no such key.
    if (rotate != 0) {
        page.replaceKey("/Rotate", Handle::newInteger(rotate));
    }
    // The indirect object is the one shared by /Kids and by every destination array that names
    // this page.
    return qpdf.makeIndirectObject(page);
}

// A link with neither /Dest nor /A; callers add one. /Border [0 0 0] hides the border, so the
// painted fill is the only visible mark.
Handle link(double x1, double y1, double x2, double y2) {
    Handle annotation = Handle::newDictionary();
    annotation.replaceKey("/Type", Handle::newName("/Annot"));
    annotation.replaceKey("/Subtype", Handle::newName("/Link"));
    annotation.replaceKey("/Rect", rect(x1, y1, x2, y2));
    annotation.replaceKey("/Border", Handle::parse("[0 0 0]"));
    return annotation;
}

// The fit name is followed by no numbers, so "/XYZ" here gives a destination without left, top or
// zoom.
Handle pageDest(const Handle& page, const char* fit = "/Fit") {
    Handle dest = Handle::newArray();
    dest.appendItem(page);
    dest.appendItem(Handle::newName(fit));
    return dest;
}

Handle uriAction(const std::string& uri) {
    Handle action = Handle::newDictionary();
    action.replaceKey("/S", Handle::newName("/URI"));
    action.replaceKey("/URI", Handle::newString(uri));
    return action;
}

Handle goToAction(const Handle& destination) {
    Handle action = Handle::newDictionary();
    action.replaceKey("/S", Handle::newName("/GoTo"));
    action.replaceKey("/D", destination);
    return action;
}

// Adds `annotation` (made indirect) to the page and paints its area, so that a picture of the page shows where
// the link lies.
void addLink(QPDF& qpdf, LinkPage& page, Handle annotation, const char* colour = kLink) {
    Handle area = annotation.getKey("/Rect");
    // Entries with no /Rect, or with fewer than four numbers, are still added but not painted.
    // With six numbers, only the first four are drawn.
    if (area.isArray() && area.getArrayNItems() >= 4) {
        const double x1 = area.getArrayItem(0).getNumericValue();
        const double y1 = area.getArrayItem(1).getNumericValue();
        const double x2 = area.getArrayItem(2).getNumericValue();
        const double y2 = area.getArrayItem(3).getNumericValue();
        // min and abs turn any corner order into a positive rectangle: [440 90 400 50] gives "400
        // 50 40 40 re". q and Q keep the fill colour from reaching the page-number text.
        page.content << "q " << colour << " rg " << std::min(x1, x2) << ' ' << std::min(y1, y2) << ' '
                     << std::abs(x2 - x1) << ' ' << std::abs(y2 - y1) << " re f Q\n";
    }
    // Each call makes a new indirect object, so the annotation is stored once per addLink call.
    page.annots.appendItem(qpdf.makeIndirectObject(annotation));
}

void finishPage(QPDF& qpdf, LinkPage& page, const Handle& resources, int pageNumber) {
    // The number is drawn after the rectangles, so it appears on top of them.
    page.content << "BT /F1 48 Tf 260 380 Td (" << pageNumber << ") Tj ET\n";
    page.dictionary.replaceKey("/Resources", resources);
    page.dictionary.replaceKey("/Contents", Handle::newStream(&qpdf, page.content.str()));
    // Pages without annotations get no /Annots key at all.
    if (page.annots.getArrayNItems() > 0) {
        page.dictionary.replaceKey("/Annots", page.annots);
    }
}

// One indirect Helvetica font in one resources dictionary, which every page of the file then uses.
Handle linkFontResources(QPDF& qpdf) {
    Handle fonts = Handle::newDictionary();
    fonts.replaceKey("/F1",
                     qpdf.makeIndirectObject(Handle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")));
    Handle resources = Handle::newDictionary();
    resources.replaceKey("/Font", fonts);
    return resources;
}

void writeLinks(const QString& path) {
    QPDF qpdf;
    qpdf.emptyPDF();
    Handle root = qpdf.getRoot().getKey("/Pages");
    const Handle resources = linkFontResources(qpdf);
    // Five pages; the rotations give page 3 /Rotate 90, page 4 /Rotate 270 and page 5 /Rotate 180.
    std::vector<LinkPage> pages(5);
    const int rotations[] = {0, 0, 90, 270, 180};
    Handle kids = Handle::newArray();
    for (std::size_t index = 0; index < pages.size(); ++index) {
        // The classic locale streams numbers such as 612.5 with a dot and no digit grouping,
        // whatever the global locale is.
        pages[index].content.imbue(std::locale::classic());
        pages[index].rotate = rotations[index];
        pages[index].dictionary = newLinkPage(qpdf, root, rotations[index]);
        kids.appendItem(pages[index].dictionary);
    }
    root.replaceKey("/Kids", kids);
    root.replaceKey("/Count", Handle::newInteger(static_cast<long long>(pages.size())));
    const Handle& page1 = pages[0].dictionary;
    const Handle& page2 = pages[1].dictionary;
    const Handle& page3 = pages[2].dictionary;
    const Handle& page4 = pages[3].dictionary;
    const Handle& page5 = pages[4].dictionary;

    // The named destinations: "chapter-two" in the name tree, /OldStyle in the catalog's old dictionary.
    Handle nameTree = Handle::newDictionary();
    Handle names = Handle::newArray();
    names.appendItem(Handle::newUnicodeString("chapter-two"));
    names.appendItem(pageDest(page2));
    nameTree.replaceKey("/Names", names);
    Handle namesDictionary = Handle::newDictionary();
    namesDictionary.replaceKey("/Dests", qpdf.makeIndirectObject(nameTree));
    qpdf.getRoot().replaceKey("/Names", namesDictionary);
    // The catalog's /Dests dictionary maps the name /OldStyle to page 5.
    Handle oldDests = Handle::newDictionary();
    oldDests.replaceKey("/OldStyle", pageDest(page5));
    qpdf.getRoot().replaceKey("/Dests", qpdf.makeIndirectObject(oldDests));

    LinkPage& first = pages[0];
    // Entry `index` of the grid of areas, four to a row from the top of the page.
    auto placed = [](int index) {
        const double x = 40 + (index % 4) * 140;
        const double y = 700 - (index / 4) * 60;
        return link(x, y, x + 120, y + 40);
    };
    // Sets `key` to `value` on `entry`, then records and paints it. The default colour is the link
    // blue.
    auto add = [&qpdf](LinkPage& page, Handle entry, const char* key, const Handle& value, const char* colour = kLink) {
        entry.replaceKey(key, value);
        addLink(qpdf, page, entry, colour);
    };
    add(first, placed(0), "/Dest", pageDest(page3, "/XYZ"));
    // The page is given as the integer 1 rather than a page reference.
    add(first, placed(1), "/Dest", Handle::parse("[1 /Fit]"));
    add(first, placed(2), "/Dest", Handle::newUnicodeString("chapter-two"));
    add(first, placed(3), "/A", goToAction(pageDest(page4)));
    add(first, placed(4), "/A", goToAction(Handle::newUnicodeString("chapter-two")));
    add(first, placed(5), "/A", uriAction("https://example.com/catalogue"));
    add(first, placed(6), "/A", uriAction("mailto:sales@example.com"));
    add(first, placed(7), "/A", uriAction("tel:+49301234567"));
    add(first, placed(8), "/A", uriAction("javascript:app.alert(1)"), kIgnored);
    add(first, placed(9), "/A", Handle::parse("<< /S /Launch /F (setup.exe) >>"), kIgnored);
    add(first, placed(10), "/A", Handle::parse("<< /S /JavaScript /JS (app.alert\\(2\\)) >>"), kIgnored);
    add(first, placed(11), "/A", uriAction("file:///etc/passwd"), kIgnored);
    // Starts as a URI action, then /S becomes /GoTo with a /D, so the one dictionary carries both
    // /URI and /D.
    Handle both = uriAction("https://example.com/both");
    both.replaceKey("/S", Handle::newName("/GoTo"));
    both.replaceKey("/D", pageDest(page4));
    add(first, placed(12), "/A", both);
    add(first, placed(13), "/Dest", Handle::newName("/OldStyle"));
    // A /Rect of only two numbers, so addLink adds it without painting.
    Handle twoNumbers = link(0, 0, 0, 0);
    twoNumbers.replaceKey("/Rect", Handle::parse("[100 50]"));
    add(first, twoNumbers, "/Dest", pageDest(page2));
    Handle sixNumbers = link(0, 0, 0, 0);
    sixNumbers.replaceKey("/Rect", Handle::parse("[300 50 340 90 999 999]"));
    add(first, sixNumbers, "/Dest", pageDest(page2));
    // Corners given upper-right first; addLink still paints the area at 400 50 with a size of 40
    // by 40.
    add(first, link(440, 90, 400, 50), "/Dest", pageDest(page2));
    // Appended directly, not through addLink, so /Annots holds a bare integer and nothing is
    // painted.
    first.annots.appendItem(Handle::newInteger(42));
    Handle noRect = link(0, 0, 0, 0);
    noRect.removeKey("/Rect");
    add(first, noRect, "/Dest", pageDest(page2));
    // Passed straight to addLink with no /Dest or /A, so this text annotation is painted blue like
    // a link.
    addLink(qpdf, first, Handle::parse("<< /Type /Annot /Subtype /Text /Rect [500 50 520 70] /Contents (A note) >>"));
    // Made indirect first so that its /A can refer to the very same object. It is appended
    // directly, because addLink would make a second indirect copy.
    Handle self = qpdf.makeIndirectObject(link(520, 100, 560, 140));
    self.replaceKey("/A", self);
    first.annots.appendItem(self);
    add(first, placed(14), "/A", Handle::parse("<< /S /GoToR /F (other.pdf) /D [0 /Fit] >>"), kIgnored);
    // A /Pages node with no kids, used as the target in place of a page.
    const Handle notAPage = qpdf.makeIndirectObject(Handle::parse("<< /Type /Pages /Kids [] /Count 0 >>"));
    add(first, placed(15), "/Dest", pageDest(notAPage), kIgnored);
    add(first, placed(16), "/A", uriAction("ftp://example.com/price-list.txt"), kIgnored);

    add(pages[2], link(100, 500, 250, 600), "/Dest", pageDest(page5));
    // The green fill marks the URI link apart from the page link on the same rotated page.
    add(pages[2], link(400, 100, 500, 150), "/A", uriAction("https://example.com/rotated"), "0.1 0.7 0.3");
    add(pages[3], link(100, 100, 200, 200), "/Dest", pageDest(page1));
    add(pages[4], link(50, 50, 150, 100), "/Dest", pageDest(page2));

    for (std::size_t index = 0; index < pages.size(); ++index) {
        finishPage(qpdf, pages[index], resources, static_cast<int>(index) + 1);
    }
    writeFixtureFile(qpdf, path);
}

// Writes links-500.pdf: page 1 carries 500 links in a 20 by 25 grid, page 2 is their jump target.
void writeLinks500(const QString& path) {
    QPDF qpdf;
    qpdf.emptyPDF();
    Handle root = qpdf.getRoot().getKey("/Pages");
    const Handle resources = linkFontResources(qpdf);
    std::vector<LinkPage> pages(2);
    Handle kids = Handle::newArray();
    for (LinkPage& page : pages) {
        page.content.imbue(std::locale::classic());
        page.dictionary = newLinkPage(qpdf, root, 0);
        kids.appendItem(page.dictionary);
    }
    root.replaceKey("/Kids", kids);
    root.replaceKey("/Count", Handle::newInteger(2));
    constexpr int kColumns = 20;
    constexpr int kRows = 25;
    // Each cell is 612 / 20 = 30.6 points wide and 792 / 25 = 31.68 points high. Cell 0 spans x 0
    // to 30.6 and y 760.32 to 792, and the 2-point inset leaves a gap between painted areas.
    const double width = 612.0 / kColumns;
    const double height = 792.0 / kRows;
    for (int index = 0; index < kColumns * kRows; ++index) {
        const double x = (index % kColumns) * width;
        const double y = 792 - (index / kColumns + 1) * height;
        Handle entry = link(x + 2, y + 2, x + width - 2, y + height - 2);
        // Indices 0, 5, 10 and so on, 100 in all, get a URI ending in their index; the other 400
        // jump to page 2.
        if (index % 5 == 0) {
            entry.replaceKey("/A", uriAction("https://example.com/item/" + std::to_string(index)));
        } else {
            entry.replaceKey("/Dest", pageDest(pages[1].dictionary));
        }
        addLink(qpdf, pages[0], entry);
    }
    for (std::size_t index = 0; index < pages.size(); ++index) {
        finishPage(qpdf, pages[index], resources, static_cast<int>(index) + 1);
    }
    writeFixtureFile(qpdf, path);
}

}  // namespace

QStringList linkFixtureNames() {
    return {QString::fromLatin1(kLinks), QString::fromLatin1(kLinks500)};
}

// Returns false, and fills `error` when it is non-null, only for an unknown name. Known names
// return true once the builder has written the file.
bool writeLinkFixture(const QString& path, const QString& name, QString* error) {
    if (name == QLatin1String(kLinks)) {
        writeLinks(path);
    } else if (name == QLatin1String(kLinks500)) {
        writeLinks500(path);
    } else {
        if (error) {
            *error = QStringLiteral("Unknown fixture %1").arg(name);
        }
        return false;
    }
    return true;
}

}  // namespace pdffixtures

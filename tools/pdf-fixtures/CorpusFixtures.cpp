/*
 * Writes four large PDF documents for a corpus: pages of set text, pages with a photograph each,
 * pages of dense line art, and a typeset report sized toward a target page count. writeCorpusFile
 * picks the writer by name from the names corpusNames lists. Three writers paint through
 * QPdfWriter at 72 dpi, so painter units are PDF points; the vector writer builds content streams
 * as text and assembles the pages with qpdf. Every varying value comes from the seeded Numbers
 * generator, so each run draws the same shapes and words. Writers report trouble through failed,
 * which fills the optional error text and returns false.
 */
#include "tools/pdf-fixtures/CorpusFixtures.h"

#include "tools/pdf-fixtures/FixtureWriter.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

namespace pdffixtures {

namespace {

// Page counts of each document; the typeset count is a target that the layout reaches only
// approximately.
constexpr int kTextPages = 1000;
constexpr int kPhotoPages = 300;
constexpr int kVectorPages = 200;
constexpr int kTypesetPages = 117;
// The fixtures are also built as C++17, which has no std::numbers.
constexpr double kPi = 3.14159265358979323846;

// A small generator of the same numbers on every run and every machine.
class Numbers {
public:
    // The multiply wraps modulo 2^32 and spreads nearby seeds apart; the added 1 keeps a seed of 0
    // from starting at state 0.
    explicit Numbers(std::uint32_t seed) : m_state(seed * 2654435761u + 1u) {}
    std::uint32_t next() {
        m_state = m_state * 1664525u + 1013904223u;
        // The low bits of a power-of-two-modulus congruential generator repeat with short periods,
        // so they are dropped; results lie in [0, 2^24).
        return m_state >> 8;
    }
    // In [0, range).
    double below(double range) { return (next() % 1000000u) / 1000000.0 * range; }
    // count must be positive: a count of 0 divides by zero.
    int index(int count) { return int(next() % std::uint32_t(count)); }

private:
    std::uint32_t m_state;
};

// Words made of syllables: text with the look and the spread of word lengths of a real language.
QString words(Numbers& numbers, int characters) {
    // Each word joins one to four of these syllables, so word lengths run from 2 to 12 letters.
    static const char* const kSyllables[] = {"ra", "mon", "tel", "ver", "ka",  "lis", "do", "nu",  "pre", "sto",
                                             "ga", "fi",  "el",  "an",  "tor", "que", "mi", "sa",  "bel", "on",
                                             "st", "ri",  "ne",  "ul",  "pa",  "in",  "ex", "com", "ta",  "ve"};
    QString text;
    text.reserve(characters + 16);
    bool sentenceStart = true;
    // The loop stops only once the length reaches characters, so the text can overrun by up to one
    // word and its separator before trimmed drops the trailing space.
    while (text.size() < characters) {
        QString word;
        // index(4) gives 0 to 3 and the loop runs down to 0 inclusive, so a word has 1 to 4
        // syllables.
        for (int syllable = numbers.index(4); syllable >= 0; --syllable) {
            word += QLatin1String(kSyllables[numbers.index(int(std::size(kSyllables)))]);
        }
        if (sentenceStart) {
            word[0] = word[0].toUpper();
        }
        // About one word in twelve ends a sentence; otherwise about one in nine is followed by a
        // comma.
        sentenceStart = numbers.index(12) == 0;
        text += word;
        text +=
            sentenceStart ? QStringLiteral(". ") : (numbers.index(9) == 0 ? QStringLiteral(", ") : QStringLiteral(" "));
    }
    return text.trimmed();
}

// Returns false so callers can write `return failed(...)` or `end() || failed(...)` in one
// expression; a null error pointer just drops the message.
bool failed(QString* error, const QString& text) {
    if (error) {
        *error = text;
    }
    return false;
}

// Body text set line by line in a serif face, headings in a sans face, the running header in italics: three fonts
// that QPdfWriter embeds as subsets, as office programs do.
bool writeText(const QString& path, QString* error) {
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    // 72 dots per inch makes one painter unit one point, so the coordinates below are points on
    // the 612 by 792 Letter page.
    writer.setResolution(72);
    writer.setCreator(QStringLiteral("Folioro corpus"));
    QPainter painter;
    if (!painter.begin(&writer)) {
        return failed(error, QStringLiteral("Cannot write %1").arg(path));
    }
    QFont body(QStringLiteral("DejaVu Serif"));
    body.setPixelSize(10);
    QFont heading(QStringLiteral("DejaVu Sans"));
    heading.setPixelSize(16);
    heading.setBold(true);
    QFont running(QStringLiteral("DejaVu Serif"));
    running.setPixelSize(8);
    running.setItalic(true);
    // One generator serves every page, so each page's words depend on all pages before it; adding
    // or removing a draw anywhere changes all later text.
    Numbers numbers(1);
    for (int page = 1; page <= kTextPages; ++page) {
        if (page > 1) {
            writer.newPage();
        }
        painter.setFont(running);
        // Integer division raises the volume every hundred pages: pages 1 to 99 show volume 1,
        // page 100 shows volume 2.
        painter.drawText(QPointF(72, 40), QStringLiteral("Field sales handbook, volume %1").arg(1 + page / 100));
        painter.drawText(QPointF(520, 760), QString::number(page));
        painter.setFont(heading);
        painter.drawText(QPointF(72, 84), QStringLiteral("%1. ").arg(page) + words(numbers, 30));
        painter.setFont(body);
        for (int line = 0; line < 52; ++line) {
            // Paragraph ends leave a short line, then a gap.
            const bool last = line % 9 == 8;
            painter.drawText(QPointF(72, 110 + line * 12.4), words(numbers, last ? 40 : 88));
        }
    }
    // end() returns false when the writer could not finish the file, which turns into an error.
    return painter.end() || failed(error, QStringLiteral("Cannot finish %1").arg(path));
}

// A landscape under a sky, lit from a sun, with houses and the grain of a camera's sensor: smooth areas, edges and
// noise, which is what makes a photograph cost what it costs to decode and scale.
QImage photo(int number) {
    constexpr int kWidth = 1200;
    constexpr int kHeight = 800;
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    // Offset by 1000 so photo seeds stay apart from the text seed 1 and the vector seeds from 5000
    // for every page count used here.
    Numbers numbers(std::uint32_t(number) + 1000);
    const double phase = numbers.below(2 * kPi);
    const double sunX = 150 + numbers.below(900);
    const double sunY = 80 + numbers.below(200);
    const int warm = numbers.index(60);
    std::vector<int> horizon(kWidth);
    for (int x = 0; x < kWidth; ++x) {
        // Two sine waves around 55% of the height put the horizon between about 355 and 525 pixels
        // down.
        horizon[x] = int(kHeight * 0.55 + 60 * std::sin(x / 170.0 + phase) + 25 * std::sin(x / 47.0 + 2 * phase));
    }
    std::vector<QRect> houses;
    for (int index = 0; index < 12; ++index) {
        const int x = numbers.index(kWidth - 80);
        const int width = 30 + numbers.index(60);
        const int height = 30 + numbers.index(70);
        // Each house's bottom sits 20 pixels below the horizon at its left edge, so it stands on
        // the ground rather than floating.
        houses.emplace_back(x, horizon[x] + 20 - height, width, height);
    }
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            int red = 0;
            int green = 0;
            int blue = 0;
            if (y < horizon[x]) {
                const double distance = std::hypot(x - sunX, y - sunY);
                const double glow = std::max(0.0, 1.0 - distance / 260.0);
                red = int(90 + 0.12 * y + 160 * glow) + warm;
                green = int(140 + 0.1 * y + 120 * glow);
                blue = int(230 - 0.05 * y + 20 * glow);
                // A disc of radius 40 around the sun is painted flat, over the glow.
                if (distance < 40) {
                    red = 255;
                    green = 245;
                    blue = 200;
                }
            } else {
                const double depth = double(y - horizon[x]) / kHeight;
                red = int(60 + 80 * depth + 20 * std::sin(x / 23.0 + y / 31.0));
                green = int(110 + 60 * depth + 25 * std::sin(x / 13.0 - y / 17.0));
                blue = int(40 + 30 * depth);
            }
            row[x] = qRgb(red, green, blue);
        }
    }
    for (const QRect& house : houses) {
        // House rectangles can run past the right edge (x up to 1119 plus a width up to 89), so
        // rows and columns are clamped to the image.
        for (int y = std::max(0, house.top()); y <= std::min(kHeight - 1, house.bottom()); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = house.left(); x <= std::min(kWidth - 1, house.right()); ++x) {
                // Windows are 5 by 6 pixel cells repeating every 12 by 14 pixels from the house's
                // corner.
                const bool window = (x - house.left()) % 12 < 5 && (y - house.top()) % 14 < 6;
                row[x] = window ? qRgb(250, 230, 150) : qRgb(180 + house.width(), 120, 90 + house.height());
            }
        }
    }
    // Sensor grain.
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            // Grain is -8 to 8 per pixel, the same offset for all three channels, clamped so
            // values stay in 0 to 255.
            const int grain = int(numbers.next() % 17u) - 8;
            const auto clamp = [grain](int value) { return std::clamp(value + grain, 0, 255); };
            row[x] = qRgb(clamp(qRed(row[x])), clamp(qGreen(row[x])), clamp(qBlue(row[x])));
        }
    }
    return image;
}

bool writePhotos(const QString& path, QString* error) {
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    writer.setCreator(QStringLiteral("Folioro corpus"));
    QPainter painter;
    if (!painter.begin(&writer)) {
        return failed(error, QStringLiteral("Cannot write %1").arg(path));
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QFont caption(QStringLiteral("DejaVu Sans"));
    caption.setPixelSize(11);
    painter.setFont(caption);
    for (int page = 1; page <= kPhotoPages; ++page) {
        if (page > 1) {
            writer.newPage();
        }
        // 515 by 343 keeps the 3:2 shape of the 1200 by 800 image; a new photo is generated for
        // each page.
        painter.drawImage(QRectF(40, 60, 515, 343), photo(page));
        // A plan of the showroom under the view.
        painter.setPen(QPen(Qt::darkGray, 1.5));
        for (int wall = 0; wall < 6; ++wall) {
            // Six walls alternate between two heights of top edge and cycle through heights 240,
            // 190 and 140.
            painter.drawRect(QRectF(60 + wall * 80, 440 + (wall % 2) * 40, 70, 240 - (wall % 3) * 50));
        }
        painter.drawText(QPointF(40, 790), QStringLiteral("Showroom %1, views from the site").arg(page));
    }
    return painter.end() || failed(error, QStringLiteral("Cannot finish %1").arg(path));
}

// Content streams need a dot as decimal separator and no digit grouping whatever the user's
// locale; fixed with precision 2 prints 0.1 as 0.10, while int values print as whole numbers.
std::ostringstream classic() {
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream.setf(std::ios::fixed);
    stream.precision(2);
    return stream;
}

// One page of line art, as a site plan or a map is drawn: thousands of short paths in many colours and widths.
std::string vectorContent(int page) {
    // A seed per page makes each page's drawing independent of the others.
    Numbers numbers(std::uint32_t(page) + 5000);
    std::ostringstream content = classic();
    // The grid.
    content << "q 0.1 w 0.75 0.8 0.85 RG\n";
    // Steps of 8 stop at 820 on x and 572 on y, giving 101 vertical and 70 horizontal lines
    // stroked in one path.
    for (int x = 20; x <= 822; x += 8) {
        content << x << " 20 m " << x << " 575 l\n";
    }
    for (int y = 20; y <= 575; y += 8) {
        content << "20 " << y << " m 822 " << y << " l\n";
    }
    content << "S Q\n";
    // Contour lines: rings of curves around a few summits.
    for (int summit = 0; summit < 6; ++summit) {
        const double cx = 80 + numbers.below(680);
        const double cy = 80 + numbers.below(420);
        const double wobble = numbers.below(2 * kPi);
        for (int ring = 1; ring <= 14; ++ring) {
            // Line width cycles through 0.2, 0.3 and 0.4; the red falls and the green rises as
            // rings grow, so ring 14 is 0.22 0.72 0.2.
            content << "q " << 0.2 + 0.1 * (ring % 3) << " w " << 0.5 - ring * 0.02 << ' ' << 0.3 + ring * 0.03
                    << " 0.2 RG\n";
            constexpr int kSegments = 24;
            for (int segment = 0; segment <= kSegments; ++segment) {
                const double angle = 2 * kPi * segment / kSegments;
                // The radius grows 7 points per ring and wobbles by a quarter with three lobes
                // around the ring.
                const double radius = ring * 7 * (1 + 0.25 * std::sin(3 * angle + wobble + ring * 0.2));
                const double x = cx + radius * std::cos(angle);
                const double y = cy + radius * std::sin(angle);
                if (segment == 0) {
                    content << x << ' ' << y << " m\n";
                } else {
                    // Segment 24 lands back on the angle of segment 0 and h closes the path; the
                    // control points are fixed offsets from the end point, not a true curve fit.
                    content << x - 2 << ' ' << y + 1 << ' ' << x + 1 << ' ' << y - 2 << ' ' << x << ' ' << y << " c\n";
                }
            }
            content << "h S Q\n";
        }
    }
    // Parcels: filled polygons, every third filled by the even-odd rule, outlined.
    content << "q 0.25 w\n";
    for (int parcel = 0; parcel < 220; ++parcel) {
        const double x = 20 + numbers.below(780);
        const double y = 20 + numbers.below(530);
        content << 0.5 + numbers.below(0.5) << ' ' << 0.5 + numbers.below(0.5) << ' ' << 0.4 + numbers.below(0.5)
                << " rg " << x << ' ' << y << " m\n";
        // A parcel has 5 to 10 corners, each within 20 points of its first one.
        const int corners = 5 + numbers.index(6);
        for (int corner = 1; corner < corners; ++corner) {
            content << x + numbers.below(40) - 20 << ' ' << y + numbers.below(40) - 20 << " l\n";
        }
        // b fills and strokes; b* uses the even-odd rule, for parcels 0, 3, 6 and so on.
        content << (parcel % 3 == 0 ? "h b*\n" : "h b\n");
    }
    content << "Q\n";
    // Translucent areas over everything.
    content << "q /Half gs\n";
    for (int area = 0; area < 40; ++area) {
        const double x = 40 + numbers.below(760);
        const double y = 40 + numbers.below(500);
        const double r = 10 + numbers.below(40);
        // Each area is a circle of radius r drawn as four Bézier quarters with control arms of
        // 0.55 r.
        content << numbers.below(1) << " 0.3 " << numbers.below(1) << " rg " << x + r << ' ' << y << " m " << x + r
                << ' ' << y + r * 0.55 << ' ' << x + r * 0.55 << ' ' << y + r << ' ' << x << ' ' << y + r << " c "
                << x - r * 0.55 << ' ' << y + r << ' ' << x - r << ' ' << y + r * 0.55 << ' ' << x - r << ' ' << y
                << " c " << x - r << ' ' << y - r * 0.55 << ' ' << x - r * 0.55 << ' ' << y - r << ' ' << x << ' '
                << y - r << " c " << x + r * 0.55 << ' ' << y - r << ' ' << x + r << ' ' << y - r * 0.55 << ' ' << x + r
                << ' ' << y << " c f\n";
    }
    content << "Q\n";
    // Dashed roads.
    content << "q 0.8 w 0.3 0.3 0.3 RG [4 2] 0 d 1 J\n";
    for (int road = 0; road < 120; ++road) {
        const double x = 20 + numbers.below(780);
        const double y = 20 + numbers.below(530);
        content << x << ' ' << y << " m " << x + numbers.below(120) - 60 << ' ' << y + numbers.below(120) - 60 << ' '
                << x + numbers.below(120) - 60 << ' ' << y + numbers.below(120) - 60 << ' '
                << x + numbers.below(160) - 80 << ' ' << y + numbers.below(160) - 80 << " c S\n";
    }
    content << "Q\n";
    // Hatching inside a clipped block.
    content << "q 500 300 260 200 re W n 0.15 w 0.2 0.2 0.6 RG\n";
    for (int line = 0; line < 300; ++line) {
        const double offset = line * 1.6;
        content << 500 + offset - 200 << " 300 m " << 500 + offset << " 500 l\n";
    }
    content << "S Q\n";
    return content.str();
}

bool writeVector(const QString& path, QString* error) {
    // qpdf reports failures by throwing, which the catch turns into error text.
    try {
        QPDF qpdf;
        qpdf.emptyPDF();
        QPDFObjectHandle half = QPDFObjectHandle::newDictionary();
        half.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
        // ca sets the opacity of fills to 0.45; the 2 keeps two decimal places in the written
        // number.
        half.replaceKey("/ca", QPDFObjectHandle::newReal(0.45, 2));
        QPDFObjectHandle states = QPDFObjectHandle::newDictionary();
        states.replaceKey("/Half", qpdf.makeIndirectObject(half));
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/ExtGState", states);
        // Made indirect once, so every page refers to one resources object instead of holding its
        // own copy.
        resources = qpdf.makeIndirectObject(resources);
        QPDFObjectHandle pages = qpdf.getRoot().getKey("/Pages");
        QPDFObjectHandle kids = QPDFObjectHandle::newArray();
        for (int page = 1; page <= kVectorPages; ++page) {
            QPDFObjectHandle dictionary = QPDFObjectHandle::newDictionary();
            dictionary.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
            dictionary.replaceKey("/Parent", pages);
            // A3 would be as right; A4 across keeps the pixels per page like the other classes.
            dictionary.replaceKey("/MediaBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, 842, 595)));
            dictionary.replaceKey("/Resources", resources);
            dictionary.replaceKey("/Contents", qpdf.newStream(vectorContent(page)));
            kids.appendItem(qpdf.makeIndirectObject(dictionary));
        }
        pages.replaceKey("/Kids", kids);
        // Must equal the number of kids appended above.
        pages.replaceKey("/Count", QPDFObjectHandle::newInteger(kVectorPages));
        writeFixtureFile(qpdf, path);
        return true;
    } catch (const std::exception& exception) {
        return failed(error, QString::fromLocal8Bit(exception.what()));
    }
}

// `sections` sections of a report: headings, justified paragraphs, a list and a table in each.
QString reportHtml(int sections) {
    // A fresh generator on each call makes two calls share identical opening sections, which
    // writeTypeset relies on when it scales the section count.
    Numbers numbers(7);
    QString html = QStringLiteral(
        "<html><body style=\"font-family: 'Nimbus Roman'; font-size: 10.5pt\">"
        "<h1 style=\"font-family: 'Nimbus Sans'\">Market review</h1>");
    for (int section = 1; section <= sections; ++section) {
        html +=
            QStringLiteral("<h2 style=\"font-family: 'Nimbus Sans'\">%1 %2</h2>").arg(section).arg(words(numbers, 40));
        for (int paragraph = 0; paragraph < 4; ++paragraph) {
            // The index draw is taken before words runs, giving paragraphs of 600 to 999
            // characters.
            html += QStringLiteral("<p align=\"justify\">") + words(numbers, 600 + numbers.index(400)) +
                    QStringLiteral("</p>");
        }
        html += QStringLiteral("<ul>");
        for (int item = 0; item < 4; ++item) {
            html += QStringLiteral("<li>") + words(numbers, 70) + QStringLiteral("</li>");
        }
        html += QStringLiteral("</ul><table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">");
        for (int row = 0; row < 6; ++row) {
            html += QStringLiteral("<tr><td>") + words(numbers, 18) + QStringLiteral("</td>");
            for (int column = 0; column < 4; ++column) {
                // Figures from 0.00 to 999.98, printed with two decimals.
                html += QStringLiteral("<td align=\"right\">%1</td>").arg(numbers.index(99999) / 100.0, 0, 'f', 2);
            }
            html += QStringLiteral("</tr>");
        }
        html += QStringLiteral("</table><p align=\"justify\">") + words(numbers, 900) + QStringLiteral("</p>");
    }
    return html + QStringLiteral("</body></html>");
}

// Laid out by Qt's text engine with justified lines: the look of a typeset report.
bool writeTypeset(const QString& path, QString* error) {
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(60, 60, 60, 60), QPageLayout::Point);
    writer.setCreator(QStringLiteral("Folioro corpus"));
    QTextDocument document;
    // Layout then measures fonts at the writer's resolution, so the measured page count matches
    // what print produces.
    document.documentLayout()->setPaintDevice(&writer);
    // At 72 dpi width() and height() are the A4 page less the 60-point margins, in points.
    document.setPageSize(QSizeF(writer.width(), writer.height()));
    // The page count follows the amount of text; one layout tells how many sections fill the pages wanted.
    int sections = 20;
    document.setHtml(reportHtml(sections));
    const int measured = document.pageCount();
    if (measured <= 0) {
        return failed(error, QStringLiteral("Cannot lay out %1").arg(path));
    }
    // Scales the section count in proportion: if 20 sections fill 40 pages, lround(58.5) gives 59
    // sections; the final count stays approximate because page breaks do not scale exactly.
    sections = std::max(1, int(std::lround(double(sections) * kTypesetPages / measured)));
    document.setHtml(reportHtml(sections));
    // print returns nothing, so no failure can be reported from here and the function returns
    // true.
    document.print(&writer);
    return true;
}

}  // namespace

// The same four names writeCorpusFile accepts, in the same order.
QStringList corpusNames() {
    return {QString::fromLatin1(kCorpusText), QString::fromLatin1(kCorpusPhotos), QString::fromLatin1(kCorpusVector),
            QString::fromLatin1(kCorpusTypeset)};
}

bool writeCorpusFile(const QString& path, const QString& name, QString* error) {
    if (name == QLatin1String(kCorpusText)) {
        return writeText(path, error);
    }
    if (name == QLatin1String(kCorpusPhotos)) {
        return writePhotos(path, error);
    }
    if (name == QLatin1String(kCorpusVector)) {
        return writeVector(path, error);
    }
    if (name == QLatin1String(kCorpusTypeset)) {
        return writeTypeset(path, error);
    }
    // Any name not listed by corpusNames ends here, with the name in the error text.
    return failed(error, QStringLiteral("No corpus document %1").arg(name));
}

}  // namespace pdffixtures

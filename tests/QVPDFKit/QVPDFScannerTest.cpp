// The page scanner on generated files: which keywords it finds on which pages, where the matches lie, and that
// hostile pages end cleanly within their bounds. A last case holds the matches against pdftotext's word boxes.
#include "QVPDFKit/QVPDFEngines.h"
#include "QVPDFKit/QVPDFFontManager.h"
#include "QVPDFKit/QVPDFScanner.h"
#include "tests/QVPDFKit/PdfKitFixtures.h"
#include "tools/pdf-fixtures/TextFixtures.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

// The widths of the fixture's simple fonts (see TextFixtures.h).
double simpleWidth(QChar character) {
    const int code = character.unicode();
    return code == 32 ? 250 : 400 + (code * 37) % 300;
}

double widthOf(const QString& text, double fontSize) {
    double width = 0;
    for (const QChar character : text) {
        width += simpleWidth(character) * fontSize / 1000.0;
    }
    return width;
}

std::unique_ptr<QPDF> open(const char* fixture) {
    const QString path = pdfkittest::fixturePath(fixture);
    EXPECT_FALSE(path.isEmpty()) << fixture;
    QString failure;
    std::unique_ptr<QPDF> qpdf = QVPDFEngines::openQpdf(path, &failure);
    EXPECT_TRUE(qpdf) << qPrintable(failure);
    return qpdf;
}

QList<QVPDFSelection> scan(QPDF& qpdf, int page, const QString& keyword,
                           std::shared_ptr<QVPDFFontCache> cache = nullptr) {
    QVPDFScanner scanner(qpdf);
    scanner.setKeyword(keyword);
    if (cache) {
        scanner.setFontCache(cache);
    }
    scanner.scanPage(page);
    return scanner.selectionsArray();
}

// A match's rectangle on the page, in user space.
QRectF onPage(const QVPDFSelection& selection) {
    return selection.transform().mapRect(selection.rect());
}

void expectNear(const QRectF& actual, const QRectF& expected, const char* what) {
    EXPECT_NEAR(actual.left(), expected.left(), 0.01) << what;
    EXPECT_NEAR(actual.right(), expected.right(), 0.01) << what;
    EXPECT_NEAR(actual.top(), expected.top(), 0.01) << what;
    EXPECT_NEAR(actual.bottom(), expected.bottom(), 0.01) << what;
}

TEST(QVPDFScannerTest, FindsEachOccurrenceOnItsPage) {
    const std::unique_ptr<QPDF> qpdf = open(pdffixtures::kTextSearch);
    ASSERT_TRUE(qpdf);
    struct Case {
        int page;
        const char* keyword;
        int count;
    };
    const Case cases[] = {
        {1, "Product", 1},  // three Tj strings
        {1, "product range", 1},
        {1, "catalogue", 1},  // three pieces of one TJ with small gaps
        {1, "price", 1},      // capitals in the text
        {1, "PRICE list", 1},
        {1, "aab", 1},  // a candidate for every start: found in "aaab"
        {1, "aa", 2},   // overlapping occurrences too
        {1, "", 0},     // an empty keyword matches nothing
        {1, "warranty", 0},
        {2, "first", 1},  // "fi" is the ligature character
        {2, "irst", 1},
        {2, "floor", 1},
        {2, "profile", 1},
        {2, "fi", 2},
        {3, "salesteam", 0},   // a gap wider than a tenth of the font size parts words
        {3, "sales team", 1},  // and matches white space
        {3, "sales", 1},
        {3, "team", 1},
        {3, "orderdesk", 0},  // just over a tenth
        {3, "order desk", 1},
        {3, "stockroom", 0},  // an integer gap too
        {3, "stock room", 1},
        {4, "sales", 1},   // two-byte codes, several ToUnicode blocks
        {4, "salesx", 1},  // the code <0100> holds a zero byte
        {4, "123", 1},
        {4, "\xF0\x9D\x90\x80", 1},  // U+1D400, a surrogate pair in the map
        {4, "ff", 1},                // two characters from one code
        {5, "\xE2\x82\xAC", 1},      // the euro sign, WinAnsi 0x80
        {5, "100 \xE2\x82\xAC", 1},
        {6, "warranty", 1},  // inside a form
        {6, "outside", 1},
        {7, "rotated", 1},
        {7, "vertical", 1},
        {7, "scaled", 1},
        {8, "price", 0},  // no such page
        {0, "price", 0},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(scan(*qpdf, test.page, QString::fromUtf8(test.keyword)).size(), test.count)
            << "page " << test.page << " keyword " << test.keyword;
    }
}

// Producers that never show a space: words are parted where the pen moves on, and never glued across lines.
TEST(QVPDFScannerTest, WordsPartWhereThePenMovesOn) {
    const std::unique_ptr<QPDF> qpdf = open(pdffixtures::kTextGapped);
    ASSERT_TRUE(qpdf);
    struct Case {
        int page;
        const char* keyword;
        int count;
    };
    const Case cases[] = {
        {1, "workflow for", 1},  // a real gap in "TJ", in a font without a space glyph
        {1, "workflowfor", 0},
        {1, "workflow for the sales team", 1},
        {1, "waves", 1},  // real-number kerning in a font without a space glyph keeps the word
        {1, "waves crash ashore", 1},
        {1, "quarterly figures", 1},
        {1, "quarterlyfigures", 0},
        {1, "stock levels rise", 1},  // words placed by "Tm"
        {1, "stocklevels", 0},
        {1, "bring the", 1},
        {1, "echild", 0},  // the end of one line and the start of the next
        {1, "thechild", 0},
        {1, "the child", 1},
        {1, "child along", 1},
        {1, "afterbefore", 0},  // a move back
        {1, "overstruck", 0},
        {1, "struck", 1},
        {2, "m2", 1},
        {2, "area m2 of floor", 1},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(scan(*qpdf, test.page, QString::fromUtf8(test.keyword)).size(), test.count)
            << "page " << test.page << " keyword " << test.keyword;
    }
}

// Fonts whose embedded programs say what their codes are: ligatures and Greek letters where TeX puts them.
TEST(QVPDFScannerTest, EmbeddedProgramsSayWhatTheirCodesAre) {
    const std::unique_ptr<QPDF> qpdf = open(pdffixtures::kTextEmbedded);
    ASSERT_TRUE(qpdf);
    struct Case {
        const char* keyword;
        int type1;  // matches on page 1 (Type 1 program)
        int cff;    // and on page 2 (CFF program)
    };
    const Case cases[] = {
        {"official", 1, 1},
        {"filled", 1, 1},
        {"report is filled", 1, 1},
        {"\xCE\xB1", 2, 2},  // alpha: with Differences over the program's encoding on page 1, a supplement on 2
        {"\xCF\x80", 2, 1},  // pi
        {"angles \xCE\xB1 and \xCF\x80", 1, 1},
        {"both \xCE\xB1 and \xCF\x80", 1, 0},
        {"\xCE\x93 and \xE2\x84\xA6", 1, 1},  // Gamma and Omega
        {"again \xCE\xB1", 0, 1},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(scan(*qpdf, 1, QString::fromUtf8(test.keyword)).size(), test.type1) << test.keyword;
        EXPECT_EQ(scan(*qpdf, 2, QString::fromUtf8(test.keyword)).size(), test.cff) << test.keyword;
    }
}

// A line end parts words as a gap does, so a phrase runs on over it; a hyphen ending the line joins the word's halves
// instead (found without the hyphen, and as written with it). A match has one piece per line it covers.
TEST(QVPDFScannerTest, PhrasesRunOnOverLineEnds) {
    const std::unique_ptr<QPDF> qpdf = open(pdffixtures::kTextWrapped);
    ASSERT_TRUE(qpdf);
    struct Piece {
        double x;
        double baseline;
        const char* text;  // the glyphs the piece covers
    };
    struct Case {
        const char* keyword;
        int count;
        std::vector<Piece> pieces;
    };
    const double price = 72 + widthOf(QStringLiteral("The new "), 12);
    const double two = 72 + widthOf(QStringLiteral("dung and a "), 12);
    const double desk = 72 + widthOf(QStringLiteral("year warranty at the "), 12);
    const Case cases[] = {
        {"price list", 1, {{price, 720, "price"}, {72, 706, "list"}}},
        {"new price list holds",
         1,
         {{72 + widthOf(QStringLiteral("The "), 12), 720, "new price"}, {72, 706, "list holds"}}},
        {"pricelist", 0, {}},
        {"abbildung", 1, {{72, 692, "Abbil-"}, {72, 678, "dung"}}},
        {"every abbildung",
         1,
         {{72 + widthOf(QStringLiteral("list holds "), 12), 706, "every"}, {72, 692, "Abbil-"}, {72, 678, "dung"}}},
        {"abbil", 1, {{72, 692, "Abbil"}}},
        {"abbil-", 1, {{72, 692, "Abbil-"}}},
        {"abbil dung", 0, {}},
        {"two-year", 1, {{two, 678, "two-"}, {72, 664, "year"}}},
        {"twoyear", 1, {{two, 678, "two-"}, {72, 664, "year"}}},
        {"desk opens", 1, {{desk, 664, "desk"}, {72, 650, "opens"}}},  // the line ends in a space
        {"bestellnummer", 1, {{72 + widthOf(QStringLiteral("opens "), 12), 650, "Bestell\xAD"}, {72, 636, "nummer"}}},
        {"bestell-", 1, {}},  // a soft hyphen shown at the line's end is the hyphen the page shows
        {"ship within days", 1, {{72 + widthOf(QStringLiteral("Orders "), 12), 600, "ship"}, {72, 586, "within days"}}},
        {"shipwithin", 0, {}},
        {"early orders", 0, {}},  // the full stop stands between them
    };
    for (const Case& test : cases) {
        const QList<QVPDFSelection> found = scan(*qpdf, 1, QString::fromUtf8(test.keyword));
        ASSERT_EQ(found.size(), test.count) << test.keyword;
        if (test.pieces.empty()) {
            continue;
        }
        const QList<QVPDFSelection::Piece> pieces = found[0].pieces();
        ASSERT_EQ(pieces.size(), qsizetype(test.pieces.size())) << test.keyword;
        EXPECT_EQ(pieces[0].rect, found[0].rect()) << test.keyword;
        EXPECT_EQ(pieces[0].transform, found[0].transform()) << test.keyword;
        for (std::size_t i = 0; i < test.pieces.size(); ++i) {
            const Piece& expected = test.pieces[i];
            // Simple font: ascent 750, descent -250.
            const QRectF box(expected.x, expected.baseline - 3, widthOf(QString::fromLatin1(expected.text), 12), 12);
            const QVPDFSelection::Piece& piece = pieces[qsizetype(i)];
            expectNear(piece.transform.mapRect(piece.rect), box, test.keyword);
        }
    }
}

// Arabic vowel and reading marks count as little as case: a keyword typed without them finds the word written with
// them and the other way round, and the match covers the written word, its marks included.
TEST(QVPDFScannerTest, ArabicMarksAreFoldedAway) {
    const std::unique_ptr<QPDF> qpdf = open(pdffixtures::kTextArabic);
    ASSERT_TRUE(qpdf);
    struct Case {
        const char* keyword;
        int count;
        QRectF box;  // letters 500 wide, marks 0, a space 250, at 12 pt: ascent 800, descent -200
    };
    const Case cases[] = {
        {"\u0643\u062A\u0628", 1, {72, 717.6, 18, 12}},                    // written with fathas
        {"\u0643\u064E\u062A\u064E\u0628\u064E", 1, {72, 717.6, 18, 12}},  // typed as written
        {"\u0647\u0630\u0627", 1, {93, 717.6, 18, 12}},                    // a superscript alef
        {"\u0643\u062A\u0628 \u0647\u0630\u0627", 1, {72, 717.6, 39, 12}},
        {"\u0645\u062D\u0645\u062F", 1, {72, 697.6, 24, 12}},              // damma, fatha, shadda
        {"\u0643\u0650\u062A\u064E\u0627\u0628", 1, {99, 697.6, 24, 12}},  // typed with marks, written bare
        {"\u0643\u062A\u0628\u0647\u0630\u0627", 0, {}},
        {"\u064E", 0, {}},  // nothing but a mark: no keyword
    };
    for (const Case& test : cases) {
        const QList<QVPDFSelection> found = scan(*qpdf, 1, QString::fromUtf8(test.keyword));
        ASSERT_EQ(found.size(), test.count) << test.keyword;
        if (test.count > 0) {
            expectNear(onPage(found[0]), test.box, test.keyword);
        }
    }
}

// Compatibility characters count as what they stand for, on the page and in the keyword alike; a match that begins
// or ends inside a character that folds into several letters takes in its whole glyph.
TEST(QVPDFScannerTest, CompatibilityCharactersFoldOnBothSides) {
    const std::unique_ptr<QPDF> qpdf = open(pdffixtures::kTextCompatibility);
    ASSERT_TRUE(qpdf);
    // Codes 6 wide at 12 pt, a space 3; lines at 720, 700, 680, 660, 640, each 12 high from 2.4 below it.
    const auto box = [](double line, int codesBefore, int spacesBefore, int codes, int spaces) {
        return QRectF(72 + codesBefore * 6 + spacesBefore * 3, line - 2.4, codes * 6 + spaces * 3, 12);
    };
    struct Case {
        const char* keyword;
        int count;
        QRectF first;  // the first match, where there is one
    };
    const Case cases[] = {
        {"\u03C6", 3, box(720, 3, 1, 1, 0)},  // the Greek phi finds the variant phi and itself
        {"\u03D5", 3, box(720, 3, 1, 1, 0)},  // and the variant typed finds both too
        {"\u03C61", 1, box(700, 6, 1, 2, 0)},
        {"\u03A6", 3, box(720, 3, 1, 1, 0)},   // the capital, as case never counts
        {"\u03BCm", 2, box(680, 6, 2, 2, 0)},  // the Greek mu finds the micro sign and itself
        {"\u00B5m", 2, box(680, 6, 2, 2, 0)},
        {"4 \u00B5m or 4 \u03BCm", 1, box(680, 5, 1, 8, 4)},
        {"field", 1, box(720, 4, 2, 4, 0)},  // the ligature is one code of two letters
        {"\uFB01eld", 1, box(720, 4, 2, 4, 0)},
        {"\uFB01", 1, box(720, 4, 2, 1, 0)},
        {"ie", 1, box(720, 4, 2, 2, 0)},     // begins inside the ligature: its whole glyph
        {"f", 2, box(720, 4, 2, 1, 0)},      // ends inside it (and the full-width F)
        {"folio", 1, box(660, 0, 0, 5, 0)},  // full-width letters
        {"\uFF26\uFF2F\uFF2C\uFF29\uFF2F", 1, box(660, 0, 0, 5, 0)},
        {"folio report", 1, box(660, 0, 0, 11, 1)},
        {"m2", 1, box(640, 5, 2, 2, 0)},  // the superscript two
        {"m\u00B2", 1, box(640, 5, 2, 2, 0)},
        {"boston", 1, box(640, 9, 4, 5, 0)},  // the ligature "st"
        {"\uFB05", 1, box(640, 11, 4, 1, 0)},
        {"phi", 0, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.keyword);
        const QList<QVPDFSelection> found = scan(*qpdf, 1, QString::fromUtf8(test.keyword));
        ASSERT_EQ(found.size(), test.count);
        if (test.count > 0) {
            expectNear(onPage(found[0]), test.first, test.keyword);
        }
    }
}

// A match reaches as high as its tallest glyph: text raised with "Ts" after its start included.
TEST(QVPDFScannerTest, RaisedTextCountsForTheHeight) {
    const std::unique_ptr<QPDF> qpdf = open(pdffixtures::kTextGapped);
    ASSERT_TRUE(qpdf);
    struct Case {
        const char* keyword;
        double bottom;
        double top;
    };
    // At 12 pt: descent -3, ascent 9; the "2" raised by 6.
    const Case cases[] = {{"m2", 717, 735}, {"area m", 717, 729}, {"2", 723, 735}, {"2 of", 717, 735}};
    for (const Case& test : cases) {
        const QList<QVPDFSelection> found = scan(*qpdf, 2, QString::fromUtf8(test.keyword));
        ASSERT_EQ(found.size(), 1) << test.keyword;
        const QRectF box = onPage(found[0]);
        EXPECT_NEAR(box.top(), test.bottom, 1e-6) << test.keyword;
        EXPECT_NEAR(box.bottom(), test.top, 1e-6) << test.keyword;
    }
}

TEST(QVPDFScannerTest, MatchesLieWhereTheirTextIs) {
    const std::unique_ptr<QPDF> qpdf = open(pdffixtures::kTextSearch);
    ASSERT_TRUE(qpdf);
    // Simple font: ascent 750, descent -250.
    QList<QVPDFSelection> found = scan(*qpdf, 1, QStringLiteral("product"));
    ASSERT_EQ(found.size(), 1);
    expectNear(onPage(found[0]), QRectF(72, 717, widthOf(QStringLiteral("Product"), 12), 12), "split over Tj");
    found = scan(*qpdf, 1, QStringLiteral("catalogue"));
    ASSERT_EQ(found.size(), 1);
    const double gaps = 20 / 1000.0 * 12 - 15.5 / 1000.0 * 12;
    expectNear(onPage(found[0]), QRectF(72, 687, widthOf(QStringLiteral("Catalogue"), 12) + gaps, 12), "TJ");
    found = scan(*qpdf, 1, QStringLiteral("range"));
    ASSERT_EQ(found.size(), 1);
    const double before = widthOf(QStringLiteral("Product "), 12);
    expectNear(onPage(found[0]), QRectF(72 + before, 717, widthOf(QStringLiteral("range"), 12), 12), "after a space");

    // Two-byte font: widths 500..580 and 610 at size 14, ascent 800, descent -200.
    found = scan(*qpdf, 4, QStringLiteral("salesx"));
    ASSERT_EQ(found.size(), 1);
    expectNear(onPage(found[0]), QRectF(72, 720 - 2.8, (500 + 520 + 540 + 560 + 580 + 610) * 14 / 1000.0, 14), "Type0");

    found = scan(*qpdf, 6, QStringLiteral("warranty"));
    ASSERT_EQ(found.size(), 1);
    expectNear(onPage(found[0]), QRectF(72, 497, widthOf(QStringLiteral("Warranty"), 12), 12), "form");
}

TEST(QVPDFScannerTest, TurnedAndScaledTextKeepsItsLength) {
    const std::unique_ptr<QPDF> qpdf = open(pdffixtures::kTextSearch);
    ASSERT_TRUE(qpdf);
    struct Case {
        const char* keyword;
        double fontSize;
        double scale;
        QPointF origin;
        double angle;
    };
    const Case cases[] = {
        {"Rotated", 12, 1, {200, 400}, 30},
        {"Vertical", 12, 1, {500, 200}, 90},
        {"Scaled", 1, 24, {72, 100}, 0},
    };
    for (const Case& test : cases) {
        const QList<QVPDFSelection> found = scan(*qpdf, 7, QString::fromLatin1(test.keyword));
        ASSERT_EQ(found.size(), 1) << test.keyword;
        const QVPDFSelection& selection = found[0];
        const double width = widthOf(QString::fromLatin1(test.keyword), test.fontSize);
        // In text space the rectangle is the string's advance long and one font size high.
        EXPECT_NEAR(selection.rect().width(), width, 1e-6) << test.keyword;
        EXPECT_NEAR(selection.rect().height(), test.fontSize, 1e-6) << test.keyword;
        EXPECT_NEAR(selection.rect().left(), 0, 1e-6) << test.keyword;
        const QPointF start = selection.transform().map(QPointF(0, 0));
        const QPointF end = selection.transform().map(QPointF(width, 0));
        EXPECT_NEAR(start.x(), test.origin.x(), 1e-4) << test.keyword;
        EXPECT_NEAR(start.y(), test.origin.y(), 1e-4) << test.keyword;
        EXPECT_NEAR(std::hypot(end.x() - start.x(), end.y() - start.y()), width * test.scale, 1e-3) << test.keyword;
        EXPECT_NEAR(std::atan2(end.y() - start.y(), end.x() - start.x()) * 180 / M_PI, test.angle, 1e-3)
            << test.keyword;
    }
}

TEST(QVPDFScannerTest, FontsAreReadOncePerSearch) {
    const std::unique_ptr<QPDF> qpdf = open(pdffixtures::kTextSearch);
    ASSERT_TRUE(qpdf);
    const auto cache = std::make_shared<QVPDFFontCache>();
    for (int round = 0; round < 2; ++round) {
        for (int page = 1; page <= 7; ++page) {
            scan(*qpdf, page, QStringLiteral("e"), cache);
        }
    }
    EXPECT_EQ(cache->fontsRead(), 3);  // F1, F2 and F3, shared by every page and the form

    // Scanners given no cache share their instance's.
    const std::unique_ptr<QPDF> other = open(pdffixtures::kTextSearch);
    for (int page = 1; page <= 7; ++page) {
        scan(*other, page, QStringLiteral("e"));
    }
    EXPECT_EQ(QVPDFFontCache::forDocument(*other)->fontsRead(), 3);
    EXPECT_NE(QVPDFFontCache::forDocument(*other), QVPDFFontCache::forDocument(*qpdf));
}

TEST(QVPDFScannerTest, AHostilePageEndsCleanly) {
    const std::unique_ptr<QPDF> qpdf = open(pdffixtures::kTextHostile);
    ASSERT_TRUE(qpdf);
    struct Case {
        const char* keyword;
        int count;
    };
    // "Unreached" follows a number qpdf's parser cannot hold: the scan ends there, with what it found before.
    const Case cases[] = {{"survives", 1}, {"deep", 1}, {"after", 1}, {"bc", 1},       {"loop", 1},
                          {"placed", 1},   {"last", 1}, {"z", 0},     {"unreached", 0}};
    for (const Case& test : cases) {
        QVPDFScanner scanner(*qpdf);
        scanner.setKeyword(QString::fromLatin1(test.keyword));
        scanner.scanPage(1);
        EXPECT_EQ(scanner.selectionsArray().size(), test.count) << test.keyword;
        EXPECT_LE(scanner.lastScanWork().contentBytes, QVPDFScanner::kMaxContentBytes);
    }
    // The form's unbalanced restores do not reach the page's saved state: the text after it stays moved by the cm.
    QList<QVPDFSelection> found = scan(*qpdf, 1, QStringLiteral("placed"));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].transform().map(QPointF(0, 0)), QPointF(72, 490));
    found = scan(*qpdf, 1, QStringLiteral("loop"));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].transform().map(QPointF(0, 0)), QPointF(100, 50));
}

TEST(QVPDFScannerTest, FormsBeyondTheBoundArePassedOver) {
    const std::unique_ptr<QPDF> qpdf = open(pdffixtures::kTextHostile);
    ASSERT_TRUE(qpdf);
    QVPDFScanner scanner(*qpdf);
    scanner.setKeyword(QStringLiteral("stamp"));
    scanner.scanPage(2);
    EXPECT_EQ(scanner.selectionsArray().size(), QVPDFScanner::kMaxForms);
    EXPECT_EQ(scanner.lastScanWork().forms, QVPDFScanner::kMaxForms);
    EXPECT_TRUE(scanner.lastScanWork().cutShort);
    EXPECT_EQ(scan(*qpdf, 2, QStringLiteral("tail")).size(), 1);  // the page's own text after them
}

// A scan reads the page and makes no object in the file's instance: a new object there has qpdf read every object the
// file's table lists first, reached by a page or not.
TEST(QVPDFScannerTest, AScanMakesNoObjectInTheFilesInstance) {
    const std::unique_ptr<QPDF> qpdf = open(pdffixtures::kTextSearch);
    ASSERT_TRUE(qpdf);
    const std::size_t before = qpdf->getAllObjects().size();
    EXPECT_EQ(scan(*qpdf, 1, QStringLiteral("catalogue")).size(), 1);
    EXPECT_EQ(qpdf->getAllObjects().size(), before);
}

TEST(QVPDFScannerTest, TheCancelFlagStopsAScan) {
    const std::unique_ptr<QPDF> qpdf = open(pdffixtures::kTextHostile);
    ASSERT_TRUE(qpdf);
    std::atomic<bool> cancelled{true};
    QVPDFScanner scanner(*qpdf);
    scanner.setKeyword(QStringLiteral("last"));
    scanner.setCancelFlag(&cancelled);
    scanner.scanPage(1);
    EXPECT_TRUE(scanner.selectionsArray().isEmpty());
    EXPECT_TRUE(scanner.lastScanWork().cutShort);
    EXPECT_LT(scanner.lastScanWork().operators, 1000u);  // stopped within its first few hundred operators
}

// What a page's annotations draw is found where they draw it: a field's value and a note inside their rectangles
// (a field turned by its appearance's matrix too, and fields whose appearance readers make from the value), once
// where the page's content draws the same field again; never run on from the content's text; nothing of hidden
// annotations.
TEST(QVPDFScannerTest, AnnotationsShowTheirTextWhereTheyDrawIt) {
    const std::unique_ptr<QPDF> qpdf = open(pdffixtures::kTextForm);
    ASSERT_TRUE(qpdf);
    const QRectF city(QPointF(100, 600), QPointF(300, 624));
    const struct {
        const char* keyword;
        int count;
        QRectF within;
    } cases[] = {
        {"Musterstadt", 1, city},
        {"musterstadt 12", 1, city},
        {"Deliver by Friday", 1, QRectF(QPointF(450, 400), QPointF(474, 560))},
        {"Call back Monday", 1, QRectF(QPointF(350, 680), QPointF(550, 704))},
        {"Approved by Sales", 1, QRectF(QPointF(72, 300), QPointF(272, 324))},
        {"Delivery address", 1, QRectF(QPointF(72, 700), QPointF(540, 760))},
        {"address Musterstadt", 0, {}},
        {"12 Deliver", 0, {}},
        {"Hiddenvalue", 0, {}},
        {"Unseenvalue", 0, {}},
        {"Sparevalue", 1, QRectF(QPointF(100, 420), QPointF(300, 444))},
        {"Plainvalue", 1, QRectF(QPointF(100, 380), QPointF(300, 404))},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.keyword);
        const QList<QVPDFSelection> found = scan(*qpdf, 1, QString::fromLatin1(entry.keyword));
        ASSERT_EQ(found.size(), entry.count);
        for (const QVPDFSelection& selection : found) {
            const QRectF area = onPage(selection);
            EXPECT_GT(area.width(), 0.0);
            EXPECT_GT(area.height(), 0.0);
            EXPECT_TRUE(entry.within.adjusted(-0.01, -0.01, 0.01, 0.01).contains(area))
                << area.left() << " " << area.top() << " " << area.right() << " " << area.bottom();
        }
    }
}

// A form whose document asks readers to make its fields' appearances shows each field's value as readers make it:
// the value is found inside its field, also where the widget's own appearance leaves the value out or still shows an
// earlier one.
TEST(QVPDFScannerTest, FieldsShowTheValuesReadersDrawWhenTheDocumentAsksForAppearances) {
    const std::unique_ptr<QPDF> qpdf = open(pdffixtures::kTextFormUnmade);
    ASSERT_TRUE(qpdf);
    const struct {
        const char* keyword;
        int count;
        QRectF within;
    } cases[] = {
        {"Alice", 1, QRectF(QPointF(100, 600), QPointF(300, 624))},
        {"Bob", 1, QRectF(QPointF(100, 560), QPointF(300, 584))},
        {"Dave", 1, QRectF(QPointF(100, 520), QPointF(300, 544))},
        {"Carol", 0, {}},
        {"Contact sheet", 1, QRectF(QPointF(72, 730), QPointF(300, 760))},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.keyword);
        const QList<QVPDFSelection> found = scan(*qpdf, 1, QString::fromLatin1(entry.keyword));
        ASSERT_EQ(found.size(), entry.count);
        for (const QVPDFSelection& selection : found) {
            const QRectF area = onPage(selection);
            EXPECT_GT(area.width(), 10.0);
            EXPECT_GT(area.height(), 0.0);
            EXPECT_TRUE(entry.within.contains(area))
                << area.left() << " " << area.top() << " " << area.right() << " " << area.bottom();
        }
    }
}

struct WordBox {
    int page = 0;
    double pageHeight = 0;
    QString text;
    QRectF box;     // pdftotext's: top-left origin
    int block = 0;  // pdftotext's paragraphs and lines, numbered through the file
    int line = 0;
    // For a phrase that runs over a line end: the box of its part on the next line (box is that on the first).
    std::optional<QRectF> nextLineBox;
};

// The words pdftotext finds in `path`, with their boxes; none when pdftotext cannot run.
std::vector<WordBox> pdftotextWords(const QString& path, QString* failure) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (program.isEmpty()) {
        *failure = QStringLiteral("pdftotext is not installed");
        return {};
    }
    QTemporaryDir folder;
    const QString output = folder.filePath(QStringLiteral("words.html"));
    QProcess process;
    process.start(program, {QStringLiteral("-bbox-layout"), path, output});
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        *failure = QStringLiteral("pdftotext failed: ") + QString::fromLocal8Bit(process.readAllStandardError());
        return {};
    }
    QFile file(output);
    if (!file.open(QIODevice::ReadOnly)) {
        *failure = QStringLiteral("no output");
        return {};
    }
    const QString html = QString::fromUtf8(file.readAll());
    static const QRegularExpression element(
        QStringLiteral("<page width=\"([\\d.]+)\" height=\"([\\d.]+)\">|<word xMin=\"([\\d.-]+)\" yMin=\"([\\d.-]+)\" "
                       "xMax=\"([\\d.-]+)\" yMax=\"([\\d.-]+)\">([^<]*)</word>|<(block|line) "));
    std::vector<WordBox> words;
    int page = 0;
    double height = 0;
    int block = 0;
    int line = 0;
    for (auto match = element.globalMatch(html); match.hasNext();) {
        const QRegularExpressionMatch next = match.next();
        if (!next.captured(1).isEmpty()) {
            ++page;
            height = next.captured(2).toDouble();
            continue;
        }
        if (next.captured(8) == QLatin1String("block")) {
            ++block;
            continue;
        }
        if (next.captured(8) == QLatin1String("line")) {
            ++line;
            continue;
        }
        QString text = next.captured(7);
        text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
            .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
            .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
            .replace(QStringLiteral("&apos;"), QStringLiteral("'"))
            .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        const QPointF topLeft(next.captured(3).toDouble(), next.captured(4).toDouble());
        const QPointF bottomRight(next.captured(5).toDouble(), next.captured(6).toDouble());
        words.push_back({page, height, text, QRectF(topLeft, bottomRight), block, line, std::nullopt});
    }
    return words;
}

// How closely a piece of a match lies to pdftotext's box (top-left origin): the largest distance of the four edges.
double pieceError(const QVPDFSelection::Piece& piece, const QRectF& expected, double pageHeight) {
    const QRectF user = piece.transform.mapRect(piece.rect);
    const QRectF box(QPointF(user.left(), pageHeight - user.bottom()), QPointF(user.right(), pageHeight - user.top()));
    return std::max({std::abs(box.left() - expected.left()), std::abs(box.right() - expected.right()),
                     std::abs(box.top() - expected.top()), std::abs(box.bottom() - expected.bottom())});
}

// How closely a match lies to pdftotext's boxes: one piece on one line, or two for a phrase over a line end.
double boxError(const QVPDFSelection& selection, const WordBox& word) {
    const QList<QVPDFSelection::Piece> pieces = selection.pieces();
    if (pieces.size() != (word.nextLineBox ? 2 : 1)) {
        return 1e9;
    }
    const double first = pieceError(pieces.front(), word.box, word.pageHeight);
    return word.nextLineBox ? std::max(first, pieceError(pieces.back(), *word.nextLineBox, word.pageHeight)) : first;
}

// Two words next to each other on one of pdftotext's lines, as one phrase with the box around both.
std::vector<WordBox> phrasesOf(const std::vector<WordBox>& words) {
    std::vector<WordBox> phrases;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        const WordBox& first = words[i];
        const WordBox& second = words[i + 1];
        const double height = first.box.height();
        const bool sameLine = first.page == second.page && std::abs(first.box.bottom() - second.box.bottom()) < 0.5 &&
                              std::abs(second.box.height() - height) < 0.5;
        const double gap = second.box.left() - first.box.right();
        if (sameLine && gap > 0 && gap < 2 * height) {
            phrases.push_back({first.page, first.pageHeight, first.text + QLatin1Char(' ') + second.text,
                               first.box.united(second.box), first.block, first.line, std::nullopt});
        }
    }
    return phrases;
}

// The last word of a line and the first of the next in the same paragraph, as pdftotext's text joins them: a word
// hyphenated at the line's end without its hyphen, any other two as a phrase.
std::vector<WordBox> wrappedPhrasesOf(const std::vector<WordBox>& words) {
    std::vector<WordBox> phrases;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        const WordBox& first = words[i];
        const WordBox& second = words[i + 1];
        // pdftotext parts a line at wide gaps and raised words too: the second word must stand below the first and
        // begin further left than the first ends, as the next line of a paragraph does.
        if (first.page != second.page || first.block != second.block || first.line == second.line ||
            second.box.center().y() < first.box.bottom() || second.box.left() >= first.box.right()) {
            continue;
        }
        const bool hyphenated = first.text.size() > 1 && first.text.endsWith(QLatin1Char('-'));
        const QString text =
            hyphenated ? first.text.chopped(1) + second.text : first.text + QLatin1Char(' ') + second.text;
        phrases.push_back({first.page, first.pageHeight, text, first.box, first.block, first.line, second.box});
    }
    return phrases;
}

// Every word pdftotext shows, every two words next to each other on a line, and every two that a line end parts
// within a paragraph (a hyphenated word joined, as pdftotext's text shows it) are found on their page, and one of
// their matches lies within 1 pt of pdftotext's boxes; one row per producer of how many were found and how far off
// they lie.
TEST(QVPDFScannerTest, FindsTheWordsPdftotextShowsWhereItShowsThem) {
    struct Fixture {
        const char* producer;
        const char* name;
        int wordsAtLeast;
        int turnedPage;
    };
    // pdftotext cuts turned text into pieces with boxes of its own making: page 7 of the search fixture is left out.
    const Fixture fixtures[] = {
        {"kit fixture", pdffixtures::kTextSearch, 30, 7},
        {"Qt writer", pdffixtures::kTextQt, 30, 0},
        {"no space glyph, pen moves", pdffixtures::kTextGapped, 20, 0},
        {"standard fonts, no widths", pdffixtures::kTextStandard, 40, 0},
        {"Type3", pdffixtures::kTextType3, 12, 0},
        {"embedded Type1 and CFF", pdffixtures::kTextEmbedded, 20, 0},
        {"form field appearances", pdffixtures::kTextForm, 12, 0},
        {"wrapped and hyphenated", pdffixtures::kTextWrapped, 20, 0},
        {"Arabic with marks", pdffixtures::kTextArabic, 4, 0},
        {"compatibility characters", pdffixtures::kTextCompatibility, 15, 0},
        {"form asking for appearances", pdffixtures::kTextFormUnmade, 5, 0},
    };
    std::printf("%-28s %8s %8s %10s %10s %10s %10s %8s\n", "producer", "words", "found", "phrases", "found", "wrapped",
                "found", "max err");
    for (const Fixture& fixture : fixtures) {
        const QString path = pdfkittest::fixturePath(fixture.name);
        ASSERT_FALSE(path.isEmpty());
        QString failure;
        const std::vector<WordBox> words = pdftotextWords(path, &failure);
        if (!failure.isEmpty()) {
            GTEST_SKIP() << qPrintable(failure);
        }
        EXPECT_GE(int(words.size()), fixture.wordsAtLeast) << fixture.name;
        const std::unique_ptr<QPDF> qpdf = open(fixture.name);
        ASSERT_TRUE(qpdf);
        const auto cache = std::make_shared<QVPDFFontCache>();
        const std::vector<WordBox> kinds[3] = {words, phrasesOf(words), wrappedPhrasesOf(words)};
        struct Tally {
            int asked = 0;
            int found = 0;
        };
        Tally tallies[3];
        double worst = 0;
        for (int kind = 0; kind < 3; ++kind) {
            for (const WordBox& word : kinds[kind]) {
                if (word.page == fixture.turnedPage) {
                    continue;
                }
                ++tallies[kind].asked;
                const QList<QVPDFSelection> found = scan(*qpdf, word.page, word.text, cache);
                EXPECT_FALSE(found.isEmpty()) << fixture.name << " page " << word.page << ": " << qPrintable(word.text);
                if (found.isEmpty()) {
                    continue;
                }
                ++tallies[kind].found;
                double best = 1e9;
                const QVPDFSelection* closest = &found.front();
                for (const QVPDFSelection& selection : found) {
                    const double distance = boxError(selection, word);
                    if (distance < best) {
                        best = distance;
                        closest = &selection;
                    }
                }
                worst = std::max(worst, best);
                const QRectF ours = onPage(*closest);
                EXPECT_LE(best, 1.0) << fixture.name << " page " << word.page << ": " << qPrintable(word.text)
                                     << " ours (" << ours.left() << ", " << word.pageHeight - ours.bottom() << ", "
                                     << ours.right() << ", " << word.pageHeight - ours.top() << ") pdftotext ("
                                     << word.box.left() << ", " << word.box.top() << ", " << word.box.right() << ", "
                                     << word.box.bottom() << ") in " << closest->pieces().size() << " pieces";
            }
        }
        EXPECT_GT(tallies[1].asked, 0) << fixture.name;
        std::printf("%-28s %8d %8d %10d %10d %10d %10d %8.3f\n", fixture.producer, tallies[0].asked, tallies[0].found,
                    tallies[1].asked, tallies[1].found, tallies[2].asked, tallies[2].found, worst);
    }
}

}  // namespace

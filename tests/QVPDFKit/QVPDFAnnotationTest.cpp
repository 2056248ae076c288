/*
 * Tests the annotation kit. It checks how action strings are matched against the annotation map,
 * including exclusion groups; the shipped map and broken maps; the base kinds; and the link
 * reader's address checks and its reading in parts. With the links fixture open in a
 * QVPDFRenderScrollView, it checks that links are found, placed, layered, tapped, hidden and
 * forgotten as the manager and the views work together. The LinkAnnotationTest fixture resets the
 * map path, enables annotations, opens the fixture and records scroll-to-page and external-link
 * notifications. Its helpers wait in spin loops and drain the main queue, so reading that happens
 * elsewhere has finished before anything is asserted.
 */
#include "QVPDFKit/QVPDFAnnotation.h"
#include "QVPDFKit/QVPDFAnnotationManager.h"
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFImageView.h"
#include "QVPDFKit/QVPDFLinkAnnotation.h"
#include "QVPDFKit/QVPDFRenderScrollView.h"
#include "platform/core/Clock.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/PropertyList.h"
#include "platform/log/Log.h"
#include "platform/log/RollingFileSink.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/QVPDFKit/PdfKitFixtures.h"
#include "tests/support/TestSupport.h"
#include "tools/pdf-fixtures/LinkFixtures.h"
#include "tools/pdf-fixtures/PdfFixtures.h"

#include <QFile>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <algorithm>
#include <limits>
#include <string>

namespace {

// The manager belongs to the document singleton, so its state carries from test to test unless a
// test resets it.
QVPDFAnnotationManager& manager() {
    return QVPDFDocument::getInstance().annotationManager();
}

// The finder key is only added when one is given, so such rows have no finder at all rather than
// an empty one.
QVariantMap entry(const QString& find, const QString& annotation, const QString& finder = {}) {
    QVariantMap map;
    map.insert(QStringLiteral("PDFAnnotationFindString"), find);
    map.insert(QStringLiteral("PDFAnnotation"), annotation);
    if (!finder.isEmpty()) {
        map.insert(QStringLiteral("PDFAnnotationFinder"), finder);
    }
    return map;
}

// --- The annotation map

TEST(AnnotationMapTest, TheFirstMatchingEntryNamesTheKind) {
    // Rows are tried from top to bottom, so their order decides the cases below.
    const QVariantList map = {
        entry(QStringLiteral("img://!(video;.mp4)"), QStringLiteral("Slides")),
        entry(QStringLiteral("img://;revimg://;!(video;.mp4)"), QStringLiteral("SlidesWithExclusion")),
        entry(QStringLiteral("goToPage://;"), QStringLiteral("Jump")),
        entry(QStringLiteral("video"), QStringLiteral("Video")),
        entry(QString(), QStringLiteral("NeverWithoutFindString")),
        entry(QStringLiteral("http"), QStringLiteral("Web")),
    };
    struct Case {
        const char* action;
        const char* kind;
    };
    // The find string is split at ';', and a row matches when the action contains any non-empty
    // piece. Matching is case-sensitive, as GOTOPAGE shows. A row with an empty find string never
    // matches.
    for (const Case& c : {
             // The first entry's only component is "img://!(video" (the group is split at ';' too), which a plain
             // address does not contain; the second entry takes it.
             Case{"img://a.jpg;b.jpg", "SlidesWithExclusion"},
             Case{"revimg://a.jpg", "SlidesWithExclusion"},
             // Excluded from the slideshow entry although img:// matches; the next entry that matches wins.
             Case{"img://clip.mp4", ""},
             Case{"img://video/a.jpg", "Video"},
             // A trailing ';' adds an empty component that matches nothing.
             Case{"goToPage://pageNumber3", "Jump"},
             Case{"https://example.com/video", "Video"},
             Case{"https://example.com/", "Web"},
             Case{"GOTOPAGE://1", ""},
             Case{"", ""},
         }) {
        SCOPED_TRACE(c.action);
        EXPECT_EQ(QVPDFAnnotationURLMapper::annotationClassForActionString(QString::fromUtf8(c.action), map),
                  QString::fromUtf8(c.kind));
    }
}

TEST(AnnotationMapTest, TheExclusionGroupRunsFromTheFirstOpeningToTheLastClosing) {
    struct Case {
        const char* action;
        const char* find;
        bool excluded;
    };
    for (const Case& c : {
             Case{"img://a.jpg", "img://;!(video;.mp4)", false},
             Case{"img://a.mp4", "img://;!(video;.mp4)", true},
             Case{"img://video", "img://;!(video;.mp4)", true},
             Case{"img://a", "img://;!()", false},
             Case{"img://a;b", "img://;!(;)", false},
             // Greedy: the group of "!(a)x!(b)" is the one piece "a)x!(b".
             Case{"b", "!(a)x!(b)", false},
             Case{"a", "!(a)x!(b)", false},
             Case{"[a)x!(b]", "!(a)x!(b)", true},
             Case{"img://video", "img://;video", false},
         }) {
        SCOPED_TRACE(std::string(c.action) + " / " + c.find);
        EXPECT_EQ(
            QVPDFAnnotationURLMapper::_containsBlacklistString(QString::fromUtf8(c.action), QString::fromUtf8(c.find)),
            c.excluded);
    }
}

TEST(AnnotationMapTest, TheShippedMapSendsJumpsAndAddressesToTheKitsKinds) {
    // An empty path selects the shipped map. The map path is shared state, and later tests reset
    // it the same way.
    QVPDFAnnotationURLMapper::setMapPath({});
    const QVariantList map = QVPDFAnnotationURLMapper::getArray();
    ASSERT_FALSE(map.isEmpty());
    for (const QVariant& item : map) {
        EXPECT_EQ(item.toMap().value(QStringLiteral("PDFAnnotationFinder")).toString(),
                  QStringLiteral("QVPDFLinkAnnotationFinder"));
    }
    manager();  // the kit's kinds become known
    struct Case {
        const char* action;
        const char* className;
    };
    for (const Case& c :
         {Case{"goToPage://pageNumber3", "QVPDFLinkAnnotation"}, Case{"goToPage://chapter-two", "QVPDFLinkAnnotation"},
          Case{"https://example.com", "QVPDFExtLinkAnnotation"}, Case{"mailto:a@example.com", "QVPDFExtLinkAnnotation"},
          // Any other address is a web link too, also without a scheme.
          Case{"www.example.com/catalogue", "QVPDFExtLinkAnnotation"}, Case{"example.com", "QVPDFExtLinkAnnotation"},
          Case{"price-list.html", "QVPDFExtLinkAnnotation"}, Case{"", nullptr},
          // The app's own kinds: named by the map, unknown to the kit alone.
          Case{"img://a.jpg", nullptr}, Case{"video://host/a.mp4", nullptr}}) {
        SCOPED_TRACE(c.action);
        const std::unique_ptr<QVPDFAnnotation> annotation =
            QVPDFAnnotationURLMapper::getAnnotationInstanceForActionString(QString::fromUtf8(c.action));
        // A null class name means that no instance may be made: the action is empty, or it names a
        // kind the kit does not register.
        if (!c.className) {
            EXPECT_EQ(annotation, nullptr);
            continue;
        }
        ASSERT_NE(annotation, nullptr);
        EXPECT_STREQ(annotation->metaObject()->className(), c.className);
        // The view made for an annotation points back to the annotation that made it.
        EXPECT_EQ(annotation->viewForAnnotation()->annotation(), annotation.get());
    }
}

TEST(AnnotationMapTest, AMissingOrMalformedMapGivesNoKinds) {
    QTemporaryDir folder;
    const QString malformed = folder.filePath(QStringLiteral("AnnotationMap.plist"));
    // The plist's root is a dict rather than an array, so it reads as having no rows.
    ASSERT_TRUE(testsupport::writeFile(malformed, "<plist><dict></dict></plist>"));
    for (const QString& path : {folder.filePath(QStringLiteral("missing.plist")), malformed}) {
        QVPDFAnnotationURLMapper::setMapPath(path);
        EXPECT_TRUE(QVPDFAnnotationURLMapper::getArray().isEmpty());
        EXPECT_EQ(QVPDFAnnotationURLMapper::getAnnotationInstanceForActionString(QStringLiteral("https://a")), nullptr);
    }
    // The shipped map is restored so that later tests do not read the broken one.
    QVPDFAnnotationURLMapper::setMapPath({});
}

TEST(AnnotationKindsTest, TheBaseKindsAreKnownButHaveNoContent) {
    // This registers the base kinds, so that the lookups below find them by name.
    QVPDFAnnotationManager::_loadClassForFramework();
    std::unique_ptr<QVPDFAnnotation> base = QVPDFAnnotationKinds::createAnnotation(QStringLiteral("QVPDFAnnotation"));
    ASSERT_NE(base, nullptr);
    // The base annotation and the base finder exist only to be derived from: their work throws
    // logic_error.
    EXPECT_THROW(base->createViewForAnnotation(), std::logic_error);
    std::shared_ptr<QVPDFAnnotationFinder> finder =
        QVPDFAnnotationKinds::createFinder(QStringLiteral("QVPDFAnnotationFinder"));
    ASSERT_NE(finder, nullptr);
    EXPECT_THROW(finder->parse(nullptr), std::logic_error);
    EXPECT_EQ(QVPDFAnnotationKinds::createAnnotation(QStringLiteral("NoSuchKind")), nullptr);
    EXPECT_EQ(QVPDFAnnotationKinds::createFinder(QString()), nullptr);
    EXPECT_TRUE(QVPDFSlideshowOffPath().getOfflinePath(QStringLiteral("img://a.jpg")).isEmpty());
    EXPECT_TRUE(QVPDFVideoOffPath().getOfflinePath(QStringLiteral("video://a.mp4")).isEmpty());
}

TEST(LinkReaderTest, AddressesAndNumbersAreReadTheWayTheLinksNeedThem) {
    struct Address {
        const char* address;
        bool allowed;
        bool forbidden;
    };
    for (const Address& a :
         {Address{"https://example.com", true, false}, Address{"HTTP://EXAMPLE.COM", true, false},
          Address{"mailto:a@example.com", true, false}, Address{"tel:+4930", true, false},
          Address{"javascript:alert(1)", false, true}, Address{" \tJavaScript:alert(1)", false, true},
          Address{"file:///etc/passwd", false, true}, Address{"ftp://example.com", false, false},
          Address{"img://a.jpg", false, false},
          // Without a scheme an address is a web page: the browser opens it over http.
          Address{"www.example.com/catalogue", true, false}, Address{"www.example.com:8080/catalogue", true, false},
          Address{"localhost:8080", true, false}, Address{"", false, false}, Address{"no scheme", false, false},
          Address{"java\tscript:alert(1)", false, false}, Address{"javascript:1", false, true},
          Address{"FILE:80", false, true}, Address{"\x01javascript:1", false, true},
          Address{"www.example.com:catalogue", false, false}}) {
        SCOPED_TRACE(a.address);
        EXPECT_EQ(QVPDFLinkReader::isAllowedExternalAddress(QString::fromUtf8(a.address)), a.allowed);
        EXPECT_EQ(QVPDFLinkReader::isForbiddenAddress(QString::fromUtf8(a.address)), a.forbidden);
    }
    struct Number {
        const char* text;
        int value;
    };
    // Parsing takes an optional sign and the digits that follow, stops at the first other
    // character, gives 0 when there are no digits and clamps to the int range.
    for (const Number& n : {Number{"3", 3}, Number{"12abc", 12}, Number{"a", 0}, Number{"", 0}, Number{" -4", -4},
                            Number{"+7", 7}, Number{"99999999999", std::numeric_limits<int>::max()},
                            Number{"-99999999999", std::numeric_limits<int>::min()}}) {
        SCOPED_TRACE(n.text);
        EXPECT_EQ(QVPDFLinkReader::leadingInt32(QString::fromUtf8(n.text)), n.value);
    }
}

TEST(LinkReaderTest, ReadingAPageInPartsGivesWhatOneReadingGives) {
    const auto same = [](const QVPDFLinkRecord& a, const QVPDFLinkRecord& b) {
        return a.index == b.index && a.actionString == b.actionString && a.pdfRect == b.pdfRect &&
               a.ignoredReason == b.ignoredReason;
    };
    struct Case {
        const char* fixture;
        int page;
        int entries;
    };
    // The first: every kind of entry, damaged ones too; the second: a page read in parts in the viewer.
    for (const Case& c : {Case{pdffixtures::kLinks, 1, 24}, Case{pdffixtures::kLinks500, 1, 500},
                          Case{pdffixtures::kLinks, 2, 0}, Case{pdffixtures::kLinks, 99, 0}}) {
        SCOPED_TRACE(std::string(c.fixture) + " page " + std::to_string(c.page));
        QPDF qpdf;
        qpdf.processFile(QFile::encodeName(pdfkittest::fixturePath(c.fixture)).constData());
        const std::vector<QVPDFLinkRecord> whole = QVPDFLinkReader::readPage(qpdf, c.page);
        const int entries = QVPDFLinkReader::entryCount(qpdf, c.page);
        EXPECT_EQ(entries, c.entries);
        for (int parts = 1; parts <= 5; ++parts) {
            std::vector<QVPDFLinkRecord> joined;
            for (int part = 0; part < parts; ++part) {
                const std::vector<QVPDFLinkRecord> read =
                    QVPDFLinkReader::readPage(qpdf, c.page, entries * part / parts, entries * (part + 1) / parts);
                joined.insert(joined.end(), read.begin(), read.end());
            }
            ASSERT_EQ(joined.size(), whole.size()) << parts << " parts";
            EXPECT_TRUE(std::equal(joined.begin(), joined.end(), whole.begin(), same)) << parts << " parts";
        }
    }
}

TEST(ExtLinkAnnotationTest, ATapOnAnAddressWithoutASchemeHandsItToTheViewer) {
    QVPDFAnnotationURLMapper::setMapPath({});
    manager();  // the kit's kinds become known
    QObject observer;
    QStringList posted;
    core::NotificationCenter::defaultCenter().addObserver(
        &observer, QString::fromLatin1(QVPDFExtLinkAnnotation::kExternLinkEvent),
        [&posted](const core::Notification& n) { posted.append(n.object.toString()); });
    // An address without a scheme is posted with its text unchanged, https is posted, and ftp is
    // not posted at all.
    for (const char* address : {"www.example.com/catalogue", "https://example.com/a", "ftp://example.com/b"}) {
        std::unique_ptr<QVPDFAnnotation> annotation =
            QVPDFAnnotationURLMapper::getAnnotationInstanceForActionString(QString::fromUtf8(address));
        auto* link = dynamic_cast<QVPDFExtLinkAnnotation*>(annotation.get());
        ASSERT_NE(link, nullptr) << address;
        link->setUrlString(QString::fromUtf8(address));
        // The view is made before the tap, which stands in for a touch on its button.
        link->createViewForAnnotation();
        link->_btnTouched();
    }
    EXPECT_EQ(posted,
              (QStringList{QStringLiteral("www.example.com/catalogue"), QStringLiteral("https://example.com/a")}));
    // The notification center is global, so the observer is removed before it is destroyed.
    core::NotificationCenter::defaultCenter().removeObservers(&observer);
}

// --- With the links fixture open

class LinkAnnotationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Stable rendering keeps the bitmaps alike from run to run for the pixel checks below.
        ui::testkit::useStableRendering();
        QVPDFAnnotationURLMapper::setMapPath({});
        manager().setShowMarkImage(false);
        manager().setAnnotationsEnabled(true);
        open(pdffixtures::kLinks);
        // Observers are added after the document opens and only record the notification's object:
        // a page number for jumps, the address text for links.
        m_observer = std::make_unique<QObject>();
        auto& center = core::NotificationCenter::defaultCenter();
        center.addObserver(m_observer.get(), QString::fromLatin1(QVPDFLinkAnnotation::kScrollToPageEvent),
                           [this](const core::Notification& n) { m_jumps.append(n.object.toInt()); });
        center.addObserver(m_observer.get(), QString::fromLatin1(QVPDFExtLinkAnnotation::kExternLinkEvent),
                           [this](const core::Notification& n) { m_addresses.append(n.object.toString()); });
    }
    void TearDown() override {
        m_observer.reset();
        QVPDFDocument::getInstance().closeDocument();
        QVPDFAnnotationURLMapper::setMapPath({});
    }

    void open(const char* fixture) {
        bool opened = false;
        QVPDFDocument::getInstance().openDocument(
            pdfkittest::fixtureUrl(fixture), [&opened] { opened = true; }, [](const Error&) {});
        // ASSERT_TRUE in a void helper ends only this helper; the calling test carries on.
        ASSERT_TRUE(opened);
    }

    // Finds the page's annotations and attaches their views, as after a bitmap.
    void attach(QVPDFRenderScrollView& view) {
        view.addAnnotations();
        // This waits until the manager marks the page as parsed, then drains the main queue so the
        // work posted to attach the views has run.
        ASSERT_TRUE(testsupport::spinUntil([&view] { return manager().isPageParsed(view.pageNumber()); }));
        testsupport::drainMainQueue();
    }

    // Commits and waits until the new bitmap is shown and the annotations are attached.
    void commit(QVPDFRenderScrollView& view) {
        bool done = false;
        view.commitStateForRenderingWithCompletionBlock([&done] { done = true; });
        // The waits come in order: rendering has finished, the manual clock has settled, the
        // completion block has run, and the page is parsed.
        ASSERT_TRUE(testsupport::spinUntil([&view] { return view.imageView()->pendingRenderCount() == 0; }));
        ui::testkit::settle(m_clock);
        ASSERT_TRUE(testsupport::spinUntil([&done] { return done; }));
        ASSERT_TRUE(testsupport::spinUntil([&view] { return manager().isPageParsed(view.pageNumber()); }));
        testsupport::drainMainQueue();
    }

    QVPDFAnnotation* annotationFor(int page, const QString& action) {
        // The first annotation with this exact action string wins; when none matches the result is
        // null.
        for (QVPDFAnnotation* annotation : manager().getPDFAnnotationForPage(page)) {
            if (annotation->urlString() == action) {
                return annotation;
            }
        }
        return nullptr;
    }

    // A press and release in the middle of the scene rectangle, as a finger would.
    void tapScene(QVPDFRenderScrollView& view, const QRectF& sceneRect) {
        // The scene point is mapped to viewport coordinates, because the click goes to the
        // viewport widget.
        const QPoint point = view.mapFromScene(sceneRect.center());
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, point);
        testsupport::drainMainQueue();
    }

    // Views are given this clock, so their timed work only moves on when settle advances it.
    dispatch::ManualClock m_clock;
    std::unique_ptr<QObject> m_observer;
    QList<int> m_jumps;
    QStringList m_addresses;
};

TEST_F(LinkAnnotationTest, EveryKindOfLinkBecomesItsAnnotationAndIgnoredOnesNone) {
    // A 306 x 396 view shows the 612 x 792 page at half size.
    QVPDFRenderScrollView view(1, QRect(0, 0, 306, 396), nullptr, m_clock);
    attach(view);
    struct Case {
        const char* action;
        const char* className;
        int jump;  // 0: an address
    };
    const std::vector<Case> cases = {
        {"goToPage://pageNumber3", "QVPDFLinkAnnotation", 3},
        {"goToPage://pageNumber1", "QVPDFLinkAnnotation", 1},
        {"goToPage://chapter-two", "QVPDFLinkAnnotation", 2},
        {"goToPage://pageNumber4", "QVPDFLinkAnnotation", 4},
        {"https://example.com/catalogue", "QVPDFExtLinkAnnotation", 0},
        {"mailto:sales@example.com", "QVPDFExtLinkAnnotation", 0},
        {"tel:+49301234567", "QVPDFExtLinkAnnotation", 0},
        {"https://example.com/both", "QVPDFExtLinkAnnotation", 0},
        {"goToPage://OldStyle", "QVPDFLinkAnnotation", 5},
        {"goToPage://pageNumber2", "QVPDFLinkAnnotation", 2},
        {"ftp://example.com/price-list.txt", "QVPDFExtLinkAnnotation", 0},
    };
    const QList<QVPDFAnnotation*> annotations = manager().getPDFAnnotationForPage(1);
    // Two entries jump to "chapter-two" and four to page 2 (three of them with odd rectangles).
    EXPECT_EQ(annotations.size(), 14);
    for (QVPDFAnnotation* annotation : annotations) {
        // Addresses that are forbidden never become annotations.
        EXPECT_FALSE(annotation->urlString().startsWith(QLatin1String("javascript:")));
        EXPECT_FALSE(annotation->urlString().startsWith(QLatin1String("file:")));
        // Every annotation is attached to this view and hangs under its annotation layer.
        EXPECT_EQ(annotation->renderView(), &view);
        EXPECT_EQ(annotation->viewForAnnotation()->parentItem(), view.annotationLayer());
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        QVPDFAnnotation* annotation = annotationFor(1, QString::fromUtf8(c.action));
        ASSERT_NE(annotation, nullptr);
        EXPECT_STREQ(annotation->metaObject()->className(), c.className);
        m_jumps.clear();
        m_addresses.clear();
        tapScene(view, annotation->viewForAnnotation()->sceneBoundingRect());
        // Jumps and addresses are told apart by the case's jump number. An address is posted only
        // when the reader allows it, so the ftp link is tapped and posts nothing.
        if (c.jump > 0) {
            EXPECT_EQ(m_jumps, QList<int>{c.jump});
            EXPECT_TRUE(m_addresses.isEmpty());
        } else if (QVPDFLinkReader::isAllowedExternalAddress(QString::fromUtf8(c.action))) {
            EXPECT_EQ(m_addresses, QStringList{QString::fromUtf8(c.action)});
            EXPECT_TRUE(m_jumps.isEmpty());
        } else {
            EXPECT_TRUE(m_addresses.isEmpty());
            EXPECT_TRUE(m_jumps.isEmpty());
        }
    }

    // The areas of the javascript:, launch, JavaScript and file: entries (row three of the grid) answer nothing.
    m_jumps.clear();
    m_addresses.clear();
    const QVPDFPageRef page = QVPDFDocument::getInstance().getPage(1);
    for (int column = 0; column < 4; ++column) {
        // The four areas start at x = 40, 180, 320 and 460 page points, at y = 580, and each is
        // 120 x 40. Each is mapped with alignment 2 into the 306 x 396 view before it is tapped.
        const QRectF area(40 + column * 140, 580, 120, 40);
        tapScene(view, QVPDFAnnotation::frameForPdfRect(*page, area, QRectF(0, 0, 306, 396), 2));
    }
    EXPECT_TRUE(m_jumps.isEmpty());
    EXPECT_TRUE(m_addresses.isEmpty());
}

TEST_F(LinkAnnotationTest, IgnoredLinksAreLogged) {
    QTemporaryDir logs;
    auto sink = std::make_shared<logging::RollingFileSink>(logs.path());
    // Logging goes to a file sink in a temporary folder, so the test can read back what was
    // written.
    logging::setSinks({sink});
    QVPDFRenderScrollView view(1, QRect(0, 0, 306, 396), nullptr, m_clock);
    attach(view);
    QVPDFAnnotation* ftp = annotationFor(1, QStringLiteral("ftp://example.com/price-list.txt"));
    ASSERT_NE(ftp, nullptr);
    // A tap on the ftp link logs its ignored scheme; the entries skipped while reading were logged
    // when the page was read.
    tapScene(view, ftp->viewForAnnotation()->sceneBoundingRect());
    logging::flush();
    // The sinks are cleared after flushing, so later tests do not write into a folder that is
    // about to be removed.
    logging::setSinks({});
    const QString logged = testsupport::readTextFile(sink->currentLogFile());
    for (const char* expected :
         {"Link 8 of page 1 ignored: javascript: address", "Link 9 of page 1 ignored: launch action",
          "Link 10 of page 1 ignored: JavaScript action", "Link 11 of page 1 ignored: file: address",
          "scheme \"ftp\" was ignored"}) {
        EXPECT_TRUE(logged.contains(QString::fromUtf8(expected))) << expected;
    }
    EXPECT_TRUE(m_addresses.isEmpty());
}

TEST_F(LinkAnnotationTest, OddRectanglesArePlacedFromWhatTheFileGives) {
    // A 612 x 792 view shows the page at scale 1, so frames can be read off directly in page
    // points.
    QVPDFRenderScrollView view(1, QRect(0, 0, 612, 792), nullptr, m_clock);
    attach(view);
    QList<QRectF> pdfRects;
    QList<QRectF> frames;
    for (QVPDFAnnotation* annotation : manager().getPDFAnnotationForPage(1)) {
        if (annotation->urlString() == QLatin1String("goToPage://pageNumber2")) {
            pdfRects.append(annotation->pdfRect());
            frames.append(annotation->viewForAnnotation()->frame());
        }
    }
    // At scale 1 a page point (x, y) shows at (x, 792 - y).
    const QList<QRectF> expectedPdf = {QRectF(100, 50, -100, -50), QRectF(300, 50, 40, 40), QRectF(440, 90, -40, -40)};
    const QList<QRectF> expectedFrames = {QRectF(0, 742, 100, 50), QRectF(300, 702, 40, 40), QRectF(400, 702, 40, 40)};
    ASSERT_EQ(pdfRects, expectedPdf);
    ASSERT_EQ(frames.size(), 3);
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        EXPECT_NEAR(frames[index].x(), expectedFrames[index].x(), 0.01);
        EXPECT_NEAR(frames[index].y(), expectedFrames[index].y(), 0.01);
        EXPECT_NEAR(frames[index].width(), expectedFrames[index].width(), 0.01);
        EXPECT_NEAR(frames[index].height(), expectedFrames[index].height(), 0.01);
    }
}

// The link areas of the turned pages, worked out by hand: a page of 612 x 792 points turned by 90 degrees shows a
// page point (x, y) at (y, x); turned by 270 at (792 - y, 612 - x); turned by 180 at (612 - x, y).
struct RotatedLink {
    // The page that holds the link.
    int page;
    QRectF shownArea;  // in page points of the turned page, top-left origin
    QSizeF shownPage;
    // The page the link jumps to.
    int jump;
};

const RotatedLink kRotatedLinks[] = {
    {3, QRectF(500, 100, 100, 150), QSizeF(792, 612), 5},
    {4, QRectF(592, 412, 100, 100), QSizeF(792, 612), 1},
    {5, QRectF(462, 50, 100, 50), QSizeF(612, 792), 2},
};

// The page fitted and centred in `bounds`, as every drawer of the kit shows it.
QRectF expectedFrame(const RotatedLink& link, const QSizeF& bounds) {
    // Example: page 3 shown as 792 x 612 in 396 x 306 gives scale 0.5 and origin (0, 0), so its
    // area lands at (250, 50, 50, 75).
    const double scale = std::min(bounds.width() / link.shownPage.width(), bounds.height() / link.shownPage.height());
    const QPointF origin((bounds.width() - link.shownPage.width() * scale) / 2,
                         (bounds.height() - link.shownPage.height() * scale) / 2);
    return {origin.x() + link.shownArea.x() * scale, origin.y() + link.shownArea.y() * scale,
            link.shownArea.width() * scale, link.shownArea.height() * scale};
}

void expectNear(const QRectF& actual, const QRectF& expected) {
    // A tolerance of 0.05 points allows for rounding in the frame arithmetic.
    EXPECT_NEAR(actual.x(), expected.x(), 0.05) << "frame " << actual.x() << ',' << actual.y();
    EXPECT_NEAR(actual.y(), expected.y(), 0.05);
    EXPECT_NEAR(actual.width(), expected.width(), 0.05);
    EXPECT_NEAR(actual.height(), expected.height(), 0.05);
}

TEST_F(LinkAnnotationTest, ATapOnATurnedPageJumpsToTheLinksPage) {
    for (const RotatedLink& link : kRotatedLinks) {
        SCOPED_TRACE(link.page);
        // The slot takes the same orientation as the shown page, so the page fills it at scale
        // 0.5.
        const QSize size = link.shownPage.width() > link.shownPage.height() ? QSize(396, 306) : QSize(306, 396);
        QVPDFRenderScrollView view(link.page, QRect(QPoint(0, 0), size), nullptr, m_clock);
        view.show();
        commit(view);
        const QList<QVPDFAnnotation*> annotations = manager().getPDFAnnotationForPage(link.page);
        QVPDFAnnotation* jump = annotationFor(link.page, QStringLiteral("goToPage://pageNumber%1").arg(link.jump));
        ASSERT_NE(jump, nullptr);
        const QRectF frame = jump->viewForAnnotation()->frame();
        expectNear(frame, expectedFrame(link, QSizeF(size)));

        // The bitmap shows the link's blue area right under the view.
        const QImage shown = view.viewport()->grab().toImage();
        // The colour sampled under the frame's centre must be strongly blue, with red below 100
        // and blue above 180.
        const QColor under = shown.pixelColor(view.mapFromScene(frame.center()));
        EXPECT_LT(under.red(), 100);
        EXPECT_GT(under.blue(), 180);

        m_jumps.clear();
        tapScene(view, jump->viewForAnnotation()->sceneBoundingRect());
        EXPECT_EQ(m_jumps, QList<int>{link.jump});
        EXPECT_FALSE(ui::testkit::grabPng(&view, QStringLiteral("annotations-turned-page%1").arg(link.page)).isEmpty());
    }
}

TEST_F(LinkAnnotationTest, ViewsFollowZoomAndRotation) {
    const RotatedLink& link = kRotatedLinks[0];
    QVPDFRenderScrollView view(link.page, QRect(0, 0, 396, 306), nullptr, m_clock);
    view.show();
    attach(view);
    QVPDFAnnotation* jump = annotationFor(link.page, QStringLiteral("goToPage://pageNumber5"));
    ASSERT_NE(jump, nullptr);
    QVPDFAnnotationView* annotationView = jump->viewForAnnotation();
    const QRect atZoomOne = view.mapFromScene(annotationView->sceneBoundingRect()).boundingRect();

    // Zooming scales the view's transform: the area grows with the page and a tap on it still jumps.
    view.setZoomScale(2.0);
    view.centerOn(annotationView->sceneBoundingRect().center());
    const QRect atZoomTwo = view.mapFromScene(annotationView->sceneBoundingRect()).boundingRect();
    // Sizes are allowed 2 pixels of difference, because the bounding rectangles are made of whole
    // pixels.
    EXPECT_NEAR(atZoomTwo.width(), atZoomOne.width() * 2, 2);
    EXPECT_NEAR(atZoomTwo.height(), atZoomOne.height() * 2, 2);
    m_jumps.clear();
    tapScene(view, annotationView->sceneBoundingRect());
    EXPECT_EQ(m_jumps, QList<int>{5});

    // The device turns: the slot takes the other shape and the areas are placed for it.
    view.willRotateToInterfaceOrientation(1, 0.3);
    view.resizePage(QSize(306, 396));
    view.willAnimateRotationToInterfaceOrientation(1, 0.3);
    view.didRotateFromInterfaceOrientation(3);
    // In the 306 x 396 slot the scale becomes min(306 / 792, 396 / 612) = 0.386, and the page is
    // centred vertically.
    expectNear(annotationView->frame(), expectedFrame(link, QSizeF(306, 396)));
    m_jumps.clear();
    tapScene(view, annotationView->sceneBoundingRect());
    EXPECT_EQ(m_jumps, QList<int>{5});
}

TEST_F(LinkAnnotationTest, APageIsReadOnceUntilTheDocumentCloses) {
    QVPDFRenderScrollView view(3, QRect(0, 0, 396, 306), nullptr, m_clock);
    // Adding the annotations twice before they are attached still gives each link only one
    // annotation.
    view.addAnnotations();
    view.addAnnotations();
    attach(view);
    EXPECT_EQ(manager().getPDFAnnotationForPage(3).size(), 2);

    // Moving to another page takes the old page's views off at once.
    QVPDFAnnotationView* old = manager().getPDFAnnotationForPage(3).first()->viewForAnnotation();
    ASSERT_NE(old->scene(), nullptr);
    // Changing page takes the old page's views out of the scene at once, without waiting for any
    // reading.
    view.changePageNumber(4);
    EXPECT_EQ(old->scene(), nullptr);
    view.changePageNumber(3);
    attach(view);
    EXPECT_EQ(manager().getPDFAnnotationForPage(3).size(), 2);
    // Coming back to the page reattaches the same view objects; none are read anew.
    EXPECT_EQ(old->scene(), view.scene());

    // A page's annotations can be forgotten; the page stays read and is not read again.
    manager().removeAnnotationForPage(3);
    EXPECT_TRUE(manager().getPDFAnnotationForPage(3).isEmpty());
    EXPECT_TRUE(manager().isPageParsed(3));
    view.changePageNumber(4);
    view.changePageNumber(3);
    attach(view);
    EXPECT_TRUE(manager().getPDFAnnotationForPage(3).isEmpty());

    // A page without "Annots" is parsed and has nothing.
    view.changePageNumber(2);
    attach(view);
    EXPECT_TRUE(manager().getPDFAnnotationForPage(2).isEmpty());

    // Reading that is still under way when the document closes leaves nothing behind.
    view.changePageNumber(1);
    // The reading starts, and the document closes before it finishes. Afterwards no page counts as
    // parsed and the annotations are gone.
    view.addAnnotations();
    QVPDFDocument::getInstance().closeDocument();
    testsupport::drainMainQueue();
    EXPECT_FALSE(manager().isPageParsed(1));
    EXPECT_FALSE(manager().isPageParsed(3));
    EXPECT_TRUE(manager().getPDFAnnotationForPage(3).isEmpty());

    // Opened again, the page is read afresh.
    open(pdffixtures::kLinks);
    view.changePageNumber(3);
    attach(view);
    EXPECT_EQ(manager().getPDFAnnotationForPage(3).size(), 2);
}

TEST_F(LinkAnnotationTest, APageWithManyLinksGetsEveryOneInTheFilesOrder) {
    // Read in parts at once; the links come together again in the order the page lists them.
    QVPDFDocument::getInstance().closeDocument();
    open(pdffixtures::kLinks500);
    QVPDFRenderScrollView view(1, QRect(0, 0, 306, 396), nullptr, m_clock);
    attach(view);
    QPDF qpdf;
    qpdf.processFile(QFile::encodeName(pdfkittest::fixturePath(pdffixtures::kLinks500)).constData());
    // A separate qpdf reading of the same file serves as the reference for order and rectangles.
    const std::vector<QVPDFLinkRecord> links = QVPDFLinkReader::readPage(qpdf, 1);
    const QList<QVPDFAnnotation*> annotations = manager().getPDFAnnotationForPage(1);
    ASSERT_EQ(annotations.size(), 500);
    ASSERT_EQ(links.size(), 500U);
    for (qsizetype index = 0; index < annotations.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(annotations[index]->urlString(), links[static_cast<std::size_t>(index)].actionString);
        EXPECT_EQ(annotations[index]->pdfRect(), links[static_cast<std::size_t>(index)].pdfRect);
        EXPECT_EQ(annotations[index]->viewForAnnotation()->parentItem(), view.annotationLayer());
    }
    // Opened again, the page is read afresh by the same parts.
    QVPDFDocument::getInstance().closeDocument();
    open(pdffixtures::kLinks500);
    QVPDFRenderScrollView again(1, QRect(0, 0, 306, 396), nullptr, m_clock);
    attach(again);
    EXPECT_EQ(manager().getPDFAnnotationForPage(1).size(), 500);
}

TEST_F(LinkAnnotationTest, SmallerAreasLieAboveLargerOnes) {
    QVPDFRenderScrollView view(1, QRect(0, 0, 306, 396), nullptr, m_clock);
    attach(view);
    QList<QVPDFAnnotation*> annotations = manager().getPDFAnnotationForPage(1);
    // The annotations are sorted by z value, lowest first, so that each pair can be checked in
    // stacking order.
    std::sort(annotations.begin(), annotations.end(), [](QVPDFAnnotation* a, QVPDFAnnotation* b) {
        return a->viewForAnnotation()->zValue() < b->viewForAnnotation()->zValue();
    });
    for (int index = 1; index < annotations.size(); ++index) {
        const QRectF below = annotations[index - 1]->viewForAnnotation()->frame();
        const QRectF above = annotations[index]->viewForAnnotation()->frame();
        // A view higher in the stack must not be larger in area; 1e-9 lets equal areas pass
        // despite floating-point rounding.
        EXPECT_GE(below.width() * below.height(), above.width() * above.height() - 1e-9);
    }
    // The areas lie above the bitmap, the tiles and the highlights.
    EXPECT_GT(view.annotationLayer()->zValue(), view.searchLayer()->zValue());
}

TEST_F(LinkAnnotationTest, DisabledAnnotationsLetTapsThrough) {
    QVPDFRenderScrollView view(3, QRect(0, 0, 396, 306), nullptr, m_clock);
    attach(view);
    QVPDFAnnotation* jump = annotationFor(3, QStringLiteral("goToPage://pageNumber5"));
    ASSERT_NE(jump, nullptr);
    // While annotations are disabled the same tap gives no jump. Turning them on again makes the
    // same view answer.
    manager().setAnnotationsEnabled(false);
    tapScene(view, jump->viewForAnnotation()->sceneBoundingRect());
    EXPECT_TRUE(m_jumps.isEmpty());
    manager().setAnnotationsEnabled(true);
    tapScene(view, jump->viewForAnnotation()->sceneBoundingRect());
    EXPECT_EQ(m_jumps, QList<int>{5});
}

TEST_F(LinkAnnotationTest, TheMarkImageShowsWhileThePageIsOnScreen) {
    QVPDFRenderScrollView view(3, QRect(0, 0, 396, 306), nullptr, m_clock);
    // Found but not yet attached: appearing places nothing and shows no mark.
    manager().setShowMarkImage(true);
    bool found = false;
    // parseRenderView only finds the links, without attaching them, so the annotation has no
    // render view yet.
    manager().parseRenderView(&view, [&found] { found = true; });
    ASSERT_TRUE(testsupport::spinUntil([&found] { return found; }));
    QVPDFAnnotation* jump = annotationFor(3, QStringLiteral("goToPage://pageNumber5"));
    ASSERT_NE(jump, nullptr);
    EXPECT_EQ(jump->renderView(), nullptr);
    manager().annotationsDidAppearForPage(3, true);
    EXPECT_EQ(jump->markImageView(), nullptr);

    view.show();
    commit(view);
    // Once the page has been committed and attached, the same appearance call creates the mark
    // image.
    manager().annotationsDidAppearForPage(3, true);
    QGraphicsPixmapItem* mark = jump->markImageView();
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(mark->isVisible());
    EXPECT_FALSE(mark->pixmap().isNull());
    EXPECT_NEAR(mark->opacity(), 0.6, 1e-6);
    EXPECT_EQ(mark->parentItem(), jump->viewForAnnotation());
    // The mark is a child of the annotation's view, at its origin, drawn at 0.6 opacity.
    EXPECT_EQ(mark->pos(), QPointF(0, 0));
    EXPECT_FALSE(ui::testkit::grabPng(&view, QStringLiteral("annotations-marked-rotated-page")).isEmpty());

    manager().annotationsDidDisappearForPage(3, true);
    EXPECT_FALSE(mark->isVisible());
    // The manager is shared, so the mark setting is turned off again for later tests.
    manager().setShowMarkImage(false);
}

// A finder that only counts, to see which finder of the map runs.
int g_countingFinderRuns = 0;

class CountingFinder : public QVPDFAnnotationFinder {
public:
    // Counts each run and adds no annotations.
    void parse(QVPDFRenderScrollView*) override { ++g_countingFinderRuns; }
};

TEST_F(LinkAnnotationTest, OnlyTheFirstFinderThatExistsReadsAPage) {
    QVPDFAnnotationKinds::registerFinder<CountingFinder>(QStringLiteral("CountingFinder"));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("AnnotationMap.plist"));
    // The first row names a finder that is not registered and is passed over. The second names
    // CountingFinder. The third names the kit's link finder.
    const QVariantList map = {
        entry(QStringLiteral("x"), QStringLiteral("QVPDFLinkAnnotation"), QStringLiteral("NoSuchFinder")),
        entry(QStringLiteral("goToPage://"), QStringLiteral("QVPDFLinkAnnotation"), QStringLiteral("CountingFinder")),
        entry(QStringLiteral(":"), QStringLiteral("QVPDFExtLinkAnnotation"),
              QStringLiteral("QVPDFLinkAnnotationFinder")),
    };
    ASSERT_TRUE(propertylist::writeFile(path, map));
    QVPDFAnnotationURLMapper::setMapPath(path);
    g_countingFinderRuns = 0;
    QVPDFRenderScrollView view(3, QRect(0, 0, 396, 306), nullptr, m_clock);
    attach(view);
    // A second attach of a page that is already parsed does not run the finder again, so the count
    // stays at 1.
    attach(view);
    EXPECT_EQ(g_countingFinderRuns, 1);
    // Only the counting finder read page 3, so none of its links became annotations.
    EXPECT_TRUE(manager().getPDFAnnotationForPage(3).isEmpty());
}

}  // namespace

// The kit's slideshow and video kinds on their own: how a slideshow address is read, which image views exist while
// the strip pages, tap actions, the video flags, the play button's geometry, and pausing around page changes.
#include "QVPDFKit/QVPDFAnnotationManager.h"
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFLinkAnnotation.h"
#include "QVPDFKit/QVPDFSlideAnnotation.h"
#include "QVPDFKit/QVPDFVideoAnnotation.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/testkit/TestKit.h"

#include <QGraphicsScene>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// A slideshow annotation built over a 300 x 200 area from `address`, as the link finder builds it.
std::unique_ptr<QVPDFSlideAnnotation> slideshowFor(const QString& address) {
    // The frame is set before the views are created, so the strip's pages are 300 wide from the
    // start; every offset used below is a multiple of that width.
    auto annotation = std::make_unique<QVPDFSlideAnnotation>();
    annotation->setUrlString(address);
    annotation->viewForAnnotation()->setFrame(QRectF(0, 0, 300, 200));
    annotation->createViewForAnnotation();
    return annotation;
}

// Gathers each image view's tag in the order imageViewsArray returns them, so the paging tests can
// compare the set of live views against the expected window of entries.
QList<int> tagsOf(const QVPDFSlideshow& slideshow) {
    QList<int> tags;
    for (const QVPDFSlideshowImageView* view : slideshow.imageViewsArray()) {
        tags.append(view->tag());
    }
    return tags;
}

// Local addresses: nothing is fetched, the views fail at once.
QString images(int count, const QString& separator = QStringLiteral(";")) {
    QStringList entries{QStringLiteral("nohost://pics/dir/i0.png")};
    for (int index = 1; index < count; ++index) {
        entries.append(QStringLiteral("i%1.png").arg(index));
    }
    return QStringLiteral("img://") + entries.join(separator);
}

TEST(SlideshowAddressTest, EntriesAreReadAsWritten) {
    // Each case gives an address, the entries expected in the data source, the zIndex expected (-1
    // when the address carries none) and whether the strip runs reversed.
    struct Case {
        const char* address;
        QStringList entries;
        int zIndex;
        bool reversed;
    };
    // The directory of the first full address, which each bare name after it inherits.
    const QString dir = QStringLiteral("http://h.test/a/b/");
    const Case cases[] = {
        {"img://http://h.test/a/b/a.jpg;b.jpg;c.jpg", {dir + "a.jpg", dir + "b.jpg", dir + "c.jpg"}, -1, false},
        {"img://http://h.test/a/b/a.jpg%3Bb.jpg%3Bc.jpg", {dir + "a.jpg", dir + "b.jpg", dir + "c.jpg"}, -1, false},
        // Both separators: split at ";" only.
        {"img://http://h.test/a/b/a.jpg;b.jpg%3Bc.jpg", {dir + "a.jpg", dir + "b.jpg%3Bc.jpg"}, -1, false},
        {"img://http://h.test/a/b/a.jpg;b.jpg;", {dir + "a.jpg", dir + "b.jpg"}, -1, false},
        {"img://http://h.test/a/b/a.jpg;b.jpg?zIndex=7", {dir + "a.jpg", dir + "b.jpg?zIndex=7"}, 7, false},
        {"img://http://h.test/a/b/a.jpg;b.jpg?tapAction=http://x.test/y",
         {dir + "a.jpg", dir + "b.jpg?tapAction=http://x.test/y"},
         -1,
         false},
        // A bare name before any full address has no directory and is left out.
        {"img://lost.jpg;http://h.test/a/b/a.jpg", {dir + "a.jpg"}, -1, false},
        {"revimg://http://h.test/a/b/a.jpg;b.jpg", {dir + "a.jpg", dir + "b.jpg"}, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        std::unique_ptr<QVPDFSlideAnnotation> annotation = slideshowFor(QString::fromLatin1(c.address));
        EXPECT_EQ(annotation->dataSource(), c.entries);
        EXPECT_EQ(annotation->zIndex(), c.zIndex);
        EXPECT_EQ(annotation->slideshow()->reverse(), c.reversed);
        // The count must equal the entries, so a trailing ";" adds no empty entry: the fourth case
        // yields two entries, not three.
        EXPECT_EQ(annotation->getDataSourceCount(), c.entries.size());
    }
}

TEST(SlideshowAddressTest, AReversedStripStartsAtItsRightEndWithTheFirstEntry) {
    // The scheme swap keeps the three entries but reverses the data source: i0 ends up last, at
    // page 2, whose offset is 2 * 300 = 600.
    std::unique_ptr<QVPDFSlideAnnotation> annotation = slideshowFor(images(3).replace("img://", "revimg://"));
    QVPDFSlideshow& strip = *annotation->slideshow();
    EXPECT_EQ(strip.dataSource().last(), QStringLiteral("nohost://pics/dir/i0.png"));
    EXPECT_EQ(strip.currentPage(), 2);
    EXPECT_EQ(strip.contentOffset(), 600);
    // A turn keeps it there.
    annotation->didRotateFromInterfaceOrientation(0, nullptr);
    EXPECT_EQ(strip.contentOffset(), 600);
}

TEST(SlideshowPagingTest, AtMostFourImageViewsExistAroundTheImageInView) {
    // Five entries on 300-wide pages give a 1500 x 200 content size; at page 0 only the views
    // tagged 0, 1 and 2 exist.
    std::unique_ptr<QVPDFSlideAnnotation> annotation = slideshowFor(images(5));
    QVPDFSlideshow& strip = *annotation->slideshow();
    EXPECT_EQ(strip.contentSize(), QSizeF(1500, 200));
    EXPECT_EQ(tagsOf(strip), QList<int>({0, 1, 2}));
    EXPECT_TRUE(strip.isUserInteractionEnabled());

    // Swipe by swipe to the end and back.
    const QList<QList<int>> right = {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}, {2, 3, 4}};
    for (int page = 1; page <= 4; ++page) {
        strip.scrollTo(300.0 * page);
        EXPECT_EQ(strip.currentPage(), page);
        EXPECT_EQ(tagsOf(strip), right[page - 1]) << page;
    }
    // Back from page 3 to 0 the same windows return in reverse, with pages 1 and 0 both giving
    // {0,1,2}.
    const QList<QList<int>> left = {{2, 3, 4}, {1, 2, 3}, {0, 1, 2}, {0, 1, 2}};
    for (int page = 3; page >= 0; --page) {
        strip.scrollTo(300.0 * page);
        EXPECT_EQ(tagsOf(strip), left[3 - page]) << page;
    }

    // A direct jump from page 0 to the last entry leaves four views alive, {1,2,3,4}; this is the
    // test's upper bound. Each view sits at x = 300 * tag.
    strip.scrollToIndex(4);
    EXPECT_EQ(tagsOf(strip), QList<int>({1, 2, 3, 4}));
    for (const QVPDFSlideshowImageView* view : strip.imageViewsArray()) {
        EXPECT_EQ(view->frame(), QRectF(300.0 * view->tag(), 0, 300, 200));
    }
}

TEST(SlideshowPagingTest, OneImageIgnoresTouchesAndTheStripFollowsItsArea) {
    // A single entry switches off touches on the strip and on the annotation's view alike.
    std::unique_ptr<QVPDFSlideAnnotation> annotation = slideshowFor(QStringLiteral("img://nohost://pics/dir/one.png"));
    EXPECT_FALSE(annotation->slideshow()->isUserInteractionEnabled());
    EXPECT_FALSE(annotation->viewForAnnotation()->isUserInteractionEnabled());

    std::unique_ptr<QVPDFSlideAnnotation> two = slideshowFor(images(2));
    // The frame changes after creation; the strip takes the new 400 x 100 size and its content
    // grows to 2 * 400 wide.
    two->viewForAnnotation()->setFrame(QRectF(10, 10, 400, 100));
    EXPECT_EQ(two->slideshow()->size(), QSizeF(400, 100));
    EXPECT_EQ(two->slideshow()->contentSize(), QSizeF(800, 100));
}

TEST(SlideshowPagingTest, ATapOnAnImageWithATapActionHandsItsAddressToTheViewer) {
    QStringList posted;
    // The observer object lives on the stack and records the object string of each external-link
    // notification into posted.
    QObject observer;
    core::NotificationCenter::defaultCenter().addObserver(
        &observer, QString::fromLatin1(QVPDFExtLinkAnnotation::kExternLinkEvent),
        [&posted](const core::Notification& notification) { posted.append(notification.object.toString()); });
    std::unique_ptr<QVPDFSlideAnnotation> annotation = slideshowFor(
        QStringLiteral("img://nohost://pics/dir/a.png?tapAction=https://shop.test/p/1;b.png?tapAction=javascript:x"));
    const QList<QVPDFSlideshowImageView*> views = annotation->slideshow()->imageViewsArray();
    ASSERT_EQ(views.size(), 2);
    // tapURL holds the value after "tapAction=", without the key or the image part.
    EXPECT_EQ(views[0]->tapURL(), QStringLiteral("https://shop.test/p/1"));
    views[0]->touchedImage();
    // Only addresses a browser may open leave the page.
    views[1]->touchedImage();
    EXPECT_EQ(posted, QStringList({QStringLiteral("https://shop.test/p/1")}));
}

TEST(VideoAnnotationTest, FlagsComeFromTheAddressCaseSensitively) {
    // Each case gives an address and the autoplay, loop and video-service results expected for it.
    struct Case {
        const char* address;
        bool autoplay;
        bool loop;
        bool service;
    };
    const Case cases[] = {
        {"video://h.test/v.avi?autoplay=true", true, false, false},
        {"video://h.test/v.avi?autoplay=1&loop=1", true, true, false},
        {"video://h.test/v.avi?autoplay=0&Loop=1", false, false, false},
        {"video://h.test/v.avi?loop=true", false, true, false},
        {"video://h.test/YouTube?v=abc", false, false, true},
        // The service is known by its host, or by the path its videos are answered under; the letters of its name
        // elsewhere in an address make no link to it.
        {"https://www.youtube.com/watch?v=abc&autoplay=1", true, false, true},
        {"http://youtube.com/embed/abc", false, false, true},
        {"https://m.YouTube.com/v/abc", false, false, true},
        {"https://youtu.be/abc?loop=1", false, true, true},
        {"http://127.0.0.1:8080/base/youtube?v=abc", false, false, true},
        {"video://cms.example.com/media/your-story.mp4", false, false, false},
        {"video://youtube.com.example.net/media/clip.mp4", false, false, false},
        {"https://example.com/youtube/watch?v=abc", false, false, false},
        {"https://example.com/notyoutube.com/clip.mp4", false, false, false},
        {"https://example.com/youtube", false, false, false},
        {"mailto:you@youtube.com", false, false, false},
        {"", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const QString address = QString::fromLatin1(c.address);
        EXPECT_EQ(QVPDFVideoAnnotation::autoplayFlag(address), c.autoplay);
        EXPECT_EQ(QVPDFVideoAnnotation::loopFlag(address), c.loop);
        EXPECT_EQ(QVPDFVideoAnnotation::isVideoServiceLink(address), c.service);
    }
}

// Counts its taps instead of playing.
class CountingVideo : public QVPDFVideoAnnotation {
public:
    void btnTouched() override { ++taps; }
    int taps = 0;
};

class CountingAutoVideo : public QVPDFAutoVideoAnnotation {
public:
    void btnTouched() override { ++taps; }
    int taps = 0;
};

// With autoplay=1 the plain kind presses once and with autoplay=0 it does not press at all. The
// auto kind presses twice on the same address, one more time than the plain kind.
TEST(VideoAnnotationTest, AutoplayTapsWhenThePageComesIntoView) {
    CountingVideo plain;
    plain.setUrlString(QStringLiteral("video://h.test/v.avi?autoplay=1"));
    plain.createViewForAnnotation();
    plain.annotationDidAppear(false);
    EXPECT_EQ(plain.taps, 1);

    CountingVideo still;
    still.setUrlString(QStringLiteral("video://h.test/v.avi?autoplay=0"));
    still.createViewForAnnotation();
    still.annotationDidAppear(false);
    EXPECT_EQ(still.taps, 0);

    CountingAutoVideo automatic;
    automatic.setUrlString(QStringLiteral("video://h.test/v.avi?autoplay=1"));
    automatic.createViewForAnnotation();
    automatic.annotationDidAppear(false);
    EXPECT_EQ(automatic.taps, 2);
}

// The video kinds hand their loader to the manager from their own object file (so the kit inspector can leave the
// media player out); wherever that file is linked, the manager's kind loading still makes every kit kind nameable.
TEST(VideoAnnotationTest, TheManagersKindLoadingRegistersEveryKitKindWithTheVideos) {
    // The video kinds' object file must be linked before loading kinds, or the two video names
    // could not be created.
    ASSERT_TRUE(QVPDFVideoAnnotation::kindsLinked());
    QVPDFAnnotationManager::_loadClassForFramework();
    struct Kind {
        const char* name;
        bool isVideo;
        bool autoplays;
    };
    const Kind kinds[] = {
        {"QVPDFAnnotation", false, false},        {"QVPDFLinkAnnotation", false, false},
        {"QVPDFExtLinkAnnotation", false, false}, {"QVPDFSlideAnnotation", false, false},
        {"QVPDFVideoAnnotation", true, false},    {"QVPDFAutoVideoAnnotation", true, true},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        std::unique_ptr<QVPDFAnnotation> made = QVPDFAnnotationKinds::createAnnotation(QString::fromLatin1(kind.name));
        ASSERT_NE(made, nullptr);
        // The auto kind is also a video kind, so its row expects true from both casts.
        EXPECT_EQ(dynamic_cast<QVPDFVideoAnnotation*>(made.get()) != nullptr, kind.isVideo);
        EXPECT_EQ(dynamic_cast<QVPDFAutoVideoAnnotation*>(made.get()) != nullptr, kind.autoplays);
    }
    // Both finder names must be registered by the same loading call.
    for (const char* finder : {"QVPDFAnnotationFinder", "QVPDFLinkAnnotationFinder"}) {
        EXPECT_NE(QVPDFAnnotationKinds::createFinder(QString::fromLatin1(finder)), nullptr) << finder;
    }
}

TEST(VideoAnnotationTest, ThePlayButtonsCirclePoints) {
    // The returned point lies one radius left of and one radius below the circle point; adding
    // (10, -10) restores it. At angle 0 the circle point (60, 40) comes back as (50, 50). Angles
    // are in degrees, and sin grows downward, so 90 lies below the centre.
    const QPointF centre(50, 40);
    for (double angle : {0.0, 90.0, 130.0, 230.0, -20.0, 160.0}) {
        const QPointF point = QVPDFPlayButton::getIntersectionWithCircle(angle, 10, centre) + QPointF(10, -10);
        const double radians = angle * M_PI / 180;
        EXPECT_NEAR(point.x(), centre.x() + 10 * std::cos(radians), 1e-9) << angle;
        EXPECT_NEAR(point.y(), centre.y() + 10 * std::sin(radians), 1e-9) << angle;
    }
}

}  // namespace

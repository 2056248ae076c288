// The shelves' cover cache on its own: the byte budget with least-recent-use eviction, the pins of covers on screen
// that eviction must leave alone, and the reads on worker threads with their three outcomes.
#include "app/shell/library/CoverImageCache.h"
#include "tests/support/TestSupport.h"

#include <QImage>
#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

QPixmap pixmapOfBytes(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(20, 120, 200));
    return QPixmap::fromImage(image);
}

// A cover file of one colour in `dir`; its path, or nothing when it could not be written.
QString writeCover(const QTemporaryDir& dir, const QString& name, QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = dir.filePath(name);
    return image.save(path, "PNG") ? path : QString();
}

TEST(CoverImageCacheTest, KeepsWithinItsBudgetDroppingTheLeastRecentlyUsedFirst) {
    const QPixmap cover = pixmapOfBytes(10);
    const qint64 each = CoverImageCache::costOf(cover);
    ASSERT_EQ(each, 10 * 10 * 4);
    CoverImageCache cache(each * 3);
    cache.insert(QStringLiteral("a"), cover);
    cache.insert(QStringLiteral("b"), cover);
    cache.insert(QStringLiteral("c"), cover);
    // "a" was used last, so "b" is the oldest when "d" needs room.
    EXPECT_FALSE(cache.image(QStringLiteral("a")).isNull());
    cache.insert(QStringLiteral("d"), cover);
    EXPECT_EQ(cache.count(), 3);
    EXPECT_LE(cache.totalCost(), cache.budget());
    EXPECT_TRUE(cache.contains(QStringLiteral("a")));
    EXPECT_FALSE(cache.contains(QStringLiteral("b")));
    EXPECT_TRUE(cache.contains(QStringLiteral("c")));
    EXPECT_TRUE(cache.contains(QStringLiteral("d")));

    // A smaller budget takes effect at once.
    cache.setBudget(each);
    EXPECT_EQ(cache.count(), 1);
    EXPECT_TRUE(cache.contains(QStringLiteral("d")));
}

TEST(CoverImageCacheTest, NeverEvictsWhatIsPinnedEvenOverBudget) {
    const QPixmap cover = pixmapOfBytes(10);
    const qint64 each = CoverImageCache::costOf(cover);
    CoverImageCache cache(each * 2);
    for (const char* key : {"a", "b", "c"}) {
        cache.pin(QString::fromLatin1(key));
        cache.insert(QString::fromLatin1(key), cover);
    }
    // Everything is on screen: the cache goes over its budget rather than drop a shown cover.
    EXPECT_EQ(cache.count(), 3);
    EXPECT_GT(cache.totalCost(), cache.budget());

    // An unpinned newcomer is the one that goes.
    cache.insert(QStringLiteral("d"), cover);
    EXPECT_FALSE(cache.contains(QStringLiteral("d")));

    // Pins count: "a" shown twice stays while one view still shows it.
    cache.pin(QStringLiteral("a"));
    cache.unpin(QStringLiteral("a"));
    EXPECT_TRUE(cache.contains(QStringLiteral("a")));
    cache.unpin(QStringLiteral("a"));
    cache.unpin(QStringLiteral("b"));
    EXPECT_EQ(cache.count(), 2);
    EXPECT_TRUE(cache.contains(QStringLiteral("c")));
    EXPECT_LE(cache.totalCost(), cache.budget());
}

TEST(CoverImageCacheTest, LoadsOnWorkersWithTheOutcomeOfEachFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString good = writeCover(dir, QStringLiteral("good.png"), QSize(30, 40), QColor(200, 40, 40));
    ASSERT_FALSE(good.isEmpty());
    const QString garbage = dir.filePath(QStringLiteral("garbage.png"));
    ASSERT_TRUE(testsupport::writeFile(garbage, "<html>not a picture</html>"));

    struct Case {
        const char* name;
        QString path;
        CoverImageCache::Style style;
        CoverImageCache::LoadResult expected;
        bool image;
    };
    const Case cases[] = {
        {"shelf style", good, CoverImageCache::Style::Shelf, CoverImageCache::LoadResult::Loaded, true},
        {"raw style", good, CoverImageCache::Style::Raw, CoverImageCache::LoadResult::Loaded, true},
        {"missing file", dir.filePath(QStringLiteral("none.png")), CoverImageCache::Style::Shelf,
         CoverImageCache::LoadResult::Missing, false},
        {"no path", QString(), CoverImageCache::Style::Shelf, CoverImageCache::LoadResult::Missing, false},
        {"not an image", garbage, CoverImageCache::Style::Shelf, CoverImageCache::LoadResult::Unreadable, false},
    };
    CoverImageCache cache;
    QObject receiver;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<CoverImageCache::LoadResult> result;
        QPixmap loaded;
        const QString key = QString::fromLatin1(c.name);
        cache.load(key, c.path, c.style, &receiver, [&](const QPixmap& pixmap, CoverImageCache::LoadResult outcome) {
            loaded = pixmap;
            result = outcome;
        });
        ASSERT_TRUE(testsupport::spinUntil([&] { return result.has_value(); }));
        EXPECT_EQ(*result, c.expected);
        EXPECT_EQ(!loaded.isNull(), c.image);
        EXPECT_EQ(cache.contains(key), c.image);
    }
    // The shadow frame keeps the cover's proportions.
    const QPixmap framed = cache.image(QStringLiteral("shelf style"));
    EXPECT_LT(framed.width(), framed.height());
    EXPECT_EQ(cache.pendingLoads(), 0);
}

TEST(CoverImageCacheTest, AnAbandonedLoadAnswersNobodyAndLoadsOfOneKeyShareOneRead) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = writeCover(dir, QStringLiteral("cover.png"), QSize(30, 40), QColor(40, 200, 40));
    ASSERT_FALSE(path.isEmpty());
    CoverImageCache cache;
    QObject first;
    QObject second;
    int firstCalls = 0;
    int secondCalls = 0;
    cache.load(QStringLiteral("k"), path, CoverImageCache::Style::Raw, &first,
               [&](const QPixmap&, CoverImageCache::LoadResult) { ++firstCalls; });
    cache.load(QStringLiteral("k"), path, CoverImageCache::Style::Raw, &second,
               [&](const QPixmap&, CoverImageCache::LoadResult) { ++secondCalls; });
    EXPECT_EQ(cache.pendingLoads(), 1);
    cache.cancelLoad(QStringLiteral("k"), &first);
    ASSERT_TRUE(testsupport::spinUntil([&] { return cache.pendingLoads() == 0; }));
    testsupport::drainMainQueue();
    EXPECT_EQ(firstCalls, 0);
    EXPECT_EQ(secondCalls, 1);

    // Given up, and wanted again after the worker skipped the file but before its answer arrived: the new waiter
    // still gets the cover, not an unreadable answer.
    std::optional<CoverImageCache::LoadResult> again;
    QPixmap againImage;
    cache.load(QStringLiteral("again"), path, CoverImageCache::Style::Raw, &first,
               [&](const QPixmap&, CoverImageCache::LoadResult) { ++firstCalls; });
    cache.cancelLoad(QStringLiteral("again"), &first);
    cache.waitForWorkers();
    cache.load(QStringLiteral("again"), path, CoverImageCache::Style::Raw, &second,
               [&](const QPixmap& loaded, CoverImageCache::LoadResult outcome) {
                   againImage = loaded;
                   again = outcome;
               });
    ASSERT_TRUE(testsupport::spinUntil([&] { return again.has_value(); }));
    EXPECT_EQ(*again, CoverImageCache::LoadResult::Loaded);
    EXPECT_FALSE(againImage.isNull());
    EXPECT_EQ(firstCalls, 0);

    // A receiver that is gone is not called.
    auto gone = std::make_unique<QObject>();
    int goneCalls = 0;
    cache.load(QStringLiteral("other"), path, CoverImageCache::Style::Raw, gone.get(),
               [&](const QPixmap&, CoverImageCache::LoadResult) { ++goneCalls; });
    gone.reset();
    ASSERT_TRUE(testsupport::spinUntil([&] { return cache.pendingLoads() == 0; }));
    EXPECT_EQ(goneCalls, 0);
}

// A scroll through thousands of documents gives up nearly every load it starts. Those given up are dropped at once,
// not kept until a worker comes to skip them: at most the loads the workers hold are still pending, none answers,
// and the loads that are still wanted, given newest first, answer as before.
TEST(CoverImageCacheTest, LoadsGivenUpAreDroppedAtOnceAndTheWantedOnesStillAnswer) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = writeCover(dir, QStringLiteral("cover.png"), QSize(300, 400), QColor(200, 40, 40));
    ASSERT_FALSE(path.isEmpty());
    CoverImageCache cache;
    constexpr int kLoads = 200;
    constexpr int kWorkers = 2;
    struct Case {
        const char* name;
        int kept;  // the newest loads that are still wanted
    };
    const Case cases[] = {{"all given up", 0}, {"the newest kept", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QObject receiver;
        int givenUpCalls = 0;
        int keptCalls = 0;
        for (int i = 0; i < kLoads; ++i) {
            const bool kept = i >= kLoads - c.kept;
            cache.load(QStringLiteral("%1/%2").arg(QString::fromLatin1(c.name)).arg(i), path,
                       CoverImageCache::Style::Shelf, &receiver,
                       [&, kept](const QPixmap& loaded, CoverImageCache::LoadResult result) {
                           ++(kept ? keptCalls : givenUpCalls);
                           EXPECT_FALSE(loaded.isNull());
                           EXPECT_EQ(result, CoverImageCache::LoadResult::Loaded);
                       });
        }
        for (int i = 0; i < kLoads - c.kept; ++i) {
            cache.cancelLoad(QStringLiteral("%1/%2").arg(QString::fromLatin1(c.name)).arg(i), &receiver);
        }
        // No event has run since: only what the workers took before the cancels can still be pending.
        EXPECT_LE(cache.pendingLoads(), c.kept + kWorkers);
        ASSERT_TRUE(testsupport::spinUntil([&] { return cache.pendingLoads() == 0; }));
        testsupport::drainMainQueue();
        EXPECT_EQ(givenUpCalls, 0);
        EXPECT_EQ(keptCalls, c.kept);
    }
}

// A load for a view of known size hands over the cover already scaled to fit it, so the view's paint has nothing to
// scale on the main thread: smaller and larger files alike, proportions kept, at the view's pixel ratio.
TEST(CoverImageCacheTest, ScalesOnTheWorkerToFitTheViewThatAsked) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        QSize file;
        QSize fit;
        qreal ratio;
        QSize expected;
    };
    const Case cases[] = {
        {{300, 400}, {150, 150}, 2.0, {112, 150}}, {{30, 40}, {150, 300}, 1.0, {150, 200}},
        {{400, 100}, {100, 100}, 1.0, {100, 25}},  {{120, 160}, {120, 160}, 1.0, {120, 160}},
        {{120, 160}, {}, 1.0, {120, 160}},
    };
    CoverImageCache cache;
    QObject receiver;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const QString path = dir.filePath(QStringLiteral("c%1.png").arg(n++));
        QImage image(c.file, QImage::Format_RGB32);
        image.fill(QColor(20, 40, 200));
        ASSERT_TRUE(image.save(path, "PNG"));
        QPixmap loaded;
        bool done = false;
        cache.load(
            path, path, CoverImageCache::Style::Raw, &receiver,
            [&](const QPixmap& pixmap, CoverImageCache::LoadResult) {
                loaded = pixmap;
                done = true;
            },
            c.fit, c.ratio);
        ASSERT_TRUE(testsupport::spinUntil([&] { return done; }));
        EXPECT_EQ(loaded.size(), c.expected);
        EXPECT_EQ(loaded.devicePixelRatio(), c.ratio);
    }
}

}  // namespace

// The list cells' thumbnail loader against the emulator's proxy: which addresses it fetches, its byte-bounded cache,
// refused answers, and results that never reach a receiver that is gone.
#include "app/video/YouTubeThumbnailLoader.h"
#include "emulator/server/VideoProxy.h"
#include "platform/net/HttpTypes.h"
#include "tests/app/backend/BackendTestWorld.h"
#include "tests/support/TestSupport.h"

#include <QSemaphore>

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

class YouTubeThumbnailLoaderTest : public backendtest::BackendTestWorld {
protected:
    QUrl thumbnail(int video, const char* size = "default.png") const {
        const std::string id = emulator::VideoProxy::videoId(emulator::VideoProxy::channelSeed("UCdemo"), video);
        return QUrl(QString::fromStdString(m_server->videoProxyUrl() + "/thumbs/" + id + "/" + size));
    }

    struct Outcome {
        QImage image;
        std::optional<Error> error;
    };
    Outcome load(YouTubeThumbnailLoader& loader, const QUrl& url) {
        std::optional<Outcome> outcome;
        QObject receiver;
        loader.load(
            url, &receiver,
            [&outcome](const QImage& image) {
                outcome = Outcome{image, std::nullopt};
            },
            [&outcome](const Error& error) {
                outcome = Outcome{QImage(), error};
            });
        EXPECT_TRUE(testsupport::spinUntil([&outcome] { return outcome.has_value(); }));
        return outcome.value_or(Outcome{});
    }
};

TEST_F(YouTubeThumbnailLoaderTest, OnlyHttpsAndInTestModeLoopbackAddressesAreFetched) {
    YouTubeThumbnailLoader loader;
    struct Case {
        const char* url;
        bool withoutLoopback;
        bool withLoopback;
    };
    const Case cases[] = {
        {"https://img.example/a.png", true, true},    {"http://img.example/a.png", false, false},
        {"http://127.0.0.1:9/a.png", false, true},    {"http://[::1]:9/a.png", false, true},
        {"file:///etc/passwd", false, false},         {"ftp://127.0.0.1/a.png", false, false},
        {"data:image/png;base64,AAAA", false, false}, {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        loader.setLoopbackAllowed(false);
        EXPECT_EQ(loader.isAllowedAddress(QUrl(QString::fromLatin1(c.url))), c.withoutLoopback);
        loader.setLoopbackAllowed(true);
        EXPECT_EQ(loader.isAllowedAddress(QUrl(QString::fromLatin1(c.url))), c.withLoopback);
    }
    // Refused before anything is sent.
    loader.setLoopbackAllowed(false);
    clearRequestLog();
    EXPECT_TRUE(load(loader, thumbnail(0)).error.has_value());
    EXPECT_EQ(loader.fetches(), 0);
    for (const nlohmann::json& entry : requestLog()) {
        EXPECT_EQ(entry["path"].get<std::string>().find("/thumbs/"), std::string::npos) << entry.dump();
    }
}

TEST_F(YouTubeThumbnailLoaderTest, WithoutAChoiceLoopbackFollowsTheContentServersAddress) {
    // The world's content server is the emulator on loopback over http, as in the demo: its thumbnails load.
    YouTubeThumbnailLoader loader;
    EXPECT_TRUE(loader.isAllowedAddress(thumbnail(0)));
    EXPECT_FALSE(loader.isAllowedAddress(QUrl(QStringLiteral("http://img.example/a.png"))));
    EXPECT_FALSE(loader.isAllowedAddress(QUrl(QStringLiteral("http://user:pw@127.0.0.1:9/a.png"))));
    EXPECT_EQ(load(loader, thumbnail(0)).image.size(), QSize(120, 90));
}

TEST_F(YouTubeThumbnailLoaderTest, AskingAgainWhileAFetchIsOnItsWaySendsNoSecondOne) {
    YouTubeThumbnailLoader loader;
    loader.setLoopbackAllowed(true);
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "a failed fetch" : "a fetched picture");
        const QUrl url = thumbnail(fails ? 31 : 30);
        if (fails) {
            addFault({{"path", url.path().toStdString()}, {"kind", "status"}, {"status", 404}});
        }
        // Answers arrive through the GUI thread's event loop, so all three asks below meet the first fetch on its way.
        const int before = loader.fetches();
        int images = 0;
        int failures = 0;
        bool goneCalled = false;
        QObject first;
        QObject second;
        auto gone = std::make_unique<QObject>();
        for (QObject* receiver : {&first, &second, gone.get()}) {
            const bool isGone = receiver == gone.get();
            loader.load(
                url, receiver, [&, isGone](const QImage&) { isGone ? goneCalled = true : ++images; },
                [&, isGone](const Error&) { isGone ? goneCalled = true : ++failures; });
        }
        gone.reset();
        EXPECT_EQ(loader.fetches(), before + 1);
        ASSERT_TRUE(testsupport::spinUntil([&] { return images + failures == 2; }));
        testsupport::drainMainQueue();
        EXPECT_EQ(fails ? failures : images, 2);
        EXPECT_FALSE(goneCalled);
        EXPECT_EQ(loader.fetches(), before + 1);
        control("DELETE", "/_control/faults");
    }
}

TEST_F(YouTubeThumbnailLoaderTest, AThumbnailIsFetchedOnceAndKeptWithinTheBudget) {
    const qint64 oneImage = 120 * 90 * 4;
    YouTubeThumbnailLoader loader(2 * oneImage);
    loader.setLoopbackAllowed(true);
    const Outcome first = load(loader, thumbnail(0));
    ASSERT_FALSE(first.error.has_value());
    EXPECT_EQ(first.image.size(), QSize(120, 90));
    EXPECT_EQ(load(loader, thumbnail(0)).image.size(), QSize(120, 90));
    EXPECT_EQ(loader.fetches(), 1);
    for (int video = 1; video < 4; ++video) {
        ASSERT_FALSE(load(loader, thumbnail(video)).error.has_value());
        EXPECT_LE(loader.totalCost(), 2 * oneImage);
    }
    EXPECT_EQ(loader.count(), 2);
    EXPECT_TRUE(loader.cached(thumbnail(0)).isNull());
    EXPECT_FALSE(loader.cached(thumbnail(3)).isNull());
    // A JPEG thumbnail decodes as well.
    EXPECT_EQ(load(loader, thumbnail(1, "high.jpg")).image.size(), QSize(480, 360));
}

TEST_F(YouTubeThumbnailLoaderTest, KeptPicturesAreNoneOfTheAllocatorsMemory) {
    // Once the process has freed a large block (every app has), the allocator serves blocks of a picture's size from
    // its arenas and keeps them there when they are freed. The cache's pictures stay out of them, so that what the
    // cache counts is what it holds and what it lets go of leaves the process.
    {
        void* volatile large = std::malloc(4 * 1024 * 1024);
        std::memset(large, 1, 4 * 1024 * 1024);
        std::free(large);
    }
    const auto heapInUse = [] {
        const struct mallinfo2 info = ::mallinfo2();
        return qint64(info.uordblks + info.hblkhd);
    };
    const qint64 onePicture = 480 * 360 * 4;
    YouTubeThumbnailLoader loader(8 * onePicture);
    loader.setLoopbackAllowed(true);
    // The first one loads the codec.
    ASSERT_EQ(load(loader, thumbnail(0, "high.jpg")).image.size(), QSize(480, 360));
    const qint64 before = heapInUse();
    for (int video = 1; video <= 6; ++video) {
        ASSERT_EQ(load(loader, thumbnail(video, "high.jpg")).image.size(), QSize(480, 360));
    }
    testsupport::drainMainQueue();
    EXPECT_EQ(loader.count(), 7);
    EXPECT_EQ(loader.totalCost(), 7 * onePicture);
    const qint64 grown = heapInUse() - before;
    EXPECT_LT(grown, onePicture) << "the heap grew by " << grown / 1024 << " KiB";
}

TEST_F(YouTubeThumbnailLoaderTest, PicturesOnTheirWayCountAgainstTheBudget) {
    // A picture being decoded, or decoded and waiting for the GUI thread, is memory the loader holds as well: room is
    // made for it once its size is known, before its pixels exist, so that the kept pictures and those on their way
    // together stay within the budget however far the GUI thread lags behind the decoding.
    const qint64 onePicture = 480 * 360 * 4;
    YouTubeThumbnailLoader loader(2 * onePicture);
    loader.setLoopbackAllowed(true);
    for (const int video : {1, 2}) {
        ASSERT_EQ(load(loader, thumbnail(video, "high.jpg")).image.size(), QSize(480, 360));
    }
    ASSERT_EQ(loader.count(), 2);
    // Both decoding threads held: the next picture's answer arrives, but its decoding waits.
    QSemaphore held;
    QSemaphore release;
    const int threads = loader.decoders().maxThreadCount();
    for (int i = 0; i < threads; ++i) {
        loader.decoders().start([&held, &release] {
            held.release();
            release.acquire();
        });
    }
    ASSERT_TRUE(testsupport::spinUntil([&] { return held.available() == threads; }));
    bool ready = false;
    QObject receiver;
    loader.load(
        thumbnail(3, "high.jpg"), &receiver, [&ready](const QImage&) { ready = true; }, nullptr);
    // (Counted, not looked up: a look-up makes a picture the most recently used.)
    const bool roomMade = testsupport::spinUntil([&] { return loader.count() == 1; }, std::chrono::seconds(5));
    release.release(threads);
    EXPECT_TRUE(roomMade) << "two pictures kept while a third one is decoded, with room for two";
    EXPECT_TRUE(loader.cached(thumbnail(1, "high.jpg")).isNull());
    EXPECT_FALSE(loader.cached(thumbnail(2, "high.jpg")).isNull());
    ASSERT_TRUE(testsupport::spinUntil([&] { return ready; }));
    EXPECT_EQ(loader.count(), 2);
    EXPECT_EQ(loader.totalCost(), 2 * onePicture);
    EXPECT_FALSE(loader.cached(thumbnail(3, "high.jpg")).isNull());
}

TEST_F(YouTubeThumbnailLoaderTest, RefusedAnswersFailAndAGoneReceiverHearsNothing) {
    YouTubeThumbnailLoader loader;
    loader.setLoopbackAllowed(true);
    struct Case {
        const char* name;
        nlohmann::json fault;
    };
    const Case cases[] = {
        {"an error status", {{"kind", "status"}, {"status", 404}}},
        {"not a picture", {{"kind", "body"}, {"status", 200}, {"body", "{}"}}},
        {"an answer past the cap", {{"kind", "huge"}, {"bytes", YouTubeThumbnailLoader::kMaxBytes + 1024}}},
    };
    int video = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QUrl url = thumbnail(video++);
        nlohmann::json fault = c.fault;
        fault["path"] = url.path().toStdString();
        fault["times"] = 1;
        addFault(fault);
        EXPECT_TRUE(load(loader, url).error.has_value());
        EXPECT_TRUE(loader.cached(url).isNull());
    }
    // The receiver goes before the answer: the image is still kept, but nobody is called.
    bool called = false;
    const QUrl url = thumbnail(20);
    {
        QObject receiver;
        loader.load(
            url, &receiver, [&called](const QImage&) { called = true; }, [&called](const Error&) { called = true; });
    }
    ASSERT_TRUE(testsupport::spinUntil([&] { return !loader.cached(url).isNull(); }));
    testsupport::drainMainQueue();
    EXPECT_FALSE(called);
}

}  // namespace

/*
 * Tests the helpers that build slideshow and video annotation addresses. Each output is checked
 * against small reimplementations of how the app reads such addresses back, not against the
 * helpers' own parsing: readAsTheApp for slideshows, playedAddress for the video scheme rewrite,
 * and a copied regular expression for service ids. The slideshow tests pin exact strings,
 * round-trip options and tap actions through the reader, and require an empty result for any input
 * the app would split differently. The video tests cover the scheme rewrite for http and https
 * bases, flags as plain substrings, and bases that would let the app pull out a different id.
 */
#include "emulator/generator/AnnotationUris.h"

#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

using emulator::SlideImage;
using emulator::SlideshowOptions;
using emulator::VideoOptions;

namespace {

// The base ends in "/", so kBase plus a relative path gives the full address compared in the
// round-trip test.
const QString kBase = QStringLiteral("http://127.0.0.1:8080/");

// How the app reads a slideshow address back: drop the prefix, split at ";" (else "%3B"), take the stacking
// marker, resolve bare names against the directory of the last full entry, keep tap actions apart. Written
// from the app's reading rules so that the helper's output is checked against them, not against itself.
struct ReadSlideshow {
    bool reversed = false;
    // -1 means no marker was found, which the default options must equal for the first round-trip
    // case to pass.
    int zIndex = -1;
    bool transparent = false;
    QStringList images;      // full image addresses as the app requests them, tap action excluded
    QStringList tapActions;  // one per image, empty when none
};

ReadSlideshow readAsTheApp(const QString& uri) {
    ReadSlideshow read;
    read.reversed = uri.contains(QLatin1String("revimg://"));
    // A plain substring test anywhere in the address, which is why a base containing "transparent"
    // must be refused.
    read.transparent = uri.contains(QLatin1String("transparent"));
    QString text = uri;
    text.remove(QStringLiteral("revimg://"));
    text.remove(QStringLiteral("img://"));
    // The address is split on ";" when one is present and on "%3B" otherwise. An encoded separator
    // inside a path would therefore split it.
    const QStringList parts = text.contains(u';') ? text.split(u';', Qt::SkipEmptyParts)
                                                  : text.split(QStringLiteral("%3B"), Qt::SkipEmptyParts);
    if (text.contains(QLatin1String("zIndex="))) {
        // Only one digit is read. "zIndex=10" would come back as 1, and when there are several
        // markers the last one wins.
        static const QRegularExpression marker(QStringLiteral("zIndex=([0-9])"),
                                               QRegularExpression::CaseInsensitiveOption);
        read.zIndex = 0;
        auto it = marker.globalMatch(text);
        while (it.hasNext()) {
            read.zIndex = it.next().captured(1).toInt();
        }
    }
    QString base;
    for (const QString& part : parts) {
        const QStringList pieces = part.split(QStringLiteral("?tapAction="));
        QString address = pieces.first();
        // "Path components" as the app counts them: a bare file name has one, a full address has several.
        if (address.split(u'/', Qt::SkipEmptyParts).size() >= 2) {
            const QUrl url(address);
            base = url.adjusted(QUrl::RemoveFilename | QUrl::RemoveQuery).toString();
        } else {
            address = base + address;
        }
        read.images.append(address);
        read.tapActions.append(pieces.size() > 1 ? pieces.last() : QString());
    }
    return read;
}

// The app's rewrite of a "video://" address before it plays it.
QString playedAddress(const QString& uri) {
    QString address = uri;
    if (address.contains(QLatin1String("video://"))) {
        address.remove(QStringLiteral("http://"));
        address.remove(QStringLiteral("https://"));
        address.replace(QStringLiteral("video://"), QStringLiteral("http://"));
    }
    return address;
}

TEST(AnnotationUrisTest, SlideshowWritesFullAddressesOnlyWhereTheFolderChanges) {
    const QString uri = emulator::slideshowUri(kBase, {{QStringLiteral("media/slides/slide-01.jpg"), {}},
                                                       {QStringLiteral("media/slides/slide-02.jpg"), {}},
                                                       {QStringLiteral("media/gallery/detail-01.png"), {}},
                                                       {QStringLiteral("media/slides/slide-03.jpg"), {}}});
    // slide-02 shares the folder of slide-01, so it is written bare. detail-01 changes the folder,
    // and slide-03 is written in full again because a bare name resolves against the last full
    // entry.
    EXPECT_EQ(QStringLiteral("img://http://127.0.0.1:8080/media/slides/slide-01.jpg;slide-02.jpg;"
                             "http://127.0.0.1:8080/media/gallery/detail-01.png;"
                             "http://127.0.0.1:8080/media/slides/slide-03.jpg"),
              uri);
    EXPECT_TRUE(emulator::isSlideshowUri(uri));
    EXPECT_FALSE(emulator::isVideoUri(uri));
}

TEST(AnnotationUrisTest, SlideshowOptionsAndTapActions) {
    const QString uri =
        emulator::slideshowUri(QStringLiteral("https://content.example.com:8443/demo"),
                               {{QStringLiteral("media/a.jpg"), QStringLiteral("https://www.example.com/a")},
                                {QStringLiteral("media/b.jpg"), {}},
                                {QStringLiteral("media/c.jpg"), QStringLiteral("mailto:sales@example.com")}},
                               {.reversed = true, .zIndex = 5, .transparent = true});
    // The options are written as a query on the last image, ahead of its tap action. The base's
    // "/demo" path is joined to each image path with a "/".
    EXPECT_EQ(QStringLiteral("revimg://https://content.example.com:8443/demo/media/a.jpg"
                             "?tapAction=https://www.example.com/a;b.jpg;"
                             "c.jpg?zIndex=5&background=transparent?tapAction=mailto:sales@example.com"),
              uri);
}

TEST(AnnotationUrisTest, SlideshowReadsBackAsWritten) {
    struct Case {
        std::vector<SlideImage> images;
        SlideshowOptions options;
    };
    // zIndex 0 is a real marker, distinct from the -1 that means none.
    const std::vector<Case> cases = {
        {{{QStringLiteral("a.jpg"), {}}}, {}},
        {{{QStringLiteral("m/s/a.jpg"), {}}, {QStringLiteral("m/s/b.jpg"), {}}}, {.zIndex = 0}},
        {{{QStringLiteral("m/s/a.jpg"), {}},
          {QStringLiteral("m/t/b.png"), QStringLiteral("https://x.example/y")},
          {QStringLiteral("m/t/c.png"), {}}},
         {.reversed = true, .zIndex = 9}},
        {{{QStringLiteral("m/s/a.jpg"), QStringLiteral("tel:+4930123")}, {QStringLiteral("m/s/b.jpg"), {}}},
         {.transparent = true}},
    };
    for (const Case& c : cases) {
        const QString uri = emulator::slideshowUri(kBase, c.images, c.options);
        ASSERT_FALSE(uri.isEmpty());
        const ReadSlideshow read = readAsTheApp(uri);
        EXPECT_EQ(c.options.reversed, read.reversed) << uri.toStdString();
        EXPECT_EQ(c.options.zIndex, read.zIndex) << uri.toStdString();
        EXPECT_EQ(c.options.transparent, read.transparent) << uri.toStdString();
        ASSERT_EQ(static_cast<qsizetype>(c.images.size()), read.images.size()) << uri.toStdString();
        for (size_t i = 0; i < c.images.size(); ++i) {
            // The request goes to the image's own address; a marker query is ignored by the server.
            const QUrl requested(read.images[static_cast<qsizetype>(i)]);
            // Dropping the query removes the option marker that the last image carries, leaving
            // the plain asset address.
            EXPECT_EQ(kBase + c.images[i].path, requested.adjusted(QUrl::RemoveQuery).toString()) << uri.toStdString();
            EXPECT_EQ(c.images[i].tapAction, read.tapActions[static_cast<qsizetype>(i)]) << uri.toStdString();
        }
        // The first image, shown first, carries no query that would hide its stored copy offline.
        if (c.images.size() > 1) {
            EXPECT_FALSE(read.images.first().contains(u'?')) << uri.toStdString();
        }
    }
}

TEST(AnnotationUrisTest, SlideshowRefusesWhatTheAppWouldSplitDifferently) {
    const SlideImage ok{QStringLiteral("media/a.jpg"), {}};
    struct Case {
        const char* name;
        QString base;
        std::vector<SlideImage> images;
        SlideshowOptions options;
    };
    // Each case must give an empty string. Separators or "?tapAction=" inside a value would make
    // the reader split it, a space or an unusual path or base cannot be written safely,
    // "transparent" in the base would set the flag, and an index outside -1 to 9 cannot be read
    // back.
    const std::vector<Case> cases = {
        {"no images", kBase, {}, {}},
        {"separator in a path", kBase, {{QStringLiteral("media/a;b.jpg"), {}}}, {}},
        {"encoded separator", kBase, {{QStringLiteral("media/a%3Bb.jpg"), {}}}, {}},
        {"space", kBase, {{QStringLiteral("media/a b.jpg"), {}}}, {}},
        {"parent segment", kBase, {{QStringLiteral("../a.jpg"), {}}}, {}},
        {"absolute path", kBase, {{QStringLiteral("/media/a.jpg"), {}}}, {}},
        {"empty segment", kBase, {{QStringLiteral("media//a.jpg"), {}}}, {}},
        {"query in a path", kBase, {{QStringLiteral("media/a.jpg?x=1"), {}}}, {}},
        {"separator in a tap action", kBase, {{ok.path, QStringLiteral("https://x.example/a;b")}}, {}},
        {"marker in a tap action", kBase, {{ok.path, QStringLiteral("https://x.example/?tapAction=y")}}, {}},
        {"space in a tap action", kBase, {{ok.path, QStringLiteral("https://x.example/a b")}}, {}},
        {"stacking index of two digits", kBase, {ok}, {.zIndex = 10}},
        {"stacking index below -1", kBase, {ok}, {.zIndex = -2}},
        {"ftp base", QStringLiteral("ftp://127.0.0.1/"), {ok}, {}},
        {"base without host", QStringLiteral("http:///x"), {ok}, {}},
        {"base with query", QStringLiteral("http://127.0.0.1/?a=1"), {ok}, {}},
        {"base with credentials", QStringLiteral("http://u:p@127.0.0.1/"), {ok}, {}},
        {"base with a marker", QStringLiteral("http://127.0.0.1/transparent/"), {ok}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(emulator::slideshowUri(c.base, c.images, c.options).isEmpty()) << c.name;
    }
}

TEST(AnnotationUrisTest, VideoAddressesPlayFromTheSameHostOverHttp) {
    struct Case {
        QString base;
        VideoOptions options;
        QString uri;
        QString played;
    };
    const std::vector<Case> cases = {
        {kBase,
         {},
         QStringLiteral("video://127.0.0.1:8080/media/clips/tone.wav"),
         QStringLiteral("http://127.0.0.1:8080/media/clips/tone.wav")},
        {kBase,
         {.autoplay = true},
         QStringLiteral("video://127.0.0.1:8080/media/clips/tone.wav?autoplay=1"),
         QStringLiteral("http://127.0.0.1:8080/media/clips/tone.wav?autoplay=1")},
        {QStringLiteral("http://127.0.0.1:8080/demo/"),
         {.autoplay = true, .loop = true},
         QStringLiteral("video://127.0.0.1:8080/demo/media/clips/tone.wav?autoplay=1&loop=1"),
         QStringLiteral("http://127.0.0.1:8080/demo/media/clips/tone.wav?autoplay=1&loop=1")},
        {QStringLiteral("https://content.example.com"),
         {.loop = true},
         QStringLiteral("video://content.example.com/media/clips/tone.wav?loop=1"),
         QStringLiteral("http://content.example.com/media/clips/tone.wav?loop=1")},
    };
    for (const Case& c : cases) {
        const QString uri = emulator::videoUri(c.base, QStringLiteral("media/clips/tone.wav"), c.options);
        EXPECT_EQ(c.uri, uri);
        EXPECT_EQ(c.played, playedAddress(uri));
        EXPECT_TRUE(emulator::isVideoUri(uri));
        EXPECT_FALSE(emulator::isSlideshowUri(uri));
        // The app's flag tests are plain substring tests.
        EXPECT_EQ(c.options.autoplay, uri.contains(QLatin1String("autoplay=1")));
        EXPECT_EQ(c.options.loop, uri.contains(QLatin1String("loop=1")));
    }
}

TEST(AnnotationUrisTest, VideoRefusesOnlyAddressesThatAreNoAssetPath) {
    // A film whose name holds the service's first letters is still a film to the app.
    EXPECT_EQ(QStringLiteral("video://127.0.0.1:8080/media/your-story.wav"),
              emulator::videoUri(kBase, QStringLiteral("media/your-story.wav")));
    // A path with a space and an empty path both give an empty string.
    EXPECT_TRUE(emulator::videoUri(kBase, QStringLiteral("media/a b.wav")).isEmpty());
    EXPECT_TRUE(emulator::videoUri(kBase, QString()).isEmpty());
}

TEST(AnnotationUrisTest, VideoServiceLinkCarriesAnIdTheAppExtracts) {
    const QString uri = emulator::videoServiceUri(kBase, QStringLiteral("dQw-demo_01"), {.autoplay = true});
    EXPECT_EQ(QStringLiteral("http://127.0.0.1:8080/youtube?v=dQw-demo_01&autoplay=1"), uri);
    EXPECT_TRUE(emulator::isVideoUri(uri));

    // The id is taken after "v/", "be/", "?v=" or "&v=", or "embed/", and the whole match is just
    // the id because the markers are lookbehinds.
    const QRegularExpression appPattern(QStringLiteral(R"(((?<=(v|V)/)|(?<=be/)|(?<=(\?|\&)v=)|(?<=embed/))([\w-]++))"),
                                        QRegularExpression::CaseInsensitiveOption);
    EXPECT_EQ(QStringLiteral("dQw-demo_01"), appPattern.match(uri).captured(0));

    EXPECT_TRUE(emulator::videoServiceUri(kBase, QStringLiteral("bad id")).isEmpty());
    EXPECT_TRUE(emulator::videoServiceUri(kBase, QString()).isEmpty());
    // A base whose path ends in one of the app's id markers would hand the app another id.
    EXPECT_TRUE(
        emulator::videoServiceUri(QStringLiteral("http://127.0.0.1:8080/tube/"), QStringLiteral("x")).isEmpty());
    EXPECT_TRUE(emulator::videoServiceUri(QStringLiteral("http://127.0.0.1:8080/dev/"), QStringLiteral("x")).isEmpty());
}

}  // namespace

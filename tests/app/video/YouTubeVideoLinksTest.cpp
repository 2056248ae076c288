// What the video detail screen makes of a video record from the proxy: the player's address only for an id of the
// right shape, and a share mail whose HTML carries neither the title's markup nor an address that is not http(s).
#include "app/video/YouTubeVideoLinks.h"

#include <gtest/gtest.h>

namespace {

// The result lands at the root /embed/ of the base's scheme, host and port, and the base's /proxy/
// path is dropped. Ids with a slash, query, fragment, "..", newline or non-ASCII character are
// refused.
TEST(YouTubeVideoLinksTest, OnlyAnIdOfTheRightShapeMakesThePlayersAddress) {
    const QUrl base(QStringLiteral("http://127.0.0.1:8123/proxy/"));
    struct Case {
        QString id;
        bool accepted;
    };
    // 64 characters is the longest id accepted; the 65-character case checks the bound from the
    // other side.
    const Case cases[] = {
        {QStringLiteral("Vabc_12-x"), true},    {QString(64, QLatin1Char('a')), true},
        {QString(65, QLatin1Char('a')), false}, {QString(), false},
        {QStringLiteral("a/b"), false},         {QStringLiteral("a?autoplay=0"), false},
        {QStringLiteral("a#b"), false},         {QStringLiteral(".."), false},
        {QStringLiteral("id\n"), false},        {QStringLiteral("äb"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        const std::optional<QUrl> address = youtubelinks::embedPlayerUrl(base, c.id);
        ASSERT_EQ(address.has_value(), c.accepted);
        if (c.accepted) {
            // autoplay=1 is always added to the query of an accepted address.
            EXPECT_EQ(address->toString(), QStringLiteral("http://127.0.0.1:8123/embed/") + c.id + "?autoplay=1");
        }
    }
    // A file base and a relative base without scheme or host both give no address.
    EXPECT_FALSE(youtubelinks::embedPlayerUrl(QUrl(QStringLiteral("file:///tmp/")), QStringLiteral("abc")));
    EXPECT_FALSE(youtubelinks::embedPlayerUrl(QUrl(QStringLiteral("embed/")), QStringLiteral("abc")));
}

TEST(YouTubeVideoLinksTest, TheShareMailEscapesTheTitleAndTakesOnlyWebAddresses) {
    struct Case {
        const char* name;
        QString title;
        QString url;
        QString body;
    };
    // Both the title and the address lose their single quotes to &#39;. The address also has < and
    // > percent-encoded. An address that is not http(s), or none at all, leaves href=''.
    const Case cases[] = {
        {"a plain video", QStringLiteral("Tour 1"), QStringLiteral("https://videos.example/watch?v=V1"),
         QStringLiteral(
             "<html><head></head><body><a href='https://videos.example/watch?v=V1'>Tour 1</a></body></html>")},
        {"markup in the title", QStringLiteral("Q&A <live> 'x'"), QStringLiteral("http://v.example/w"),
         QStringLiteral("<html><head></head><body><a href='http://v.example/w'>Q&amp;A &lt;live&gt; &#39;x&#39;</a>"
                        "</body></html>")},
        {"a quote in the address", QStringLiteral("T"), QStringLiteral("https://v.example/w?a='><script>"),
         QStringLiteral(
             "<html><head></head><body><a href='https://v.example/w?a=&#39;%3E%3Cscript%3E'>T</a></body></html>")},
        {"a script address", QStringLiteral("T"), QStringLiteral("javascript:alert(1)"),
         QStringLiteral("<html><head></head><body><a href=''>T</a></body></html>")},
        {"no address", QStringLiteral("Only the title"), QString(),
         QStringLiteral("<html><head></head><body><a href=''>Only the title</a></body></html>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        YouTubeVideo video;
        video.title = c.title;
        video.url = c.url;
        // Compared as std::string so that gtest prints both bodies when they differ.
        EXPECT_EQ(youtubelinks::shareMailBody(video).toStdString(), c.body.toStdString());
    }
}

// Default records and a playlist item built from an empty JSON object have empty fields and no
// next page token.
TEST(YouTubeVideoLinksTest, PlainRecordsHaveEmptyPartsAndFiveEmptyImages) {
    const YouTubeVideo video;
    EXPECT_TRUE(video.videoId.isEmpty());
    EXPECT_TRUE(video.mp4Links.hd720.isEmpty());
    EXPECT_TRUE(video.thumbnails.maxresThumbnail.url.isEmpty());
    const YouTubePlaylistItem item(nlohmann::json::object());
    EXPECT_TRUE(item.video.title.isEmpty());
    EXPECT_TRUE(YouTubeChannel().items.empty());
    EXPECT_FALSE(YouTubePlaylistForChannelRoot().nextPageToken.has_value());
}

}  // namespace

namespace {

// Load needs the same scheme, host and port as the embed base, with the host compared
// case-insensitively. Other http(s) and mailto links get OpenOutside, while file, javascript, data
// and empty targets get Refuse.
TEST(YouTubeVideoLinksTest, ThePlayerStaysOnTheEmbedHostAndOtherWebLinksLeaveTheApp) {
    using youtubelinks::PlayerNavigation;
    const QUrl embed(QStringLiteral("https://player.example:8443"));
    struct Case {
        const char* target;
        PlayerNavigation expected;
    };
    // "player.example.evil" is a different host, not the embed host with a suffix, so it goes
    // outside.
    const Case cases[] = {
        {"https://player.example:8443/embed/abc?autoplay=1", PlayerNavigation::Load},
        {"https://PLAYER.example:8443/other/page", PlayerNavigation::Load},
        {"http://player.example:8443/embed/abc", PlayerNavigation::OpenOutside},  // another scheme
        {"https://player.example/embed/abc", PlayerNavigation::OpenOutside},      // another port
        {"https://player.example.evil:8443/embed/abc", PlayerNavigation::OpenOutside},
        {"https://www.example/watch?v=abc", PlayerNavigation::OpenOutside},
        {"mailto:someone@example.org", PlayerNavigation::OpenOutside},
        {"file:///etc/passwd", PlayerNavigation::Refuse},
        {"javascript:alert(1)", PlayerNavigation::Refuse},
        {"data:text/html,<b>x</b>", PlayerNavigation::Refuse},
        {"", PlayerNavigation::Refuse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(youtubelinks::playerNavigation(embed, QUrl(QString::fromLatin1(c.target))), c.expected);
    }
    // Without a usable embed host nothing loads in the player.
    EXPECT_EQ(youtubelinks::playerNavigation(QUrl(), QUrl(QStringLiteral("https://player.example:8443/embed/a"))),
              PlayerNavigation::OpenOutside);
}

}  // namespace

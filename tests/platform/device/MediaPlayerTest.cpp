// The media player against the emulator over real loopback HTTP: a generated Motion-JPEG film behind the
// deployment's web credentials plays inside a graphics scene to its end, pauses, loops and starts by itself;
// refused credentials, missing and broken media fail as errors that never show the credentials; a local copy
// plays as well, and an output deleted while playing is let go. Playback itself takes real time (the film runs
// three seconds), so the tests wait for the player's own signals, never for a time.
#include "emulator/generator/PdfPool.h"
#include "emulator/server/EmulatorServer.h"
#include "platform/device/MediaPlayer.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsVideoItem>
#include <QGraphicsView>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>
#include <QVideoWidget>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using device::MediaPlayer;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr qint64 kFilmMilliseconds = 3000;  // 36 frames at 12 per second

// Builds a string of `length` lowercase hex digits, one per pass, each drawn from 0 to 15 by the
// global generator; for example, randomHex(6) gives six digits to append to the user name.
QString randomHex(int length) {
    QString text;
    for (int i = 0; i < length; ++i) {
        text += QString::number(QRandomGenerator::global()->bounded(16), 16);
    }
    return text;
}

// The player's picture item as the media module makes it.
QGraphicsVideoItem* videoItemOf(MediaPlayer& player) {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void; a wrong item type is still reported as a failure.
    auto* item = qobject_cast<QGraphicsVideoItem*>(player.createGraphicsItem());
    EXPECT_NE(item, nullptr);
    return item;
}

// What a test saw of one player.
struct Watch {
    // Every state the player announced, in the order it sent them, so a test can check the exact
    // sequence rather than only the final state.
    std::vector<MediaPlayer::State> states;
    std::vector<Error> errors;
    int loadedCount = 0;
    // Stays -1 until the loaded signal first arrives, so a test can tell "never loaded" from a
    // zero duration.
    qint64 loadedDuration = -1;
    int finishedCount = 0;
    int loopedCount = 0;

    // Each connection records one signal of `player` into this object; the lambdas capture `this`,
    // so the Watch must stay where it was built for as long as the player can emit.
    explicit Watch(MediaPlayer& player) {
        QObject::connect(&player, &MediaPlayer::stateChanged, [this](MediaPlayer::State s) { states.push_back(s); });
        QObject::connect(&player, &MediaPlayer::failed, [this](const Error& e) { errors.push_back(e); });
        QObject::connect(&player, &MediaPlayer::loaded, [this](qint64 d) {
            ++loadedCount;
            loadedDuration = d;
        });
        QObject::connect(&player, &MediaPlayer::finished, [this] { ++finishedCount; });
        QObject::connect(&player, &MediaPlayer::looped, [this] { ++loopedCount; });
    }
};

class MediaPlayerTest : public ::testing::Test {
protected:
    // Runs once for the whole suite: it writes the film, the tone, a broken file and content.json
    // into one temporary folder that every test's fresh server reads.
    static void SetUpTestSuite() {
        s_folder = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(s_folder->isValid());
        const QDir root(s_folder->path());
        // The film bytes are kept in s_film as well as written to disk; the sound is only written.
        s_film = emulator::PdfPool::assetContent(QStringLiteral("media/clips/demo-clip.avi"));
        const QByteArray sound = emulator::PdfPool::assetContent(QStringLiteral("media/clips/tone-660.wav"));
        ASSERT_FALSE(s_film.isEmpty());
        ASSERT_TRUE(testsupport::writeFile(root.filePath(QStringLiteral("media/film.avi")), s_film.toStdString()));
        ASSERT_TRUE(testsupport::writeFile(root.filePath(QStringLiteral("media/tone.wav")), sound.toStdString()));
        // The length is given explicitly because the literal holds null bytes, and building a
        // std::string from a plain char pointer would stop at the first of them.
        ASSERT_TRUE(testsupport::writeFile(root.filePath(QStringLiteral("media/broken.avi")),
                                           std::string("RIFF\x10\0\0\0AVI not a film at all", 28)));
        // Characters that mean something in an address, which must reach the server as they are.
        s_user = QStringLiteral("web user-") + randomHex(6);
        // Random hex digits make the password unique, so a later check that an error description
        // does not contain it cannot match by chance; the trailing characters are reserved in
        // URLs.
        s_password = randomHex(24) + QStringLiteral("@:%/?#&+");
        // Each asset entry pairs an id with a URL and with `_file`, the path of its file relative
        // to the folder root.
        auto asset = [](int id, const char* file) {
            return json{{"annotation_id", "1"},
                        {"id", id},
                        {"url", std::string("http://127.0.0.1:8470/") + file},
                        {"_file", file}};
        };
        // The `htaccess` pair is what the server demands before serving media; `appSecret` is
        // random on each run and `users` is left empty.
        const json content{{"appSecret", randomHex(40).toStdString()},
                           {"htaccess", {{"user", s_user.toStdString()}, {"password", s_password.toStdString()}}},
                           {"users", json::array()},
                           {"assets", json::array({asset(1, "media/film.avi"), asset(2, "media/tone.wav"),
                                                   asset(3, "media/broken.avi")})}};
        ASSERT_TRUE(testsupport::writeFile(root.filePath(QStringLiteral("content.json")), content.dump()));
    }

    // Destroying the QTemporaryDir removes the folder and every file written into it.
    static void TearDownTestSuite() { s_folder.reset(); }

    // A new server for each test means its request log holds only that test's requests, which
    // statusesFor relies on.
    void SetUp() override {
        m_server = std::make_unique<emulator::EmulatorServer>(s_folder->path().toStdString());
        std::string error;
        ASSERT_TRUE(m_server->load(&error)) << error;
        // Any result from start that is not positive ends the test before it plays anything.
        ASSERT_GT(m_server->start(), 0);
    }

    void TearDown() override { m_server->stop(); }

    // Joins the running server's base URL with `path`, for example base + "/media/film.avi".
    QUrl address(const char* path) const {
        return QUrl(QString::fromStdString(m_server->baseUrl()) + QLatin1String(path));
    }

    // The correct pair from content.json, which the server accepts.
    static device::MediaCredentials credentials() { return {s_user, s_password}; }

    // The emulator's answers to requests for `path`.
    std::vector<int> statusesFor(const std::string& path) const {
        std::vector<int> statuses;
        for (const json& entry : m_server->context().log.entries()) {
            if (entry["path"] == path) {
                statuses.push_back(entry["status"].get<int>());
            }
        }
        return statuses;
    }

    static inline std::unique_ptr<QTemporaryDir> s_folder;
    static inline QByteArray s_film;
    static inline QString s_user;
    static inline QString s_password;

    std::unique_ptr<emulator::EmulatorServer> m_server;
};

TEST_F(MediaPlayerTest, AFilmFromTheEmulatorPlaysInsideAGraphicsSceneToItsEnd) {
    // The view is shown so the scene actually renders the video item and frames flow to it.
    QGraphicsScene scene(0, 0, 400, 300);
    QGraphicsView view(&scene);
    view.resize(420, 320);
    view.show();
    MediaPlayer player;
    Watch watch(player);
    QGraphicsVideoItem* item = videoItemOf(player);
    item->setSize(QSizeF(400, 300));
    scene.addItem(item);

    player.setSource(address("/media/film.avi"), credentials());
    // Setting a source alone does not start playback: the state stays Stopped until play().
    EXPECT_EQ(player.state(), MediaPlayer::State::Stopped);
    EXPECT_EQ(player.source(), address("/media/film.avi"));
    player.play();
    // Waiting on errors as well makes a failure end the wait at once instead of running out the
    // twenty seconds.
    ASSERT_TRUE(testsupport::spinUntil([&] { return player.isPlaying() || !watch.errors.empty(); }, 20s));
    // gtest evaluates the streamed message only on failure, so front() is reached only when an
    // error exists.
    ASSERT_TRUE(watch.errors.empty()) << watch.errors.front().logText().toStdString();
    ASSERT_TRUE(testsupport::spinUntil([&] { return player.isLoaded(); }, 20s));
    EXPECT_EQ(player.duration(), kFilmMilliseconds);
    EXPECT_EQ(watch.loadedCount, 1);
    EXPECT_EQ(watch.loadedDuration, kFilmMilliseconds);
    // Frames reach the scene: the item learns the film's own picture size from them.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !item->nativeSize().isEmpty(); }, 20s));
    // 320 by 240 is the picture size of the generated film.
    EXPECT_EQ(item->nativeSize(), QSizeF(320, 240));

    // Thirty seconds leaves wide room over the three-second film for loading and slow machines.
    ASSERT_TRUE(testsupport::spinUntil([&] { return player.didFinishPlayback(); }, 30s));
    EXPECT_EQ(player.state(), MediaPlayer::State::Stopped);
    EXPECT_EQ(watch.finishedCount, 1);
    EXPECT_EQ(watch.loopedCount, 0);
    // Exactly two changes: no Paused and no repeated Playing on the way to the end.
    EXPECT_EQ(watch.states, (std::vector{MediaPlayer::State::Playing, MediaPlayer::State::Stopped}));
    EXPECT_FALSE(player.error());
    // The film came with the credentials, and the challenge before them, if any, was the only refusal.
    const std::vector<int> statuses = statusesFor("/media/film.avi");
    ASSERT_FALSE(statuses.empty());
    // 206 is accepted besides 200 because the player may ask for byte ranges.
    EXPECT_TRUE(statuses.back() == 200 || statuses.back() == 206) << statuses.back();
    // At most one 401: the server's challenge before the credentials were sent.
    EXPECT_LE(std::count(statuses.begin(), statuses.end(), 401), 1);
}

TEST_F(MediaPlayerTest, RefusedCredentialsFailWithoutShowingThem) {
    struct Case {
        const char* name;
        std::optional<device::MediaCredentials> credentials;
        // When true, the credentials go into the URL's user info and setSource gets no separate
        // credentials.
        bool inAddress;  // the caller wrote them into the address itself
    };
    const std::vector<Case> cases = {
        {"none", std::nullopt, false},
        {"wrong password", device::MediaCredentials{s_user, s_password + QLatin1String("0")}, false},
        {"wrong user", device::MediaCredentials{s_user + QLatin1String("0"), s_password}, false},
        {"wrong, in the address", device::MediaCredentials{s_user, QStringLiteral("f00")}, true},
    };
    for (const Case& c : cases) {
        MediaPlayer player;
        Watch watch(player);
        QUrl url = address("/media/film.avi");
        if (c.inAddress) {
            url.setUserName(c.credentials->user);
            url.setPassword(c.credentials->password);
            player.setSource(url);
        } else {
            player.setSource(url, c.credentials);
        }
        player.play();
        ASSERT_TRUE(testsupport::spinUntil([&] { return !watch.errors.empty(); }, 20s)) << c.name;
        ASSERT_EQ(watch.errors.size(), 1u) << c.name;
        const Error& error = watch.errors.front();
        EXPECT_EQ(error.domain, QLatin1String(MediaPlayer::kErrorDomain)) << c.name;
        // Either code counts as a refusal, since both are checked as valid outcomes for refused
        // access.
        EXPECT_TRUE(error.code == MediaPlayer::kErrorResource || error.code == MediaPlayer::kErrorAccessDenied)
            << c.name << ": " << error.logText().toStdString();
        EXPECT_FALSE(error.description.isEmpty()) << c.name;
        // The random password must not appear in any text the error carries.
        EXPECT_FALSE(error.description.contains(s_password)) << c.name;
        EXPECT_EQ(player.error(), error) << c.name;
        EXPECT_EQ(player.state(), MediaPlayer::State::Stopped) << c.name;
        EXPECT_FALSE(player.isLoaded()) << c.name;
        // Even when the caller put credentials into the address, the stored source keeps no user
        // info.
        EXPECT_TRUE(player.source().userInfo().isEmpty()) << c.name;
        // A failed player stays still until it gets a new source.
        player.play();
        // Runs the queued events so that any effect of the second play() would show before the
        // checks below.
        testsupport::drainMainQueue();
        EXPECT_EQ(player.state(), MediaPlayer::State::Stopped) << c.name;
        EXPECT_EQ(watch.errors.size(), 1u) << c.name;
    }
    // Every request for the film in this test was refused: the status list must equal a list of
    // the same length filled with 401.
    EXPECT_TRUE(statusesFor("/media/film.avi") == std::vector<int>(statusesFor("/media/film.avi").size(), 401));

    // The same player with the right credentials forgets the failure.
    MediaPlayer player;
    Watch watch(player);
    // Without credentials this first attempt fails, which sets up the failure that the next
    // setSource must clear.
    player.setSource(address("/media/film.avi"));
    player.play();
    ASSERT_TRUE(testsupport::spinUntil([&] { return !watch.errors.empty(); }, 20s));
    player.setSource(address("/media/film.avi"), credentials());
    EXPECT_FALSE(player.error());
    player.play();
    // Also stopping on a second error means a repeated failure ends the wait early and then fails
    // the count check.
    ASSERT_TRUE(testsupport::spinUntil([&] { return player.isLoaded() || watch.errors.size() > 1; }, 20s));
    EXPECT_EQ(watch.errors.size(), 1u);
    EXPECT_EQ(player.duration(), kFilmMilliseconds);
}

TEST_F(MediaPlayerTest, PausesAndPlaysOn) {
    MediaPlayer player;
    Watch watch(player);
    // The test owns the item and deletes it at the end; it exists so the film has a video output.
    std::unique_ptr<QGraphicsVideoItem> item(videoItemOf(player));
    player.setSource(address("/media/film.avi"), credentials());
    player.play();
    // Waiting for a position above zero makes sure the pause lands in the middle of the film, not
    // before it starts.
    ASSERT_TRUE(testsupport::spinUntil([&] { return player.isPlaying() && player.position() > 0; }, 20s));
    player.pause();
    ASSERT_TRUE(testsupport::spinUntil([&] { return player.state() == MediaPlayer::State::Paused; }, 20s));
    const qint64 pausedAt = player.position();
    EXPECT_LT(pausedAt, kFilmMilliseconds);
    player.play();
    ASSERT_TRUE(testsupport::spinUntil([&] { return player.isPlaying(); }, 20s));
    // A position above pausedAt shows playback resumed where it stopped rather than from the
    // start.
    ASSERT_TRUE(testsupport::spinUntil([&] { return player.position() > pausedAt; }, 20s));
    EXPECT_FALSE(player.didFinishPlayback());
    EXPECT_EQ(watch.states,
              (std::vector{MediaPlayer::State::Playing, MediaPlayer::State::Paused, MediaPlayer::State::Playing}));
}

TEST_F(MediaPlayerTest, ALoopingFilmStartsAgainAtItsEnd) {
    MediaPlayer player;
    Watch watch(player);
    std::unique_ptr<QGraphicsVideoItem> item(videoItemOf(player));
    player.setLoop(true);
    EXPECT_TRUE(player.loops());
    player.setSource(address("/media/film.avi"), credentials());
    player.play();
    ASSERT_TRUE(testsupport::spinUntil([&] { return player.isPlaying() && player.isLoaded(); }, 20s));
    // Seeking to 2700 ms, 300 ms before the end, reaches the loop point quickly instead of waiting
    // out the whole film.
    player.seek(kFilmMilliseconds - 300);
    ASSERT_TRUE(testsupport::spinUntil([&] { return watch.loopedCount >= 1 || !watch.errors.empty(); }, 20s));
    EXPECT_TRUE(watch.errors.empty());
    EXPECT_TRUE(player.isPlaying());
    EXPECT_FALSE(player.didFinishPlayback());
    // Looping replaces finishing: the looped signal fires, the finished signal does not, and
    // playback never stops.
    EXPECT_EQ(watch.finishedCount, 0);
    // It plays on from the start: its position runs up again from below where the seek put it.
    ASSERT_TRUE(testsupport::spinUntil([&] { return player.position() > 0 && player.position() < 2000; }, 20s));
    // A single Playing entry shows the loop made no state changes.
    EXPECT_EQ(watch.states, std::vector{MediaPlayer::State::Playing});
}

TEST_F(MediaPlayerTest, AutoplayStartsWithTheSource) {
    MediaPlayer player;
    std::unique_ptr<QGraphicsVideoItem> item(videoItemOf(player));
    player.setAutoplay(true);
    EXPECT_TRUE(player.autoplays());
    // No play() call follows; setting the source alone must start playback because autoplay is on.
    player.setSource(address("/media/film.avi"), credentials());
    ASSERT_TRUE(testsupport::spinUntil([&] { return player.isPlaying(); }, 20s));
    ASSERT_TRUE(testsupport::spinUntil([&] { return player.isLoaded(); }, 20s));
    EXPECT_EQ(player.duration(), kFilmMilliseconds);
}

TEST_F(MediaPlayerTest, MissingAndBrokenMediaFail) {
    const QString missingFile = QDir(s_folder->path()).filePath(QStringLiteral("media/none.avi"));
    // One unknown path on the server, one file that is not valid media, and one local path that
    // does not exist.
    const std::vector<std::pair<const char*, QUrl>> cases = {
        {"unknown address", address("/media/none.avi")},
        {"not a film", address("/media/broken.avi")},
        {"missing local file", QUrl::fromLocalFile(missingFile)},
    };
    for (const auto& [name, url] : cases) {
        MediaPlayer player;
        Watch watch(player);
        player.setSource(url, credentials());
        player.play();
        ASSERT_TRUE(testsupport::spinUntil([&] { return !watch.errors.empty(); }, 20s)) << name;
        // Exactly one error per player, even though play() and loading could each report the same
        // failure.
        EXPECT_EQ(watch.errors.size(), 1u) << name;
        EXPECT_EQ(watch.errors.front().domain, QLatin1String(MediaPlayer::kErrorDomain)) << name;
        EXPECT_EQ(player.state(), MediaPlayer::State::Stopped) << name;
        EXPECT_FALSE(player.isPlaying()) << name;
    }
}

TEST_F(MediaPlayerTest, AStoredCopyPlaysAndAnOutputMayGoWhilePlaying) {
    MediaPlayer player;
    Watch watch(player);
    // The raw item is deleted mid-playback below, which is the point of this test.
    auto* item = player.createGraphicsItem();
    player.setSource(QUrl::fromLocalFile(QDir(s_folder->path()).filePath(QStringLiteral("media/film.avi"))),
                     credentials());
    // Credentials are passed, but the source stays a local file and is read from disk rather than
    // over HTTP.
    EXPECT_TRUE(player.source().isLocalFile());
    player.play();
    ASSERT_TRUE(testsupport::spinUntil([&] { return player.isPlaying() && player.position() > 0; }, 20s));
    EXPECT_EQ(player.duration(), kFilmMilliseconds);
    // The page's item goes while the film plays; playback goes on and a widget may take the picture.
    delete item;
    const qint64 at = player.position();
    // Progress, or an end already reached, shows playback outlived the deleted item.
    ASSERT_TRUE(testsupport::spinUntil([&] { return player.position() > at || player.didFinishPlayback(); }, 20s));
    std::unique_ptr<QWidget> widget(player.createVideoWidget());
    // The widget the player creates must really be a QVideoWidget, ready to take the picture.
    EXPECT_NE(qobject_cast<QVideoWidget*>(widget.get()), nullptr);
    ASSERT_TRUE(testsupport::spinUntil([&] { return player.didFinishPlayback(); }, 30s));
    EXPECT_TRUE(watch.errors.empty());
    EXPECT_EQ(watch.finishedCount, 1);
}

TEST_F(MediaPlayerTest, ASoundLoadsWithItsDuration) {
    MediaPlayer player;
    Watch watch(player);
    // Muting keeps the test silent; the player must still load the sound and keep playing.
    player.setMuted(true);
    EXPECT_TRUE(player.isMuted());
    player.setSource(address("/media/tone.wav"), credentials());
    player.play();
    ASSERT_TRUE(testsupport::spinUntil([&] { return player.isLoaded() || !watch.errors.empty(); }, 20s));
    ASSERT_TRUE(watch.errors.empty()) << watch.errors.front().logText().toStdString();
    // The tone lasts two seconds.
    EXPECT_EQ(player.duration(), 2000);
    EXPECT_TRUE(player.isPlaying());
}

}  // namespace

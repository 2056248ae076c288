// The program and its web and media module. The program must not link the web engine or the multimedia libraries
// (their loading was a third of the start's work before the login screen); the module must find everything it takes
// from the program there; and where the module cannot be loaded, what would have used it fails with a clear error
// instead of crashing. This binary carries none of the module's implementations, like the program.
#include "platform/device/Camera.h"
#include "platform/device/MediaPlayer.h"
#include "platform/device/WebMediaModule.h"
#include "tests/support/TestSupport.h"

#include <QGraphicsObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << qPrintable(program);
    EXPECT_EQ(process.exitCode(), 0) << qPrintable(program) << ": " << process.readAllStandardError().constData();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The libraries a binary names as needed.
QStringList neededLibraries(const QString& path) {
    QStringList needed;
    static const QRegularExpression entry(QStringLiteral("\\(NEEDED\\).*\\[(.*)\\]"));
    for (const QString& line : run(QStringLiteral("readelf"), {QStringLiteral("-d"), path}).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = entry.match(line);
        if (match.hasMatch()) {
            needed.append(match.captured(1));
        }
    }
    return needed;
}

// The dynamic symbols of binaries, defined or undefined (weak undefined ones left out), without their versions.
// `only`, when given, keeps just those names: the libraries' tables are large.
QSet<QString> dynamicSymbols(const QStringList& paths, bool defined, const QSet<QString>* only = nullptr) {
    QSet<QString> symbols;
    const QStringList options{QStringLiteral("-D"),
                              defined ? QStringLiteral("--defined-only") : QStringLiteral("--undefined-only")};
    const QString output = run(QStringLiteral("nm"), options + paths);
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // "U name" or "w name" for undefined ones, "address type name" for defined ones.
        if (fields.size() < 2 || (!defined && fields.at(fields.size() - 2) == QLatin1String("w"))) {
            continue;
        }
        const QString name = fields.last().section(QLatin1Char('@'), 0, 0);
        if (!only || only->contains(name)) {
            symbols.insert(name);
        }
    }
    return symbols;
}

TEST(WebMediaModule, TheProgramLinksNeitherTheWebEngineNorTheMultimediaLibraries) {
    const QStringList program = neededLibraries(QStringLiteral(FOLIORO_APP_PATH));
    ASSERT_FALSE(program.isEmpty());
    for (const QString& library : program) {
        EXPECT_FALSE(library.contains(QLatin1String("WebEngine")) || library.contains(QLatin1String("Multimedia")) ||
                     library.contains(QLatin1String("Quick")))
            << qPrintable(library);
    }
    const QStringList module = neededLibraries(QStringLiteral(FOLIORO_WEBMEDIA_PATH));
    EXPECT_TRUE(module.contains(QStringLiteral("libQt6WebEngineWidgets.so.6"))) << qPrintable(module.join(' '));
    EXPECT_TRUE(module.contains(QStringLiteral("libQt6Multimedia.so.6"))) << qPrintable(module.join(' '));
}

// The module is loaded with every symbol resolved at once: what it needs comes from the libraries it names or from
// the program, whose own code it does not carry. A symbol of the program's code that the program itself never
// uses would not be in the program, and the module would fail to load.
TEST(WebMediaModule, EverythingTheModuleNeedsIsInItsLibrariesOrExportedByTheProgram) {
    const QSet<QString> needed = dynamicSymbols({QStringLiteral(FOLIORO_WEBMEDIA_PATH)}, false);
    ASSERT_FALSE(needed.isEmpty());
    QStringList binaries{QStringLiteral(FOLIORO_APP_PATH)};
    static const QRegularExpression resolved(QStringLiteral("=> (/\\S+)"));
    const QString libraries = run(QStringLiteral("ldd"), {QStringLiteral(FOLIORO_WEBMEDIA_PATH)});
    for (const QRegularExpressionMatch& match : resolved.globalMatch(libraries)) {
        binaries.append(match.captured(1));
    }
    const QSet<QString> available = dynamicSymbols(binaries, true, &needed);
    QStringList missing;
    for (const QString& symbol : needed) {
        if (!available.contains(symbol)) {
            missing.append(symbol);
        }
    }
    EXPECT_TRUE(missing.isEmpty()) << qPrintable(missing.join(QLatin1Char('\n')));
}

// Without the module: the loader says why, a media player fails every source with that reason, and the camera is
// no camera with it; nothing crashes. (The screens show their texts for these errors.)
TEST(WebMediaModule, WithoutItsModuleTheProgramReportsWhyInsteadOfCrashing) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString missingModule = folder.filePath(QStringLiteral("missing/libfolioro_webmedia.so"));
    device::webmedia::setModulePath(missingModule);
    QString why;
    EXPECT_EQ(device::webmedia::instance(&why), nullptr);
    EXPECT_TRUE(why.contains(missingModule)) << qPrintable(why);
    QString again;
    EXPECT_EQ(device::webmedia::instance(&again), nullptr);
    EXPECT_EQ(again, why);

    device::MediaPlayer player;
    std::optional<Error> failure;
    QObject::connect(&player, &device::MediaPlayer::failed, &player, [&](const Error& error) { failure = error; });
    player.setAutoplay(true);
    player.setSource(QUrl::fromLocalFile(folder.filePath(QStringLiteral("film.avi"))));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, device::MediaPlayer::kErrorUnavailable);
    EXPECT_EQ(failure->description, why);
    EXPECT_FALSE(player.isPlaying());
    player.play();
    player.seek(1000);
    EXPECT_EQ(player.position(), 0);
    player.setMuted(true);
    EXPECT_TRUE(player.isMuted());
    std::unique_ptr<QGraphicsObject> item(player.createGraphicsItem());
    ASSERT_NE(item, nullptr);
    device::MediaPlayer::setPictureSize(item.get(), QSizeF(320, 180));
    EXPECT_EQ(item->boundingRect().size(), QSizeF(320, 180));
    std::unique_ptr<QWidget> widget(player.createVideoWidget());
    EXPECT_NE(widget, nullptr);

    device::setCameraFixtureFiles({});
    qunsetenv(device::kCameraFixtureVariable);
    const std::unique_ptr<device::Camera> camera = device::makeCamera();
    EXPECT_EQ(camera->state(), device::Camera::State::NoCamera);
    ASSERT_TRUE(camera->error().has_value());
    EXPECT_EQ(camera->error()->description, why);
    camera->start();
    EXPECT_EQ(camera->state(), device::Camera::State::NoCamera);
    EXPECT_EQ(camera->capture(), -1);
}

}  // namespace

// The program and its web and media module. The program must not link the web engine or the multimedia libraries
// (their loading was a third of the start's work before the login screen); the module must find everything it takes
// from the program there; and where the module cannot be loaded, what would have used it fails with a clear error
// instead of crashing. This binary carries none of the module's implementations, like the program.
#include "QVPDFKit/QVPDFBrowser.h"
#include "QVPDFKit/QVPDFLanguageSwitcher.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/settings/ResourceBundle.h"
#include "app/video/YouTubeVideoDetailViewController.h"
#include "platform/device/Camera.h"
#include "platform/device/MediaPlayer.h"
#include "platform/device/WebMediaModule.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TestSupport.h"

#include <QDir>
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

// The module this program would load: one that is not there. Set before anything asks for the module.
const QString kMissingModule = QDir::temp().filePath(QStringLiteral("folioro-without-module/libfolioro_webmedia.so"));
const bool kModuleMissing = [] {
    device::webmedia::setModulePath(kMissingModule);
    return true;
}();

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
    const QStringList program = neededLibraries(buildpaths::app());
    ASSERT_FALSE(program.isEmpty());
    for (const QString& library : program) {
        EXPECT_FALSE(library.contains(QLatin1String("WebEngine")) || library.contains(QLatin1String("Multimedia")) ||
                     library.contains(QLatin1String("Quick")))
            << qPrintable(library);
    }
    const QStringList module = neededLibraries(buildpaths::webMediaModule());
    EXPECT_TRUE(module.contains(QStringLiteral("libQt6WebEngineWidgets.so.6"))) << qPrintable(module.join(' '));
    EXPECT_TRUE(module.contains(QStringLiteral("libQt6Multimedia.so.6"))) << qPrintable(module.join(' '));
}

// The module is loaded with every symbol resolved at once: what it needs comes from the libraries it names or from
// the program, whose own code it does not carry. A symbol of the program's code that the program itself never
// uses would not be in the program, and the module would fail to load.
TEST(WebMediaModule, EverythingTheModuleNeedsIsInItsLibrariesOrExportedByTheProgram) {
    const QSet<QString> needed = dynamicSymbols({buildpaths::webMediaModule()}, false);
    ASSERT_FALSE(needed.isEmpty());
    QStringList binaries{buildpaths::app()};
    static const QRegularExpression resolved(QStringLiteral("=> (/\\S+)"));
    const QString libraries = run(QStringLiteral("ldd"), {buildpaths::webMediaModule()});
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
    ASSERT_TRUE(kModuleMissing);
    EXPECT_EQ(device::webmedia::modulePath(), kMissingModule);
    QString why;
    EXPECT_EQ(device::webmedia::instance(&why), nullptr);
    EXPECT_TRUE(why.contains(QDir::toNativeSeparators(kMissingModule))) << qPrintable(why);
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

// The screens that show what the module would have drawn say so instead, at both idioms and in both languages: the
// kit's browser (with its way back) and the video screen's player area.
class WithoutModuleScreens : public ::testing::TestWithParam<std::tuple<ui::Idiom, const char*>> {
protected:
    void SetUp() override {
        const ui::Idiom idiom = std::get<0>(GetParam());
        ui::Device::set(idiom, idiom == ui::Idiom::Tablet ? QSize(1024, 768) : QSize(390, 844));
        ResourceBundle::setDirectory(buildpaths::resources());
        LanguageSwitcher::setLanguage(QString::fromLatin1(std::get<1>(GetParam())));
        QVPDFLanguageSwitcher::setLanguage(QString::fromLatin1(std::get<1>(GetParam())));
    }
    void TearDown() override {
        m_window.reset();
        testsupport::drainMainQueue();
        LanguageSwitcher::setLanguage(QStringLiteral("en"));
        QVPDFLanguageSwitcher::setLanguage(QStringLiteral("en"));
        ResourceBundle::setDirectory(QString());
        ui::Device::set(ui::Idiom::Tablet, QSize(1024, 768));
    }
    QString suffix() const {
        return QStringLiteral("%1_%2").arg(
            std::get<0>(GetParam()) == ui::Idiom::Tablet ? QStringLiteral("tablet") : QStringLiteral("phone"),
            QString::fromLatin1(std::get<1>(GetParam())));
    }
    void show(ui::ViewController* screen) {
        m_window = std::make_unique<ui::Window>();
        m_window->resize(ui::Device::screenSize());
        m_window->setRootViewController(new ui::NavigationController(screen));
        m_window->show();
        m_window->makeKey();
        testsupport::drainMainQueue();
        testsupport::spinUntil([] { return ui::Animation::runningCount() == 0; });
    }
    bool german() const { return QByteArray(std::get<1>(GetParam())) == "de"; }

    std::unique_ptr<ui::Window> m_window;
};

TEST_P(WithoutModuleScreens, TheBrowserSaysThatThePageCannotBeShown) {
    ui::ViewController* browser = qvpdfbrowser::withUrlString(QStringLiteral("https://www.example.com/"));
    show(browser);
    auto* text = browser->view()->findChild<ui::Label*>(QStringLiteral("browserUnavailableText"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->text().startsWith(german() ? QStringLiteral("Diese Seite") : QStringLiteral("This page")))
        << qPrintable(text->text());
    EXPECT_TRUE(text->isVisible());
    EXPECT_FALSE(ui::testkit::grabPng(m_window.get(), QStringLiteral("browser_without_module_") + suffix()).isEmpty());
}

TEST_P(WithoutModuleScreens, TheVideoScreenSaysThatTheVideoCannotBePlayed) {
    auto* detail = new YouTubeVideoDetailViewController;
    detail->setEmbedBase(QUrl(QStringLiteral("http://127.0.0.1:9/")));
    YouTubeVideo video;
    video.videoId = QStringLiteral("demo-1");
    video.title = QStringLiteral("Product tour");
    video.desc = QStringLiteral("A short walk through the new range.");
    detail->setVideo(video);
    show(detail);
    auto* notice = qobject_cast<ui::Label*>(detail->playerView());
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->text().startsWith(german() ? QStringLiteral("Dieses Video") : QStringLiteral("This video")))
        << qPrintable(notice->text());
    EXPECT_EQ(detail->playerLoads().size(), 1);
    EXPECT_FALSE(ui::testkit::grabPng(m_window.get(), QStringLiteral("video_without_module_") + suffix()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(IdiomsAndLanguages, WithoutModuleScreens,
                         ::testing::Combine(::testing::Values(ui::Idiom::Tablet, ui::Idiom::Phone),
                                            ::testing::Values("en", "de")));

}  // namespace

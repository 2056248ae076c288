/*
 * Tests the base and server-driven themes: parsing colours from text, defaults, colours saved in
 * user defaults, fetching a theme answer and its two logos, and handling of malformed or invalid
 * answers. A fake source answers theme requests on the main queue from a stored JSON answer. It
 * holds logo requests until a test releases them, so a test can inspect the state between the
 * colours and the logos arriving. The fixture installs that fake as the shared source, prepares a
 * container folder, resets device, appearance and alerts, and counts theme-switch notifications.
 * fetched() builds a theme, registers counting blocks, fetches and drains the main queue.
 */
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/theme/CMSTheme.h"
#include "app/foundation/theme/Theme.h"
#include "app/foundation/theme/ThemeSource.h"
#include "platform/core/Container.h"
#include "platform/core/Dispatch.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/AlertHost.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/foundation/FoundationTestWorld.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

using json = nlohmann::json;

// The value "#FF8000" parses to, and the highlight colour of the valid answer.
const QColor kOrange(0xFF, 0x80, 0x00);
// Two distinct logo fills, so a test can tell which logo ended up where.
const QColor kNavyLogo(0x10, 0x20, 0x80);
const QColor kGreenLogo(0x10, 0xA0, 0x20);

// A solid image of one colour, used as a fake logo.
QImage filledImage(const QSize& size, const QColor& color) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// Answers the theme request on the main queue with a given answer or error. Logo requests are held until the test
// releases them, so that a test decides when a logo "arrives"; a path without a picture answers with an error.
class FakeThemeSource final : public ThemeSource {
public:
    // The JSON handed to the theme; when it is empty, the request fails with themeError instead.
    std::optional<json> answer;
    // The error every failed theme request reports.
    Error themeError{QStringLiteral("QV"), -1009, QStringLiteral("offline")};
    // Logo images by exact requested path; a path not in here fails with a 404 error.
    QHash<QString, QImage> logos;
    // Every logo path asked for, in order, so tests can check the folders and size segments that
    // were built.
    QStringList requestedLogos;
    int themeRequests = 0;

    // Counts the request and answers on a later main-queue turn, never inside the call, so the
    // caller's code after fetchTheme runs before any answer.
    void getThemeWithCompletionBlock(std::function<void(const json&)> completion,
                                     std::function<void(const Error&)> failure) override {
        ++themeRequests;
        // Captures this, so the source must outlive the queued answer; the fixture's shared
        // pointer keeps it alive.
        dispatch::mainQueue().async([this, completion, failure] {
            if (answer) {
                completion(*answer);
            } else {
                failure(themeError);
            }
        });
    }

    // Records the path and holds the answer instead of queueing it; nothing is answered until
    // releaseLogos.
    void getLogoFromPath(const QString& path, std::function<void(const QImage&)> completion,
                         std::function<void(const Error&)> failure) override {
        requestedLogos << path;
        m_held.push_back([this, path, completion, failure] {
            if (logos.contains(path)) {
                completion(logos.value(path));
            } else {
                failure(Error(QStringLiteral("QV"), 404, QStringLiteral("no logo at %1").arg(path), 404));
            }
        });
    }

    // Moves the held answers out first, so any request made while they run goes to a fresh list.
    // Each answer is queued, and the queue is drained so all of them have run before this returns.
    void releaseLogos() {
        for (std::function<void()>& answerLogo : std::exchange(m_held, {})) {
            dispatch::mainQueue().async(std::move(answerLogo));
        }
        testsupport::drainMainQueue();
    }

private:
    std::vector<std::function<void()>> m_held;
};

// A complete, successful answer: highlight, text and dark background colours, plus a bar logo and
// a login logo under an absolute logo folder.
json validAnswer() {
    return json{{"success", true},
                {"status", 200},
                {"color", {{"highlight", "#FF8000"}, {"text", "#102030"}, {"background_dark", "#202020"}}},
                {"logo", "nav.png"},
                {"login_screen_logo", "login.png"},
                {"logo_path", "/media/logos/"}};
}

class ThemeTest : public FoundationTestWorld {
protected:
    void SetUp() override {
        FoundationTestWorld::SetUp();
        // An empty optional means the container under the test world's folder was set up; any
        // value is the error.
        ASSERT_FALSE(core::Container::setUp(m_folder.filePath(QStringLiteral("container"))).has_value());
        ui::Device::set(ui::Idiom::Tablet, QSize(1024, 768));
        ui::Appearance::shared().resetToDefaults();
        ui::AlertHost::shared().reset();
        // The surface provider answers null, so alerts are checked through the host alone.
        ui::AlertHost::shared().setSurfaceProvider([] { return static_cast<QWidget*>(nullptr); });
        ThemeSource::setShared(m_source);
        // Counts every theme-switch notification, each of which must carry no object.
        core::NotificationCenter::defaultCenter().addObserver(
            &m_observerOwner, QString::fromLatin1(Theme::kThemeSwitchEvent), [this](const core::Notification& note) {
                EXPECT_FALSE(note.object.isValid());
                ++m_switchEvents;
            });
    }

    // The observer is removed before anything else is reset; then the fake source is unhooked, and
    // alerts, appearance and device are restored before the test world's own teardown.
    void TearDown() override {
        core::NotificationCenter::defaultCenter().removeObservers(&m_observerOwner);
        ThemeSource::setShared(nullptr);
        ui::AlertHost::shared().reset();
        ui::AlertHost::shared().setSurfaceProvider(nullptr);
        ui::Appearance::shared().resetToDefaults();
        ui::Device::set(ui::Idiom::Tablet, QSize(1024, 768));
        FoundationTestWorld::TearDown();
    }

    // A theme that has fetched `answer`, with completion and failure blocks that count their runs.
    // No answer makes the request fail.
    std::unique_ptr<CMSTheme> fetched(const std::optional<json>& answer) {
        m_source->answer = answer;
        // The blocks are registered before fetching, so they are already waiting when the answer
        // arrives.
        auto theme = std::make_unique<CMSTheme>();
        theme->executeBlockAfterCompleteSetup([this] { ++m_completions; });
        theme->executeBlockAfterFailedSetup([this] { ++m_failures; });
        theme->fetchTheme();
        // Runs the queued theme answer, while held logo requests stay held; the returned theme may
        // still be waiting for its logos.
        testsupport::drainMainQueue();
        return theme;
    }

    // Path of a file in the container's documents folder, where kept logos are saved.
    static QString documentsFile(const char* name) {
        return QDir(core::Container::documentsPath()).filePath(QString::fromLatin1(name));
    }

    // Shared with ThemeSource::setShared, so the fixture and the theme code see one fake.
    std::shared_ptr<FakeThemeSource> m_source = std::make_shared<FakeThemeSource>();
    QObject m_observerOwner;
    int m_switchEvents = 0;
    int m_completions = 0;
    int m_failures = 0;
};

// The cases show the rule. After an optional # or 0x and surrounding spaces, the low 24 bits of a
// hex number are read. Empty text, non-hex digits, inner spaces and a doubled prefix are refused.
TEST(ThemeColorText, ReadsHexadecimalTextsAndRefusesOthers) {
    struct Case {
        const char* text;
        std::optional<QColor> expected;
    };
    const Case cases[] = {
        {"#FF8000", kOrange},
        {"#ff8000", kOrange},
        {"0xFF8000", kOrange},
        {" #FF8000 ", kOrange},
        {"#7FFF8000", kOrange},  // bits above 23 are ignored
        {"#123456789ABCDEFFF8000", kOrange},
        {"#80", QColor(0, 0, 0x80)},
        {"", std::nullopt},
        {"#", std::nullopt},
        {"orange", std::nullopt},
        {"#FF80G0", std::nullopt},
        {"#FF 8000", std::nullopt},
        {"#0xFF8000", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<QColor> color = CMSTheme::colorFromText(QString::fromLatin1(c.text));
        ASSERT_EQ(color.has_value(), c.expected.has_value());
        if (color) {
            EXPECT_EQ(color->rgba(), c.expected->rgba());
        }
    }
    // The parsed colour keeps exact 8-bit channels: green is 128/255, compared as a float.
    const QColor orange = *CMSTheme::colorFromText(QStringLiteral("#FF8000"));
    EXPECT_DOUBLE_EQ(orange.redF(), 1.0);
    EXPECT_FLOAT_EQ(float(orange.greenF()), 128.f / 255.f);
    EXPECT_DOUBLE_EQ(orange.blueF(), 0.0);
    EXPECT_EQ(orange.alpha(), 255);
}

// The base Theme never asks the source and answers fixed defaults, including white head text, text
// shadows on and bundled logos.
TEST_F(ThemeTest, BaseThemeAnswersTheDefaultsAndFetchesNothing) {
    Theme theme;
    theme.fetchTheme();
    testsupport::drainMainQueue();
    EXPECT_EQ(m_source->themeRequests, 0);
    EXPECT_EQ(theme.highlightColor(), QColor::fromRgbF(0.98f, 0.6f, 0.01f));
    EXPECT_EQ(theme.buttonColor(), QColor::fromRgbF(0.96f, 0.96f, 0.96f));
    EXPECT_EQ(theme.loginBottomColor(), QColor::fromRgbF(0.7f, 0.7f, 0.7f));
    EXPECT_EQ(theme.headTextColor(), QColor(Qt::white));
    EXPECT_TRUE(theme.showTextShadow());
    EXPECT_FALSE(theme.logoImage().isNull());
    EXPECT_FALSE(theme.loginLogoImage().isNull());
}

// One good entry, one unparseable text and one number: only the good one is used. The rest, like
// the missing keys, fall back to the appearance defaults.
TEST_F(ThemeTest, SavedColoursAreAnsweredAndUnreadableOnesFallBackToTheDefault) {
    core::UserDefaults::standard().setValue(QStringLiteral("theme_color"),
                                            QVariantMap{{QStringLiteral("highlight"), QStringLiteral("#FF8000")},
                                                        {QStringLiteral("button"), QStringLiteral("not a colour")},
                                                        {QStringLiteral("text"), 42}});
    const CMSTheme theme;
    EXPECT_EQ(theme.highlightColor(), kOrange);
    EXPECT_EQ(theme.buttonColor(), ui::Appearance::defaultButtonColor());
    EXPECT_EQ(theme.textColor(), ui::Appearance::defaultTextColor());
    EXPECT_EQ(theme.loginTopColor(), ui::Appearance::defaultLoginTopColor());
    EXPECT_FALSE(theme.showTextShadow()) << "no saved switch means no shadows";
}

// The colours are applied as soon as the answer arrives, but completion and the theme-switch
// notification wait until both logos are in.
TEST_F(ThemeTest, ValidAnswerWithBothLogosCompletesOnceBothArriveAndIsKept) {
    // On a tablet the bar logo is looked up in the 160 folder and the login logo in the 800 folder
    // under logo_path.
    m_source->logos.insert(QStringLiteral("/media/logos/160/nav.png"), filledImage(QSize(8, 4), kNavyLogo));
    m_source->logos.insert(QStringLiteral("/media/logos/800/login.png"), filledImage(QSize(16, 8), kGreenLogo));
    const std::unique_ptr<CMSTheme> theme = fetched(validAnswer());

    EXPECT_EQ(m_source->requestedLogos,
              (QStringList{QStringLiteral("/media/logos/160/nav.png"), QStringLiteral("/media/logos/800/login.png")}));
    EXPECT_TRUE(theme->setupCompleted());
    EXPECT_FALSE(theme->logoSetupCompleted());
    EXPECT_EQ(m_completions, 0);
    EXPECT_EQ(m_switchEvents, 0);

    const ui::Appearance& appearance = ui::Appearance::shared();
    EXPECT_EQ(appearance.highlightColor(), kOrange);
    // The tint follows the highlight colour.
    EXPECT_EQ(appearance.tintColor(), kOrange);
    EXPECT_EQ(appearance.textColor(), QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(appearance.backgroundColorDark(), QColor(0x20, 0x20, 0x20));
    EXPECT_EQ(appearance.buttonColor(), ui::Appearance::defaultButtonColor()) << "\"button\" not in the answer";
    EXPECT_TRUE(appearance.showTextShadow()) << "no \"text_shadow\" in the answer means shadows on";

    // Only now do the logos arrive: completion runs once and one switch event is posted.
    m_source->releaseLogos();
    EXPECT_TRUE(theme->logoSetupCompleted());
    EXPECT_TRUE(theme->loginLogoSetupCompleted());
    EXPECT_EQ(m_completions, 1);
    EXPECT_EQ(m_failures, 0);
    EXPECT_EQ(m_switchEvents, 1);

    for (const char* name : {"logo.png", "loginLogo.png"}) {
        SCOPED_TRACE(name);
        QFile file(documentsFile(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.read(8).startsWith("\x89PNG"));
        // Kept logos must have no group or other read or write bits set.
        EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                  QFile::Permissions());
    }
    EXPECT_EQ(theme->logoImage().size(), QSize(8, 4));
    EXPECT_EQ(theme->logoImage().pixelColor(2, 2), kNavyLogo);
    EXPECT_EQ(theme->loginLogoImage().size(), QSize(16, 8));
    EXPECT_EQ(theme->loginLogoImage().pixelColor(2, 2), kGreenLogo);

    // Once complete, every later check runs at once and tells the observers again.
    int late = 0;
    theme->executeBlockAfterCompleteSetup([&late] { ++late; });
    theme->setupAppearance();
    EXPECT_EQ(late, 1);
    EXPECT_EQ(m_completions, 1);
    // Two more switch events follow the late block and setupAppearance, while the first completion
    // block still counted once.
    EXPECT_EQ(m_switchEvents, 3);

    // A later process starts from what was kept.
    const CMSTheme restarted;
    // A fresh theme reads the saved colours, shadow switch and logo file without fetching
    // anything.
    EXPECT_EQ(restarted.highlightColor(), kOrange);
    EXPECT_TRUE(restarted.showTextShadow());
    EXPECT_EQ(restarted.colorDictionary(), theme->colorDictionary());
    EXPECT_EQ(restarted.logoImage().pixelColor(0, 0), kNavyLogo);
}

// On a phone the bar logo comes from the 80 folder, and with no login logo only one request is
// made and awaited.
TEST_F(ThemeTest, WithoutLoginLogoOnlyTheBarLogoIsFetchedAndAwaited) {
    ui::Device::set(ui::Idiom::Phone, QSize(375, 667));
    json answer = validAnswer();
    answer.erase("login_screen_logo");
    // No leading or trailing slash; the expected path shows that a slash still separates folder
    // and size.
    answer["logo_path"] = "media/logos";
    m_source->logos.insert(QStringLiteral("media/logos/80/nav.png"), filledImage(QSize(4, 4), kNavyLogo));
    const std::unique_ptr<CMSTheme> theme = fetched(answer);

    EXPECT_EQ(m_source->requestedLogos, QStringList{QStringLiteral("media/logos/80/nav.png")});
    // With no login logo in the answer, that part counts as done at once.
    EXPECT_TRUE(theme->loginLogoSetupCompleted());
    EXPECT_TRUE(theme->setupCompleted());
    EXPECT_EQ(m_completions, 0);
    m_source->releaseLogos();
    EXPECT_EQ(m_completions, 1);
    EXPECT_EQ(m_switchEvents, 1);
    // Nothing is saved for the absent login logo.
    EXPECT_FALSE(QFileInfo::exists(documentsFile("loginLogo.png")));
    EXPECT_FALSE(theme->loginLogoImage().isNull()) << "the image resource stands in";
}

// A null logo_path means no logo requests, so the setup completes straight away; text_shadow false
// is both applied and saved.
TEST_F(ThemeTest, NullLogoPathFetchesNoLogoAndCompletesWithTheAppearance) {
    json answer = validAnswer();
    answer["logo_path"] = nullptr;
    answer["text_shadow"] = false;
    const std::unique_ptr<CMSTheme> theme = fetched(answer);

    EXPECT_TRUE(m_source->requestedLogos.isEmpty());
    EXPECT_TRUE(theme->logoSetupCompleted());
    EXPECT_TRUE(theme->loginLogoSetupCompleted());
    EXPECT_EQ(m_completions, 1);
    EXPECT_EQ(m_switchEvents, 1);
    EXPECT_FALSE(theme->showTextShadow());
    EXPECT_FALSE(ui::Appearance::shared().showTextShadow());
    EXPECT_FALSE(core::UserDefaults::standard().boolValue(QStringLiteral("text_shadow")));
}

// A logo kept from before survives a null image answer for the bar logo and an error for the login
// logo, and the setup still completes.
TEST_F(ThemeTest, LogosThatCannotBeFetchedLeaveTheSavedOnesAndStillComplete) {
    const QImage saved = filledImage(QSize(4, 4), kGreenLogo);
    ASSERT_TRUE(saved.save(documentsFile("logo.png"), "PNG"));
    // The bar logo answers with nothing (offline), the login logo with an error.
    m_source->logos.insert(QStringLiteral("/media/logos/160/nav.png"), QImage());
    const std::unique_ptr<CMSTheme> theme = fetched(validAnswer());
    m_source->releaseLogos();

    EXPECT_EQ(m_completions, 1);
    EXPECT_EQ(theme->logoImage().pixelColor(0, 0), kGreenLogo);
    EXPECT_FALSE(QFileInfo::exists(documentsFile("loginLogo.png")));
}

// Each case breaks the answer's shape: not an object, a required key missing, or colours given as
// text. Every one must fail without touching colours, saved settings or logos.
TEST_F(ThemeTest, MalformedAnswersFailTheSetupAndChangeNothing) {
    json noDictionary = json::array({validAnswer()});
    std::vector<std::pair<const char*, json>> cases{{"not a dictionary", noDictionary}};
    for (const char* key : {"logo", "color", "success", "status"}) {
        json answer = validAnswer();
        answer.erase(key);
        cases.emplace_back(key, answer);
    }
    json textColors = validAnswer();
    textColors["color"] = "#FF8000";
    cases.emplace_back("colour not a dictionary", textColors);

    for (const auto& [name, answer] : cases) {
        SCOPED_TRACE(name);
        // Counters and requested paths are reset per case, because the fixture lives across the
        // whole loop.
        m_completions = m_failures = 0;
        m_source->requestedLogos.clear();
        const std::unique_ptr<CMSTheme> theme = fetched(answer);
        EXPECT_TRUE(theme->setupFailed());
        EXPECT_FALSE(theme->setupCompleted());
        EXPECT_EQ(m_failures, 1);
        EXPECT_EQ(m_completions, 0);
        EXPECT_TRUE(m_source->requestedLogos.isEmpty());
        EXPECT_EQ(theme->highlightColor(), ui::Appearance::defaultHighlightColor());
        EXPECT_EQ(ui::Appearance::shared().highlightColor(), ui::Appearance::defaultHighlightColor());
        EXPECT_FALSE(core::UserDefaults::standard().contains(QStringLiteral("theme_color")));
        EXPECT_FALSE(core::UserDefaults::standard().contains(QStringLiteral("text_shadow")));

        // The failure has happened: a block handed in later runs at once, and the completion never comes.
        int late = 0;
        theme->executeBlockAfterFailedSetup([&late] { ++late; });
        EXPECT_EQ(late, 1);
    }
    // No switch event is posted in any of the cases.
    EXPECT_EQ(m_switchEvents, 0);
}

// With no stored answer the fake request fails, which fails the setup through the failure block.
TEST_F(ThemeTest, FailedRequestFailsTheSetup) {
    const std::unique_ptr<CMSTheme> theme = fetched(std::nullopt);
    EXPECT_TRUE(theme->setupFailed());
    EXPECT_EQ(m_failures, 1);
    EXPECT_EQ(m_completions, 0);
}

// A well-formed answer flagged unsuccessful, or with a non-200 status, neither completes nor
// fails. Its colours are kept and saved but not applied to the shared appearance, and the first
// error text, if any, is shown once in a one-button alert.
TEST_F(ThemeTest, InvalidThemeShowsTheFirstErrorOnceAndKeepsTheColoursWithoutApplyingThem) {
    struct Case {
        const char* name;
        bool success;
        int status;
        json errors;
        QString alertMessage;  // empty: no alert
    };
    const Case cases[] = {
        {"not successful", false, 200, json::array({"Theme is broken", "Second problem"}),
         QStringLiteral("Theme is broken")},
        {"status 500", true, 500, json::array({"Server trouble"}), QStringLiteral("Server trouble")},
        {"no error texts", false, 403, json::array(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::AlertHost::shared().reset();
        m_completions = m_failures = 0;
        json answer = validAnswer();
        // No logo path, so no logo requests can be made.
        answer["logo_path"] = nullptr;
        answer["success"] = c.success;
        answer["status"] = c.status;
        answer["errors"] = c.errors;
        const std::unique_ptr<CMSTheme> theme = fetched(answer);

        EXPECT_FALSE(theme->setupCompleted());
        EXPECT_FALSE(theme->setupFailed());
        EXPECT_EQ(m_completions, 0);
        EXPECT_EQ(m_failures, 0);
        EXPECT_EQ(theme->highlightColor(), kOrange);
        EXPECT_EQ(ui::Appearance::shared().highlightColor(), ui::Appearance::defaultHighlightColor());
        EXPECT_EQ(CMSTheme().highlightColor(), kOrange) << "the colours are kept";

        const std::shared_ptr<ui::AlertController> alert = ui::AlertHost::shared().currentAlert();
        if (c.alertMessage.isEmpty()) {
            EXPECT_FALSE(alert);
            continue;
        }
        ASSERT_TRUE(alert);
        // Just one alert, with nothing queued behind it, even when the answer carries two error
        // texts.
        EXPECT_EQ(ui::AlertHost::shared().queuedCount(), 0u);
        EXPECT_EQ(ui::testkit::visibleAlerts().size(), 1);
        EXPECT_EQ(alert->title(), LanguageSwitcher::get(QStringLiteral("ERROR"), QStringLiteral("Error")));
        EXPECT_EQ(alert->message(), c.alertMessage);
        ASSERT_EQ(alert->buttonCount(), 1);
        EXPECT_EQ(alert->buttonTitle(alert->cancelButtonIndex()),
                  LanguageSwitcher::get(QStringLiteral("CANCEL"), QStringLiteral("Cancel")));
    }
    EXPECT_EQ(m_switchEvents, 0);
}

// Destroying the theme before the queued answer runs drops the answer: no logos are requested and
// the appearance is untouched.
TEST_F(ThemeTest, AnswerArrivingAfterTheThemeIsGoneIsDropped) {
    m_source->answer = validAnswer();
    auto theme = std::make_unique<CMSTheme>();
    theme->fetchTheme();
    theme.reset();
    testsupport::drainMainQueue();
    EXPECT_TRUE(m_source->requestedLogos.isEmpty());
    EXPECT_EQ(ui::Appearance::shared().highlightColor(), ui::Appearance::defaultHighlightColor());
}

// Shelf cell labels are bold and sized by idiom: 17 on a tablet, 12 on a phone. They take the
// saved text colour, and take the saved shadow colour only while the shadow switch is on.
TEST_F(ThemeTest, ShelfCellsFollowTheIdiomAndTheShadowSwitch) {
    struct Case {
        ui::Idiom idiom;
        bool shadows;
        int fontSize;
        QSize cellSize;
    };
    const Case cases[] = {
        {ui::Idiom::Tablet, true, 17, QSize(192, 192)},
        {ui::Idiom::Phone, false, 12, QSize(95, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fontSize);
        ui::Device::set(c.idiom, QSize(800, 600));
        // Saved before the theme is built, so the new theme reads them.
        core::UserDefaults::standard().setValue(QStringLiteral("text_shadow"), c.shadows);
        core::UserDefaults::standard().setValue(
            QStringLiteral("theme_color"), QVariantMap{{QStringLiteral("text"), QStringLiteral("#102030")},
                                                       {QStringLiteral("shadow_color"), QStringLiteral("#FF8000")}});
        const CMSTheme theme;
        ui::Label label;
        theme.styleShelfCell(&label);
        EXPECT_TRUE(label.font().bold());
        EXPECT_EQ(label.font().pixelSize(), c.fontSize);
        EXPECT_EQ(label.textColor(), QColor(0x10, 0x20, 0x30));
        EXPECT_EQ(label.shadowColor().isValid(), c.shadows);
        if (c.shadows) {
            EXPECT_EQ(label.shadowColor(), kOrange);
            EXPECT_EQ(label.shadowOffset(), QPointF(0, 1));
        }
        // The cell size depends on idiom: 192 square on a tablet, 95×100 on a phone.
        EXPECT_EQ(Theme::shelfCellSize(), c.cellSize);
    }
}

// The active theme is one object every time, and it is a CMSTheme.
TEST_F(ThemeTest, ActiveThemeIsOneCmsTheme) {
    Theme& active = Theme::activeTheme();
    EXPECT_EQ(&active, &Theme::activeTheme());
    EXPECT_NE(dynamic_cast<CMSTheme*>(&active), nullptr);
}

}  // namespace

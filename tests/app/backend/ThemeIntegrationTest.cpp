// The server's theme reaches the screens: colours into the app-wide appearance, the logos into the Documents
// folder, and an invalid theme into one alert; fetched from the emulator over the REST client.
#include "app/foundation/alerts/AlertManager.h"
#include "app/foundation/theme/CMSTheme.h"
#include "app/foundation/theme/GradientButton.h"
#include "app/foundation/theme/ThemeImageBuilder.h"
#include "app/foundation/theme/ThemeSource.h"
#include "platform/core/Container.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/app/backend/BackendTestWorld.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>

#include <string>
#include <vector>

namespace backendtest {
namespace {

// Hue of orange, clearly saturated: a tint of the theme's highlight "#FF8000".
bool isOrangeTint(const QColor& color) {
    // hsvHue is -1 for a grey, so greys fail; "#FF8000" itself gives hue 30, saturation 255 and
    // value 255 and passes, while the saturation and value floors reject pale or dark shades of
    // that hue.
    const int hue = color.hsvHue();
    return hue >= 15 && hue <= 45 && color.hsvSaturation() > 90 && color.value() > 120;
}

// Each test fetches through the shared theme source and starts from the default appearance, so
// colours applied by one test never reach the next.
class ThemeIntegrationTest : public BackendTestWorld {
protected:
    void SetUp() override {
        BackendTestWorld::SetUp();
        ThemeSource::setShared(InterfaceManager::themeSource());
        ui::Appearance::shared().resetToDefaults();
        // The logos are deleted first, so finding them later proves that this fetch wrote them.
        for (const char* name : {CMSTheme::kLogoFileName, CMSTheme::kLoginLogoFileName}) {
            QFile::remove(QDir(core::Container::documentsPath()).filePath(QLatin1String(name)));
        }
    }
    void TearDown() override {
        ThemeSource::setShared(nullptr);
        ui::Appearance::shared().resetToDefaults();
        // Drops images tinted during the test, which would otherwise outlive the reset appearance.
        ThemeImageBuilder::activeImageBuilder().invalidateCache();
        BackendTestWorld::TearDown();
    }
};

TEST_F(ThemeIntegrationTest, TheServerThemeTintsControlsAndStoresTheLogos) {
    CMSTheme theme;
    int switches = 0;
    QObject observerOwner;
    // Counts the theme-switch notifications; the observer is removed through its owner at the end
    // of the test.
    core::NotificationCenter::defaultCenter().addObserver(&observerOwner, QStringLiteral("ThemeSwitchEvent"),
                                                          [&](const core::Notification&) { ++switches; });
    bool completed = false;
    theme.executeBlockAfterCompleteSetup([&] { completed = true; });
    theme.fetchTheme();
    // The completion block is queued before the fetch; ASSERT_TRUE stops the test if spinUntil
    // gives up before the block runs.
    ASSERT_TRUE(testsupport::spinUntil([&] { return completed; }));
    // One fetch, one switch: a second event would mean the theme was applied twice.
    EXPECT_EQ(switches, 1);
    EXPECT_EQ(ui::Appearance::shared().highlightColor(), QColor(255, 128, 0));
    EXPECT_FALSE(theme.showTextShadow());

    const QDir documents(core::Container::documentsPath());
    for (const char* name : {CMSTheme::kLogoFileName, CMSTheme::kLoginLogoFileName}) {
        const QImage logo(documents.filePath(QLatin1String(name)));
        EXPECT_FALSE(logo.isNull()) << name;
    }
    EXPECT_FALSE(theme.logoImage().isNull());
    // Tablet sizes: the navigation-bar logo at 160, the login logo at 800.
    std::vector<std::string> logoRequests;
    for (const std::string& request : loggedRequests()) {
        // Only logo downloads are counted, one per file stored above.
        if (request.find("/uploads/logos/") != std::string::npos) {
            logoRequests.push_back(request);
        }
    }
    EXPECT_EQ(logoRequests.size(), 2u);

    // Dropped so the images below are built from the colours just applied, not taken from a cache.
    ThemeImageBuilder::activeImageBuilder().invalidateCache();
    QWidget sheet;
    sheet.setStyleSheet(QStringLiteral("background: #e0e0e0"));
    auto* layout = new QHBoxLayout(&sheet);
    auto* button = new GradientButton(QStringLiteral("Download"), &sheet);
    button->setImage(QPixmap::fromImage(ThemeImageBuilder::activeImageBuilder().buttonImageDownload()));
    button->setImageIsTemplate(true);
    button->setFixedSize(170, 56);
    layout->addWidget(button);
    auto* badge = new QLabel(&sheet);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(QPixmap::fromImage(ThemeImageBuilder::activeImageBuilder().imageForFavoriteFiles()));
    layout->addWidget(badge);
    sheet.resize(360, 120);
    sheet.show();
    // The sheet is grabbed to a PNG and read back, so the checks see rendered pixels.
    const QString path = ui::testkit::grabPng(&sheet, QStringLiteral("server-theme-orange"));
    ASSERT_FALSE(path.isEmpty());
    const QImage shot(path);
    ASSERT_FALSE(shot.isNull());
    int orangeButtonPixels = 0;
    // Four pixels are trimmed from each edge and every second pixel sampled in each direction: the
    // 170 by 56 button leaves 162 by 48, about 81 by 24 samples, of which more than ten must be
    // orange.
    const QRect buttonArea = button->geometry().adjusted(4, 4, -4, -4);
    for (int y = buttonArea.top(); y <= buttonArea.bottom(); y += 2) {
        for (int x = buttonArea.left(); x <= buttonArea.right(); x += 2) {
            orangeButtonPixels += isOrangeTint(shot.pixelColor(x, y)) ? 1 : 0;
        }
    }
    EXPECT_GT(orangeButtonPixels, 10) << "the button's icon is not tinted orange";
    // A point 15 pixels left of the badge's centre must be orange; on failure its colour name is
    // printed.
    const QPoint square = badge->geometry().center() + QPoint(-15, 0);
    EXPECT_TRUE(isOrangeTint(shot.pixelColor(square))) << shot.pixelColor(square).name().toStdString();
    core::NotificationCenter::defaultCenter().removeObservers(&observerOwner);
}

TEST_F(ThemeIntegrationTest, AnInvalidThemeShowsItsFirstErrorOnce) {
    // Switches the emulator to the invalid theme; the expectations below show it carries a green
    // highlight and no logo.
    control("POST", "/_control/theme/toggle");
    CMSTheme theme;
    bool completed = false;
    theme.executeBlockAfterCompleteSetup([&] { completed = true; });
    theme.fetchTheme();
    ASSERT_TRUE(testsupport::spinUntil([] { return !ui::testkit::visibleAlerts().isEmpty(); }));
    // Drained after the first alert, so any further queued alert would show up before the check
    // for exactly one.
    testsupport::drainMainQueue();
    EXPECT_EQ(ui::testkit::visibleAlerts(), QStringList{QStringLiteral("Error")});
    ASSERT_NE(AlertManager::sharedInstance().currentAlert(), nullptr);
    EXPECT_EQ(AlertManager::sharedInstance().currentAlert()->message(), QStringLiteral("The theme has no logo."));
    EXPECT_TRUE(ui::testkit::pressAlertButton(QStringLiteral("Cancel")));
    testsupport::drainMainQueue();
    EXPECT_TRUE(ui::testkit::visibleAlerts().isEmpty());
    // Cancelling neither runs the completion block nor marks the setup failed; a failed setup is
    // the separate outcome checked in the next test.
    EXPECT_FALSE(completed);
    EXPECT_FALSE(theme.setupFailed());
    // The colours of a well-formed answer are kept, but not applied.
    EXPECT_EQ(theme.highlightColor(), QColor(0, 255, 0));
    EXPECT_EQ(ui::Appearance::shared().highlightColor(), ui::Appearance::defaultHighlightColor());
}

TEST_F(ThemeIntegrationTest, ADeeplyNestedThemeFailsTheSetupAndChangesNothing) {
    // Nested far deeper than any theme: printing or copying such a value would recurse once per level.
    const std::string nested = std::string(100000, '[') + std::string(100000, ']');
    struct DeepCase {
        const char* name;
        std::string body;
    };
    const std::vector<DeepCase> cases = {
        {"the whole answer", nested},
        {"the errors of a theme marked invalid",
         R"({"success":false,"status":500,"color":{"highlight":"#00FF00"},"logo":null,"errors":)" + nested + "}"},
    };
    for (const DeepCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The emulator answers the theme request with this body once.
        addFault({{"method", "GET"}, {"path", "/api2/theme/dump"}, {"kind", "body"}, {"body", c.body}, {"times", 1}});
        CMSTheme theme;
        theme.fetchTheme();
        // Waits for the failure flag, since no completion block is set here.
        ASSERT_TRUE(testsupport::spinUntil([&] { return theme.setupFailed(); }));
        testsupport::drainMainQueue();
        EXPECT_TRUE(ui::testkit::visibleAlerts().isEmpty());
        // No alert is shown and nothing from the answer is kept, unlike the invalid theme above,
        // whose colours were kept.
        EXPECT_TRUE(theme.colorDictionary().isEmpty());
        EXPECT_EQ(ui::Appearance::shared().highlightColor(), ui::Appearance::defaultHighlightColor());
    }
}

}  // namespace
}  // namespace backendtest

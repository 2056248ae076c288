// The toolbar's icons, the line-style panel's captions and the help text stay readable whatever colours the server
// theme brings: for the built-in look, the demo's two themes and themes whose text colour fails on their own
// backgrounds, measured against what the toolbar and its popovers paint, at both idioms, with screenshots.
#include "QVRedlining/QVRedliningGradientButton.h"
#include "QVRedlining/QVRedliningHelpViewController.h"
#include "QVRedlining/QVRedliningLineStyleButton.h"
#include "QVRedlining/QVRedliningLineStyleViewController.h"
#include "QVRedlining/QVRedliningMenuViewController.h"
#include "emulator/generate/ContentTables.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testkit/TestKit.h"
#include "tests/QVRedlining/toolbar/ToolbarTestSupport.h"
#include "tests/support/ContrastThemes.h"

#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace toolbartest {
namespace {

namespace contrast = ui::contrast;

// One parameter of the themed suite. Its name labels the generated test and appears in screenshot
// file names.
struct ThemeCase {
    std::string name;
    // None for the built-in look.
    const emulator::tables::ThemeColors* colours;
};

// Lets gtest print the theme's name, rather than raw bytes, when it reports a parameter.
void PrintTo(const ThemeCase& theme, std::ostream* out) {
    *out << theme.name;
}

// Five cases: the built-in look, the demo's two themes, and two themes from the contrast test
// support.
std::vector<ThemeCase> themeCases() {
    return {{"builtin", nullptr},
            {"demo", &emulator::tables::defaultThemeColors()},
            {"demo_alternate", &emulator::tables::alternateThemeColors()},
            {"dark_text_on_dark", &contrastthemes::kDarkTextOnDark},
            {"light_text_on_light", &contrastthemes::kLightTextOnLight}};
}

// The theme's colours as the app applies them app-wide; the toolbar only ever reads them from there.
void applyColours(const emulator::tables::ThemeColors* colours) {
    ui::Appearance& appearance = ui::Appearance::shared();
    // Resetting first means no colour from an earlier parameter survives, and a null theme stops
    // here with the built-in look.
    appearance.resetToDefaults();
    if (colours == nullptr) {
        return;
    }
    // Theme colours are colour names parsed by QColor. The highlight colour feeds both highlight
    // and tint.
    auto colour = [](const char* name) { return QColor(QString::fromLatin1(name)); };
    appearance.setHighlightColor(colour(colours->highlight));
    appearance.setTintColor(colour(colours->highlight));
    appearance.setBackgroundColorLight(colour(colours->backgroundLight));
    appearance.setBackgroundColorDark(colour(colours->backgroundDark));
    appearance.setTextColor(colour(colours->text));
    appearance.setHeadTextColor(colour(colours->headText));
    appearance.setTextButtonColor(colour(colours->textButton));
    appearance.setButtonColor(colour(colours->button));
    appearance.setTextShadowColor(colour(colours->shadow));
}

// On failure, both colours are printed as hex names so the failing pair can be read from the log.
void expectReadable(const std::string& what, const QColor& text, const QColor& background) {
    EXPECT_GE(contrast::contrastRatio(text, background), contrast::kMinimumTextContrast)
        << what << ": " << text.name().toStdString() << " on " << background.name().toStdString();
}

// What `widget` paints at `point` (its own coordinates).
QColor paintedAt(QWidget* widget, const QPoint& point) {
    // grab() renders at the device pixel ratio, so the logical point is scaled into pixel
    // coordinates before sampling.
    const QImage image = widget->grab().toImage();
    return image.pixelColor(point * image.devicePixelRatio());
}

class ThemedToolbarTest : public ToolbarTest, public ::testing::WithParamInterface<ThemeCase> {
protected:
    // The order matters here. The base SetUp resets Appearance to defaults, so the theme must be
    // applied after it or it would be wiped.
    void SetUp() override {
        ToolbarTest::SetUp();
        applyColours(GetParam().colours);
    }
    void TearDown() override {
        ToolbarTest::TearDown();
        // Resetting again means suites that run later see the default look.
        ui::Appearance::shared().resetToDefaults();
    }

    // For example, "theme-demo-redlining-help-phone".
    QString shotName(const char* screen, const char* idiom) const {
        return QStringLiteral("theme-%1-redlining-%2-%3")
            .arg(QString::fromStdString(GetParam().name), QString::fromLatin1(screen), QString::fromLatin1(idiom));
    }
};

TEST_P(ThemedToolbarTest, IconsCaptionsAndHelpAreReadable) {
    const struct {
        const char* name;
        ui::Idiom idiom;
        const char* layout;
    } idioms[] = {{"tablet", ui::Idiom::Tablet, QVRedliningMenuViewController::kLayoutLandscape},
                  {"phone", ui::Idiom::Phone, QVRedliningMenuViewController::kLayoutPortrait}};
    for (const auto& idiom : idioms) {
        SCOPED_TRACE(idiom.name);
        showToolbar(idiom.idiom, QString::fromLatin1(idiom.layout));
        // Each icon against the bar beside it (a resting button paints nothing under its icon's corners).
        QWidget* bar = m_toolbar->view();
        for (QVRedliningGradientButton* button : m_toolbar->menuButtons()) {
            // Disabled, active and one-colour-filled buttons are skipped, so only resting icons
            // are measured against the bar.
            if (!button->isEnabled() || button->active() || button->fillWithOneColor()) {
                continue;
            }
            // The geometry is in the bar's coordinates, so an offset of (3, 3) from the top left
            // samples a corner where the bar shows through.
            const QColor under = paintedAt(bar, button->geometry().topLeft() + QPoint(3, 3));
            expectReadable(button->imageName().toStdString(), button->iconTint(), under);
        }

        touch(m_toolbar->lineStyleButton());
        QVRedliningLineStyleViewController* panel = m_toolbar->lineStylePopover();
        ASSERT_NE(panel, nullptr);
        // The pixel at (2, 2) stands for the whole panel's background.
        const QColor panelBackground = paintedAt(panel->view(), QPoint(2, 2));
        for (QLabel* caption : {panel->widthLabel(), panel->alphaLabel()}) {
            // The caption's WindowText palette role is the colour tested against that background.
            expectReadable(caption->text().toStdString(), caption->palette().color(QPalette::WindowText),
                           panelBackground);
        }
        EXPECT_FALSE(ui::testkit::grabPng(m_window.get(), shotName("linestyle", idiom.name)).isEmpty());
        panel->dismiss(false);
        settle();

        // In help mode, touching undo opens the help popover instead, whose top controller must be
        // the help view controller.
        touch(m_toolbar->helpButton());
        touch(m_toolbar->undoButton());
        ASSERT_NE(m_toolbar->helpPopover(), nullptr);
        auto* help = qobject_cast<QVRedliningHelpViewController*>(m_toolbar->helpPopover()->topViewController());
        ASSERT_NE(help, nullptr);
        expectReadable("help", help->label()->palette().color(QPalette::WindowText),
                       paintedAt(help->view(), QPoint(2, 2)));
        EXPECT_FALSE(ui::testkit::grabPng(m_window.get(), shotName("help", idiom.name)).isEmpty());
        // Dropping the window lets the next idiom's showToolbar start from a fresh one.
        m_window.reset();
        settle();
    }
}

// Test names come from ThemeCase::name, so each name must be a valid gtest identifier, as the
// letters-and-underscores names are.
INSTANTIATE_TEST_SUITE_P(Themes, ThemedToolbarTest, ::testing::ValuesIn(themeCases()),
                         [](const ::testing::TestParamInfo<ThemeCase>& param) { return param.param.name; });

}  // namespace
}  // namespace toolbartest

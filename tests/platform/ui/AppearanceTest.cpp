/*
 * Checks the shared Appearance singleton: change signals only on real changes, tint falling back
 * to the highlight, the built-in defaults, and Label reading colours when asked. The fixture
 * destructor restores the defaults so later tests start from them.
 */
#include "platform/ui/Appearance.h"
#include "platform/ui/Label.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

class AppearanceTest : public ::testing::Test {
protected:
    ~AppearanceTest() override { ui::Appearance::shared().resetToDefaults(); }
};

// A repeated identical colour emits nothing. The first setShowTextShadow(false) counts because the
// default is true; the repeat does not. resetToDefaults emits once more, giving 3.
TEST_F(AppearanceTest, AnnouncesRealChangesOnly) {
    auto& appearance = ui::Appearance::shared();
    QSignalSpy spy(&appearance, &ui::Appearance::changed);
    appearance.setHighlightColor(QColor(255, 0, 0));
    EXPECT_EQ(spy.count(), 1);
    appearance.setHighlightColor(QColor(255, 0, 0));
    EXPECT_EQ(spy.count(), 1);
    appearance.setShowTextShadow(false);
    appearance.setShowTextShadow(false);
    EXPECT_EQ(spy.count(), 2);
    appearance.resetToDefaults();
    EXPECT_EQ(spy.count(), 3);
    EXPECT_EQ(appearance.highlightColor(), ui::Appearance::defaultHighlightColor());
    EXPECT_TRUE(appearance.showTextShadow());
}

// An invalid QColor clears the explicit tint, so tintColor follows the highlight again.
TEST_F(AppearanceTest, TintFollowsTheHighlightUntilSetItself) {
    auto& appearance = ui::Appearance::shared();
    appearance.setHighlightColor(QColor(0, 128, 0));
    EXPECT_EQ(appearance.tintColor(), QColor(0, 128, 0));
    appearance.setTintColor(QColor(0, 0, 255));
    EXPECT_EQ(appearance.tintColor(), QColor(0, 0, 255));
    appearance.setTintColor(QColor());
    EXPECT_EQ(appearance.tintColor(), QColor(0, 128, 0));
}

// Compared with tolerances because channel values are stored with limited precision.
TEST_F(AppearanceTest, DefaultsAreTheBuiltInLook) {
    const auto& appearance = ui::Appearance::shared();
    EXPECT_EQ(appearance.headTextColor(), QColor(Qt::white));
    EXPECT_NEAR(appearance.highlightColor().redF(), 0.98, 0.005);
    EXPECT_NEAR(appearance.highlightColor().greenF(), 0.6, 0.005);
    EXPECT_NEAR(appearance.backgroundColorLight().redF(), 0.92, 0.005);
    EXPECT_NEAR(appearance.loginBottomColor().blueF(), 0.7, 0.005);
    EXPECT_EQ(appearance.textShadowColor(), QColor(Qt::white));
}

// A label with no colour of its own reads the appearance's text colour at query time; its own
// colour wins. A following shadow obeys showTextShadow, but an explicit shadow colour is drawn
// regardless.
TEST_F(AppearanceTest, ControlsReadTheCurrentColoursWhenAsked) {
    ui::Label label(QStringLiteral("Title"));
    ui::Appearance::shared().setTextColor(QColor(10, 20, 30));
    EXPECT_EQ(label.textColor(), QColor(10, 20, 30));
    label.setTextColor(QColor(1, 2, 3));
    EXPECT_EQ(label.textColor(), QColor(1, 2, 3));

    label.setFollowsAppearanceShadow(true);
    EXPECT_TRUE(label.drawsShadow());
    ui::Appearance::shared().setShowTextShadow(false);
    EXPECT_FALSE(label.drawsShadow());
    label.setShadowColor(Qt::black);
    EXPECT_TRUE(label.drawsShadow()) << "an explicit shadow colour is always drawn";
}

#include "platform/ui/Contrast.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace contrast = ui::contrast;

QColor hex(const char* text) {
    return QColor(QString::fromLatin1(text));
}

TEST(Contrast, RatiosFollowRelativeLuminanceInEitherOrder) {
    struct Case {
        const char* a;
        const char* b;
        double ratio;
    };
    const Case cases[] = {
        {"#000000", "#FFFFFF", 21.0},
        {"#FFFFFF", "#000000", 21.0},
        {"#7F7F7F", "#7F7F7F", 1.0},
        // The lightest grey that still passes on white, and the next one up, which does not.
        {"#767676", "#FFFFFF", 4.54},
        {"#777777", "#FFFFFF", 4.48},
        {"#C8102E", "#FFFFFF", 5.89},
        {"#1E1E1E", "#2B2B2B", 1.18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " on " + c.b);
        EXPECT_NEAR(contrast::contrastRatio(hex(c.a), hex(c.b)), c.ratio, 0.01);
    }
    EXPECT_DOUBLE_EQ(contrast::relativeLuminance(Qt::black), 0.0);
    EXPECT_DOUBLE_EQ(contrast::relativeLuminance(Qt::white), 1.0);
    EXPECT_DOUBLE_EQ(contrast::minimumContrast(Qt::black, {}), 21.0);
    EXPECT_NEAR(contrast::minimumContrast(Qt::black, {Qt::white, hex("#777777")}), 4.69, 0.01);
}

// Whatever the theme pairs, the picked colour reads at 4.5:1 on every background it is drawn on, and a theme
// colour that already does is kept.
TEST(Contrast, ThePickedTextColourIsReadableOnAnyThemeBackground) {
    enum class Expect { Kept, Lighter, Darker };
    struct Case {
        const char* name;
        const char* preferred;
        QList<QColor> backgrounds;
        Expect expect;
    };
    const Case cases[] = {
        {"dark text on a light bar", "#1E1E1E", {hex("#F4F4F4")}, Expect::Kept},
        {"dark text on a dark bar", "#1E1E1E", {hex("#2B2B2B")}, Expect::Lighter},
        {"dark text on a dark gradient", "#1E1E1E", {hex("#3A3A3A"), hex("#252525"), hex("#101010")}, Expect::Lighter},
        {"light text on a light background", "#F0F0F0", {hex("#FAFAFA")}, Expect::Darker},
        {"light text on a light gradient", "#FFFFFF", {hex("#FFFFFF"), hex("#DDDDDD")}, Expect::Darker},
        {"dark text on a mid red button", "#1E1E1E", {hex("#C8102E")}, Expect::Lighter},
        {"red text on a mid red button", "#C8102E", {hex("#C8102E")}, Expect::Lighter},
        {"light text on a bright yellow", "#FFFFFF", {hex("#FFD400")}, Expect::Darker},
        {"mid grey on white", "#969696", {hex("#FFFFFF")}, Expect::Darker},
        {"orange highlight on white", "#FF9900", {hex("#FFFFFF")}, Expect::Darker},
        {"white on a dark blue", "#FFFFFF", {hex("#16324F")}, Expect::Kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QColor preferred = hex(c.preferred);
        const QColor picked = contrast::readableTextColor(preferred, c.backgrounds);
        EXPECT_GE(contrast::minimumContrast(picked, c.backgrounds), contrast::kMinimumTextContrast);
        EXPECT_EQ(picked.alpha(), 255);
        switch (c.expect) {
            case Expect::Kept:
                EXPECT_EQ(picked, preferred);
                break;
            case Expect::Lighter:
                EXPECT_GT(contrast::relativeLuminance(picked), contrast::relativeLuminance(preferred));
                break;
            case Expect::Darker:
                EXPECT_LT(contrast::relativeLuminance(picked), contrast::relativeLuminance(preferred));
                break;
        }
        // Only as far as needed: a colour that already passes is never swapped for another, and a chromatic theme
        // colour keeps its hue.
        if (preferred.hsvSaturation() > 0 && picked.hsvSaturation() > 0) {
            EXPECT_NEAR(picked.hsvHue(), preferred.hsvHue(), 3);
        }
    }
}

TEST(Contrast, AReplacedColourAimsForAComfortableRatioWhereItCan) {
    // Just passing would give a washed-out grey on the dark bar; the move goes on to 7:1.
    const QColor onDark = contrast::readableTextColor(hex("#1E1E1E"), {hex("#2B2B2B")});
    EXPECT_GE(contrast::contrastRatio(onDark, hex("#2B2B2B")), 7.0);
    EXPECT_LT(contrast::contrastRatio(onDark, hex("#2B2B2B")), 7.5);
    // A tint that must stay recognisable moves only as far as it must.
    const QColor tint = contrast::readableTextColor(hex("#FF9900"), {Qt::white}, contrast::kMinimumTextContrast,
                                                    contrast::kMinimumTextContrast);
    EXPECT_GE(contrast::contrastRatio(tint, Qt::white), 4.5);
    EXPECT_LT(contrast::contrastRatio(tint, Qt::white), 4.8);
    // Where 7:1 is out of reach, 4.5:1 is enough.
    const QColor onRed = contrast::readableTextColor(hex("#1E1E1E"), {hex("#C8102E")});
    EXPECT_GE(contrast::contrastRatio(onRed, hex("#C8102E")), 4.5);
}

TEST(Contrast, WhereNoColourPassesTheBetterOfWhiteAndBlackIsTaken) {
    // A text across a gradient from near black to near white cannot pass at both ends.
    EXPECT_EQ(contrast::readableTextColor(hex("#808080"), {hex("#202020"), hex("#F0F0F0")}), QColor(Qt::black));
    EXPECT_EQ(contrast::readableTextColor(hex("#808080"), {hex("#101010"), hex("#C0C0C0")}), QColor(Qt::white));
}

TEST(Contrast, MissingOrTranslucentThemeColoursGiveAnOpaqueReadableColour) {
    EXPECT_EQ(contrast::readableTextColor(QColor(), {Qt::white}), QColor(Qt::black));
    const QColor picked = contrast::readableTextColor(QColor(0, 0, 0, 40), {Qt::white});
    EXPECT_EQ(picked, QColor(Qt::black));
    EXPECT_EQ(picked.alpha(), 255);
}

// The shadow sets the text off: a dark one under light text, a light one or none under dark text.
TEST(Contrast, TheTextShadowContrastsWithTheText) {
    struct Case {
        const char* name;
        QColor text;
        QColor preferred;
        QColor expected;
    };
    const Case cases[] = {
        {"black under white is kept", Qt::white, Qt::black, Qt::black},
        {"white under dark is kept", hex("#1E1E1E"), Qt::white, Qt::white},
        {"black under dark is dropped", hex("#1E1E1E"), Qt::black, QColor()},
        {"dark blue under dark is dropped", hex("#102030"), hex("#223344"), QColor()},
        {"white under white turns dark", Qt::white, hex("#F0F0F0"), QColor(0, 0, 0, 160)},
        {"none asked under light text gives a dark one", Qt::white, QColor(), QColor(0, 0, 0, 160)},
        {"orange under dark blue is kept", hex("#102030"), hex("#FF8000"), hex("#FF8000")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QColor shadow = contrast::textShadowColor(c.text, c.preferred);
        EXPECT_EQ(shadow.isValid(), c.expected.isValid());
        if (c.expected.isValid()) {
            EXPECT_EQ(shadow, c.expected);
            EXPECT_GE(contrast::contrastRatio(shadow, c.text), 3.0);
        }
    }
}

TEST(Contrast, GradientColoursMixTheEnds) {
    EXPECT_EQ(contrast::gradientColorAt(Qt::black, Qt::white, 0.0), QColor(Qt::black));
    EXPECT_EQ(contrast::gradientColorAt(Qt::black, Qt::white, 1.0), QColor(Qt::white));
    EXPECT_NEAR(contrast::gradientColorAt(hex("#F4F4F4"), hex("#2B2B2B"), 0.5).red(), (0xF4 + 0x2B) / 2, 1);
    EXPECT_EQ(contrast::gradientColorAt(Qt::black, Qt::white, 2.0), QColor(Qt::white));
}

}  // namespace

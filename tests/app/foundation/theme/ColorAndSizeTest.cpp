/*
 * Tests three groups of helpers with tables of hand-worked values: file sizes written as text,
 * brightness judgement and darkening or lightening of colours, and a colour blend that keeps the
 * source's hue and saturation but the backdrop's luminosity. File size texts are checked in
 * English and, with the shipped resources, in German, where the decimal separator and units
 * change. The blend is checked on single RGB triples and on an image whose clear pixels take the
 * source colour.
 */
#include "app/foundation/files/FileSize.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/settings/ResourceBundle.h"
#include "app/foundation/theme/Brightness.h"
#include "app/foundation/theme/ColorBlend.h"
#include "tests/support/BuildPaths.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// --- FileSize ---------------------------------------------------------------------------------------------------

struct SizeCase {
    std::string name;
    quint64 bytes;
    QString expected;
};

void PrintTo(const SizeCase& test, std::ostream* out) {
    *out << test.name;
}

// LanguageSwitcher sets a process-wide language, so each case sets English again rather than
// relying on the tests that ran before it.
class FileSizeTextTest : public ::testing::TestWithParam<SizeCase> {
protected:
    // The table's numbers are written the English way, whatever the system's locale.
    void SetUp() override { LanguageSwitcher::setLanguage(QStringLiteral("en")); }
};

TEST_P(FileSizeTextTest, ShowsOneDecimalAndTheUnit) {
    EXPECT_EQ(FileSize::stringFromFileSize(GetParam().bytes), GetParam().expected);
}

// Units step by 1024: 1536 bytes is 1536 / 1024 = 1.5 KB.
constexpr quint64 kKiB = 1024;

// Below 1024^4 bytes the largest unit is GB: 1024^4 - 1 bytes is 1023.999... GB, which rounds to
// "1024.0 GB", while 1024^4 bytes and above are no longer given as a number.
INSTANTIATE_TEST_SUITE_P(Table, FileSizeTextTest,
                         ::testing::Values(SizeCase{"zero", 0, "0.0 bytes"}, SizeCase{"oneByte", 1, "1.0 bytes"},
                                           SizeCase{"justBelowKilo", 1023, "1023.0 bytes"},
                                           SizeCase{"oneKilo", kKiB, "1.0 KB"},
                                           SizeCase{"oneAndAHalfKilo", 1536, "1.5 KB"},
                                           SizeCase{"oneMega", kKiB* kKiB, "1.0 MB"},
                                           SizeCase{"twoPointFiveMega", kKiB* kKiB * 5 / 2, "2.5 MB"},
                                           SizeCase{"oneGiga", kKiB* kKiB* kKiB, "1.0 GB"},
                                           SizeCase{"justBelowTera", kKiB* kKiB* kKiB* kKiB - 1, "1024.0 GB"},
                                           SizeCase{"oneTera", kKiB* kKiB* kKiB* kKiB, "extremely large"},
                                           SizeCase{"largest", ~quint64(0), "extremely large"}),
                         [](const auto& testCase) { return testCase.param.name; });

TEST(FileSizeTest, NoDocumentGivesZeroBytes) {
    LanguageSwitcher::setLanguage(QStringLiteral("en"));
    // A null document counts as zero bytes and is written with the usual one decimal.
    EXPECT_EQ(FileSize::stringForCompleteFilesize(nullptr), QStringLiteral("0.0 bytes"));
}

// The units are words of the UI language, from the shipped text tables; the number keeps its one decimal, written
// with that language's decimal separator (never the process's C locale's point).
TEST(FileSizeTest, TheUnitsAreThoseOfTheUILanguage) {
    // German unit names come from the shipped text tables, so the resource directory has to point
    // at them first.
    ResourceBundle::setDirectory(buildpaths::resources());
    const struct {
        const char* language;
        quint64 bytes;
        QString expected;
    } cases[] = {
        {"de", 30, QStringLiteral("30,0 Bytes")},
        {"de", 1536, QStringLiteral("1,5 KB")},
        {"de", kKiB * kKiB * 5 / 2, QStringLiteral("2,5 MB")},
        {"de", kKiB * kKiB * kKiB, QStringLiteral("1,0 GB")},
        {"de", kKiB * kKiB * kKiB * kKiB, QStringLiteral("extrem groß")},
        {"en", 30, QStringLiteral("30.0 bytes")},
        {"en", kKiB * kKiB * kKiB * kKiB, QStringLiteral("extremely large")},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.language);
        LanguageSwitcher::setLanguage(QString::fromLatin1(testCase.language));
        EXPECT_EQ(FileSize::stringFromFileSize(testCase.bytes), testCase.expected);
    }
    // A null document is also written in the current language, with a comma in German.
    LanguageSwitcher::setLanguage(QStringLiteral("de"));
    EXPECT_EQ(FileSize::stringForCompleteFilesize(nullptr), QStringLiteral("0,0 Bytes"));
    // Language and resource directory are put back so that later tests are not affected by this
    // one.
    LanguageSwitcher::setLanguage(QStringLiteral("en"));
    ResourceBundle::setDirectory(QString());
}

// --- Brightness -------------------------------------------------------------------------------------------------

struct BrightCase {
    std::string name;
    QColor color;
    bool bright;
};

void PrintTo(const BrightCase& test, std::ostream* out) {
    *out << test.name;
}

class IsBrightColorTest : public ::testing::TestWithParam<BrightCase> {};

TEST_P(IsBrightColorTest, JudgesByPerceivedBrightness) {
    EXPECT_EQ(Brightness::isBrightColor(GetParam().color), GetParam().bright);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IsBrightColorTest,
    ::testing::Values(BrightCase{"white", QColor(Qt::white), true},
                      BrightCase{"defaultDarkBackground", QColor::fromRgbF(0.84f, 0.84f, 0.84f), true},
                      BrightCase{"pureBlue", QColor(Qt::blue), false}, BrightCase{"black", QColor(Qt::black), false},
                      BrightCase{"greyAtHalf", QColor::fromRgbF(0.5f, 0.5f, 0.5f), true},
                      BrightCase{"greyJustBelowHalf", QColor::fromRgbF(0.49f, 0.49f, 0.49f), false},
                      // 587 of green alone is enough; 299 of red alone is not.
                      BrightCase{"pureGreen", QColor(Qt::green), true}, BrightCase{"pureRed", QColor(Qt::red), false},
                      BrightCase{"orange", QColor(0xFF, 0x80, 0x00), true}),
    [](const auto& testCase) { return testCase.param.name; });

TEST(BrightnessTest, DarkeningMultipliesTheComponentsAndKeepsAlpha) {
    // Each of red, green and blue is multiplied by 0.9 (0.5 gives 0.45, 0.4 gives 0.36) while
    // alpha stays at 0.25.
    const QColor c = Brightness::colorByDarkeningColorBy(QColor::fromRgbF(0.5f, 0.4f, 1.0f, 0.25f), 0.9);
    EXPECT_NEAR(c.redF(), 0.45, 1e-3);
    EXPECT_NEAR(c.greenF(), 0.36, 1e-3);
    EXPECT_NEAR(c.blueF(), 0.9, 1e-3);
    EXPECT_NEAR(c.alphaF(), 0.25, 1e-3);
}

TEST(BrightnessTest, DarkeningAGreyGivesAGreyOfTheScaledLevel) {
    const QColor c = Brightness::colorByDarkeningColorBy(QColor::fromRgbF(0.84f, 0.84f, 0.84f), 0.5);
    EXPECT_NEAR(c.redF(), 0.42, 1e-3);
    EXPECT_NEAR(c.greenF(), 0.42, 1e-3);
    EXPECT_NEAR(c.blueF(), 0.42, 1e-3);
}

TEST(BrightnessTest, LighteningIsDarkeningByOnePlusTheAmountAndIsNotCut) {
    const QColor highlight = QColor::fromRgbF(0.98f, 0.6f, 0.01f);
    // The factor is 1.4, so red becomes 0.98 * 1.4 = 1.372: above 1, and this test expects it not
    // to be cut back to 1.
    const QColor c = Brightness::colorByLightningColorBy(highlight, 0.4);
    EXPECT_NEAR(c.redF(), 0.98 * 1.4, 1e-3);
    EXPECT_NEAR(c.greenF(), 0.84, 1e-3);
    EXPECT_NEAR(c.blueF(), 0.014, 1e-3);
}

TEST(BrightnessTest, DarkerByScalesOnlyTheHsbBrightness) {
    const QColor orange = QColor::fromHsvF(30.f / 360.f, 1.f, 1.f, 0.5f);
    // A quarter off the HSV value takes 1.0 to 0.75; hue, saturation and alpha stay the same.
    const QColor c = Brightness::darkerBy(orange, 0.25).toHsv();
    EXPECT_NEAR(c.hsvHueF(), orange.hsvHueF(), 1e-3);
    EXPECT_NEAR(c.hsvSaturationF(), 1.0, 1e-3);
    EXPECT_NEAR(c.valueF(), 0.75, 1e-3);
    EXPECT_NEAR(c.alphaF(), 0.5, 1e-3);
    // An invalid colour stays invalid instead of being darkened.
    EXPECT_FALSE(Brightness::darkerBy(QColor(), 0.5).isValid());
}

// --- Colour blend -----------------------------------------------------------------------------------------------

struct BlendCase {
    std::string name;
    colorblend::Rgb backdrop;
    colorblend::Rgb source;
    colorblend::Rgb expected;  // worked out by hand from Lum, SetLum and ClipColor
};

void PrintTo(const BlendCase& test, std::ostream* out) {
    *out << test.name;
}

class ColorBlendTest : public ::testing::TestWithParam<BlendCase> {};

TEST_P(ColorBlendTest, KeepsHueAndSaturationOfTheSourceAndLuminosityOfTheBackdrop) {
    const BlendCase& test = GetParam();
    const colorblend::Rgb result = colorblend::blendColor(test.backdrop, test.source);
    // Each of the three components is compared on its own, with the index in the failure message.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(result[static_cast<std::size_t>(i)], test.expected[static_cast<std::size_t>(i)], 1e-4)
            << "component " << i;
}

INSTANTIATE_TEST_SUITE_P(
    HandComputed, ColorBlendTest,
    ::testing::Values(
        // Lum(orange) = 0.595; moved to 0.5 it is (0.905, 0.405, -0.095); blue below 0 scales by 0.5 / 0.595.
        BlendCase{"orangeOnMidGrey", {0.5, 0.5, 0.5}, {1.0, 0.5, 0.0}, {0.840336, 0.420168, 0.0}},
        // Lum(blue) = 0.11; moved to 0.5 it is (0.39, 0.39, 1.39); blue above 1 scales by 0.5 / 0.89.
        BlendCase{"blueOnMidGrey", {0.5, 0.5, 0.5}, {0.0, 0.0, 1.0}, {0.438202, 0.438202, 1.0}},
        BlendCase{"redOnWhite", {1.0, 1.0, 1.0}, {1.0, 0.0, 0.0}, {1.0, 1.0, 1.0}},
        BlendCase{"redOnBlack", {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 0.0, 0.0}},
        // Lum(backdrop) = 0.3 * 0.2 + 0.59 * 0.4 + 0.11 * 0.6 = 0.362; Lum(green) = 0.59; (-0.228, 0.772, -0.228)
        // has red and blue below 0: each component is 0.362 + (c - 0.362) * 0.362 / 0.59.
        BlendCase{"greenOnBluishGrey", {0.2, 0.4, 0.6}, {0.0, 1.0, 0.0}, {0.0, 0.613559, 0.0}},
        // A grey source takes the backdrop's luminosity unchanged: no clipping.
        BlendCase{"greyOnOrange", {1.0, 0.5, 0.0}, {0.2, 0.2, 0.2}, {0.595, 0.595, 0.595}}),
    [](const auto& testCase) { return testCase.param.name; });

TEST(ColorBlendFillTest, BlendsOpaquePixelsAndPaintsTheSourceOnClearOnes) {
    // The first pixel is an opaque mid grey backdrop; the second is fully transparent.
    QImage image(2, 1, QImage::Format_ARGB32_Premultiplied);
    image.setPixel(0, 0, qRgba(128, 128, 128, 255));
    image.setPixel(1, 0, qRgba(0, 0, 0, 0));
    colorblend::fillWithColorBlend(image, QColor(0xFF, 0x80, 0x00));
    // Backdrop 128/255 = 0.50196: Lum(orange, 128/255 green) = 0.3 + 0.59 * 0.50196 = 0.596157; moved down by
    // 0.094196 the blue is -0.094196, so each component becomes 0.50196 + (c - 0.50196) * 0.50196 / 0.596157.
    const QRgb blended = image.pixel(0, 0);
    EXPECT_NEAR(qRed(blended), 0.841994 * 255, 1.0);
    EXPECT_NEAR(qGreen(blended), 0.422649 * 255, 1.0);
    EXPECT_EQ(qBlue(blended), 0);
    EXPECT_EQ(qAlpha(blended), 255);
    // The transparent pixel does not blend: it takes the source colour, fully opaque.
    EXPECT_EQ(image.pixel(1, 0), qRgba(0xFF, 0x80, 0x00, 255));
}

}  // namespace

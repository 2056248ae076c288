/*
 * Exercises the shared image builder that draws the theme's bar, button, header, shelf, badge and
 * ribbon images. The tests check sizes, device pixel ratios, gradient end colours, and which
 * images are reused by cache key. Each test starts from stable rendering, a 1024×768 tablet,
 * default appearance colours and an emptied badge cache. It also installs the builder as the
 * shared themed-image cache, so emptying through that shared handle reaches it, and teardown puts
 * every one of those globals back. Screenshot tests put images or buttons into widgets, grab them
 * to PNG and sample pixels from the saved file.
 */
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/settings/ResourceBundle.h"
#include "app/foundation/theme/GradientButton.h"
#include "app/foundation/theme/Theme.h"
#include "app/foundation/theme/ThemeImageBuilder.h"
#include "app/foundation/theme/ThemedImageCache.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/Device.h"
#include "platform/ui/testkit/TestKit.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

namespace testkit = ui::testkit;

// Full red, half green and no blue; sampled images lighten, blend or antialias it, so checks go
// through isOrangeIsh rather than exact equality.
const QColor kBuilderOrange(0xFF, 0x80, 0x00);

// Accepts opaque colours with red above 220, green between 100 and 160 and blue under 40;
// kBuilderOrange itself (255, 128, 0) passes, and so do nearby shades.
bool isOrangeIsh(const QColor& c) {
    return c.red() > 220 && c.green() > 100 && c.green() < 160 && c.blue() < 40 && c.alpha() == 255;
}

class ThemeImageBuilderTest : public ::testing::Test {
protected:
    // The device and appearance are fixed before the cache is emptied, so every image a test asks
    // for is drawn from these defaults.
    void SetUp() override {
        testkit::useStableRendering();
        ui::Device::set(ui::Idiom::Tablet, QSize(1024, 768));
        ui::Appearance::shared().resetToDefaults();
        // Without this, a badge drawn by an earlier test could be handed back with that test's
        // colours.
        builder().invalidateCache();
        // As start-up does, so that a locale switch reaches the builder.
        ThemedImageCache::setShared(ThemeImageBuilder::activeImageBuilderAsCache());
    }

    // Resets every global a test may change: appearance colours, device idiom, language, resource
    // directory, the builder's cache and the shared cache handle.
    void TearDown() override {
        ui::Appearance::shared().resetToDefaults();
        ui::Device::set(ui::Idiom::Tablet, QSize(1024, 768));
        // Back to English, so a later ribbon is not drawn with the word the locale test switched
        // to.
        LanguageSwitcher::setLanguage(QStringLiteral("en"));
        ResourceBundle::setDirectory(QString());
        builder().invalidateCache();
        // Unhooks the builder, so code outside this fixture cannot empty it through the shared
        // handle.
        ThemedImageCache::setShared(nullptr);
    }

    // Every test goes through the one active builder, so what one call caches is seen by the next
    // call.
    static ThemeImageBuilder& builder() { return ThemeImageBuilder::activeImageBuilder(); }
};

// Checks that the accessor hands back one object, and that SetUp's wiring makes the shared cache
// that same builder seen through its cache base.
TEST_F(ThemeImageBuilderTest, IsOneInstanceThatCanBeWiredAsTheCacheALocaleSwitchEmpties) {
    EXPECT_EQ(&ThemeImageBuilder::activeImageBuilder(), &builder());
    EXPECT_EQ(ThemedImageCache::shared().get(), static_cast<ThemedImageCache*>(&builder()));
}

// At scale 2, bar backgrounds are strips one pixel wide and twice their point height.
TEST_F(ThemeImageBuilderTest, BarAndButtonBackgroundsHaveTheirSizesAndGradients) {
    const QImage nav = builder().navigationBarBackgroundImage();
    EXPECT_EQ(nav.size(), QSize(1, 128));
    EXPECT_EQ(nav.devicePixelRatio(), 2.0);
    // 0.5 by 64 points: the 1×128 pixel strip divided by the ratio of 2.
    EXPECT_EQ(nav.deviceIndependentSize(), QSizeF(0.5, 64));
    // Dark (0.84) at the top edge, light (0.92) at the bottom edge.
    EXPECT_NEAR(nav.pixelColor(0, 0).redF(), 0.84, 0.01);
    EXPECT_NEAR(nav.pixelColor(0, 127).redF(), 0.92, 0.01);

    const QImage tab = builder().tabBarBackgroundImage();
    EXPECT_EQ(tab.size(), QSize(1, 90));
    EXPECT_EQ(tab.devicePixelRatio(), 2.0);

    EXPECT_EQ(builder().downloadButtonBackgroundImage().size(), QSize(1, 36));
    EXPECT_NEAR(builder().downloadButtonBackgroundImage().pixelColor(0, 20).redF(), 0.96, 0.01);

    const QImage update = builder().updateButtonBackgroundImage();
    EXPECT_EQ(update.size(), QSize(1, 36));
    // Green runs from 90% of 0.83, about 0.747, at the top row to 0.83 at row 35.
    EXPECT_NEAR(update.pixelColor(0, 0).greenF(), 0.83 * 0.9, 0.02);
    EXPECT_NEAR(update.pixelColor(0, 35).greenF(), 0.83, 0.02);
    const QImage remove = builder().deleteButtonBackgroundImage();
    EXPECT_EQ(remove.size(), QSize(1, 36));
    EXPECT_GT(remove.pixelColor(0, 35).red(), 240);

    // A zero height gives a null image rather than an empty strip.
    EXPECT_TRUE(builder().headerBackgroundImageWithHeight(0).isNull());
    // The header is drawn from the highlight colour, so setting it first makes its end colours
    // predictable.
    ui::Appearance::shared().setHighlightColor(kBuilderOrange);
    const QImage header = builder().headerBackgroundImageWithHeight(30);
    EXPECT_EQ(header.size(), QSize(1, 30));
    // Lightened by 0.4, the orange's green goes from 128 to about 179 at the top; the red is cut at 255 on drawing.
    EXPECT_NEAR(header.pixelColor(0, 0).green(), 179, 3);
    // The bottom row stays close to the unlightened orange.
    EXPECT_TRUE(isOrangeIsh(header.pixelColor(0, 29)));

    // The login background takes the screen size set in SetUp.
    EXPECT_EQ(builder().loginBackgroundImage().size(), QSize(1024, 768));
    EXPECT_EQ(builder().shelfOverlayBackgroundImage().size(), QSize(600, 422));
    // The panel is dark grey; its shadow falls to the lower left, so the top left corner stays clear.
    EXPECT_NEAR(builder().shelfOverlayBackgroundImage().pixelColor(300, 200).redF(), 0.84, 0.01);
    EXPECT_EQ(builder().shelfOverlayBackgroundImage().pixelColor(0, 0).alpha(), 0);
    EXPECT_GT(builder().shelfOverlayBackgroundImage().pixelColor(3, 410).alpha(), 100);
}

// The shelf background is kept apart from the badge cache: it is reused by cache key until a
// colour it is drawn from changes.
TEST_F(ThemeImageBuilderTest, ShelfBackgroundIsReusedUntilItsColoursChange) {
    const QImage first = builder().shelfBackgroundImage();
    EXPECT_EQ(first.size(), QSize(1, 424));
    // Row 0 is a white line, and below it the gradient runs from about 0.92 at row 1 down to 0.74
    // at the last row, 423.
    EXPECT_EQ(first.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_NEAR(first.pixelColor(0, 423).redF(), 0.74, 0.005);
    EXPECT_NEAR(first.pixelColor(0, 1).redF(), 0.92, 0.01);

    EXPECT_EQ(builder().shelfBackgroundImage().cacheKey(), first.cacheKey());
    // Emptying the badge cache leaves the shelf background alone.
    builder().invalidateCache();
    EXPECT_EQ(builder().shelfBackgroundImage().cacheKey(), first.cacheKey());

    // A colour change alone is enough for a fresh shelf image, with no cache emptying; the badges
    // below behave the other way.
    ui::Appearance::shared().setBackgroundColorLight(kBuilderOrange);
    const QImage second = builder().shelfBackgroundImage();
    EXPECT_NE(second.cacheKey(), first.cacheKey());
    EXPECT_TRUE(isOrangeIsh(second.pixelColor(0, 1)));
}

// Badges are 42 points square, which is 84 pixels at scale 2, and they stay cached across a colour
// change until the cache is emptied.
TEST_F(ThemeImageBuilderTest, BadgesAreCachedUntilInvalidatedAndDrawnFromTheHighlightColour) {
    const QImage first = builder().imageForFavoriteFiles();
    EXPECT_EQ(first.size(), QSize(84, 84));
    EXPECT_EQ(first.devicePixelRatio(), 2.0);
    EXPECT_EQ(first.deviceIndependentSize(), QSizeF(42, 42));
    EXPECT_EQ(builder().imageForFavoriteFiles().cacheKey(), first.cacheKey());

    // A colour change alone keeps the cached badge; the next invalidation draws it in the new colour.
    ui::Appearance::shared().setHighlightColor(kBuilderOrange);
    EXPECT_EQ(builder().imageForFavoriteFiles().cacheKey(), first.cacheKey());
    // Emptying through the shared handle reaches the builder only because SetUp wired the two
    // together.
    ThemedImageCache::shared()->invalidateCache();
    const QImage redrawn = builder().imageForFavoriteFiles();
    EXPECT_NE(redrawn.cacheKey(), first.cacheKey());
    // Pixel (6,40) falls inside the badge's coloured square near its left edge; the colour's name
    // is printed if the check fails.
    EXPECT_TRUE(isOrangeIsh(redrawn.pixelColor(6, 40))) << redrawn.pixelColor(6, 40).name().toStdString();
    // Outside the square on the left and above it stays clear; below it the shadow shows.
    EXPECT_EQ(redrawn.pixelColor(0, 0).alpha(), 0);
    EXPECT_GT(redrawn.pixelColor(42, 80).alpha(), 0);
    // An alpha from 1 to 159 at (42,80) marks a translucent shadow rather than the opaque square.
    EXPECT_LT(redrawn.pixelColor(42, 80).alpha(), 160);

    EXPECT_EQ(builder().imageForSavedFiles().size(), QSize(84, 84));
    EXPECT_EQ(builder().imageForRedlinedPage().size(), QSize(84, 84));
    EXPECT_EQ(builder().imageForInteractiveDocument().size(), QSize(84, 84));
}

// On a phone the badges shrink to 28 points (56 pixels at scale 2), and the shelf cell becomes
// 95×100.
TEST_F(ThemeImageBuilderTest, BadgesOnPhonesAreSmaller) {
    ui::Device::set(ui::Idiom::Phone, QSize(375, 667));
    const QImage badge = builder().imageForSavedFiles();
    EXPECT_EQ(badge.size(), QSize(56, 56));
    EXPECT_EQ(badge.deviceIndependentSize(), QSizeF(28, 28));
    EXPECT_EQ(ThemeImageBuilder::shelfCellSize(), QSize(95, 100));
}

// The ribbon is keyed by the whole part of its size: 100.7 by 100.2 reuses the 100 by 100 image,
// while 80 by 80 gets its own.
TEST_F(ThemeImageBuilderTest, RibbonIsCachedPerWholeSizeAndNullWithoutArea) {
    // A zero width or a zero height gives a null image.
    EXPECT_TRUE(builder().imageForNewFilesWithSize(QSizeF(0, 50)).isNull());
    EXPECT_TRUE(builder().imageForNewFilesWithSize(QSizeF(50, 0)).isNull());
    const QImage first = builder().imageForNewFilesWithSize(QSizeF(100, 100));
    EXPECT_EQ(first.size(), QSize(100, 100));
    EXPECT_EQ(builder().imageForNewFilesWithSize(QSizeF(100.7, 100.2)).cacheKey(), first.cacheKey());
    EXPECT_NE(builder().imageForNewFilesWithSize(QSizeF(80, 80)).cacheKey(), first.cacheKey());
    // The band lies between the diagonal and the line from the top edge's middle to the right edge's middle.
    EXPECT_EQ(first.pixelColor(10, 90).alpha(), 0);
    EXPECT_EQ(first.pixelColor(90, 2).alpha(), 0);
    EXPECT_EQ(first.pixelColor(30, 2).alpha(), 255);
    EXPECT_EQ(first.pixelColor(98, 80).alpha(), 255);
    // The word is drawn somewhere along the band's middle in a colour that reads on the highlight colour (the
    // built-in orange is too light for white).
    bool readable = false;
    // Walks the line y = x − 25, which runs between y = x − 50 and the diagonal, and passes if any
    // pixel reaches the 4.5:1 contrast ratio against the highlight colour.
    for (int i = 25; i < 100; ++i)
        readable = readable || ui::contrast::contrastRatio(first.pixelColor(i, i - 25),
                                                           ui::Appearance::shared().highlightColor()) >= 4.5;
    EXPECT_TRUE(readable);
}

// Writes a German table to a temporary resource folder. The ribbon must survive the language
// switch unchanged and be redrawn with the new word only after the shared cache is emptied.
TEST_F(ThemeImageBuilderTest, RibbonShowsTheWordOfTheNewLanguageAfterALocaleSwitch) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("lang")));
    QFile table(folder.filePath(QStringLiteral("lang/de.json")));
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    // Gives the NEW key a German word, so the redrawn ribbon's pixels must differ from the English
    // ones.
    table.write(R"({"NEW": "Neuheit"})");
    table.close();
    ResourceBundle::setDirectory(folder.path());

    const QImage english = builder().imageForNewFilesWithSize(QSizeF(120, 120));
    LanguageSwitcher::setLanguage(QStringLiteral("de"));
    // The language switch by itself still hands back the cached English ribbon.
    EXPECT_EQ(builder().imageForNewFilesWithSize(QSizeF(120, 120)).cacheKey(), english.cacheKey());
    ThemedImageCache::shared()->invalidateCache();
    const QImage german = builder().imageForNewFilesWithSize(QSizeF(120, 120));
    EXPECT_NE(german.cacheKey(), english.cacheKey());
    // Compares pixels as well as keys, so a new image with the same word would fail.
    EXPECT_NE(german, english);
}

// The icon is a 10×10 image at scale 2, with an opaque mid-grey 6×6 square inside a clear
// two-pixel border.
TEST_F(ThemeImageBuilderTest, ColorizedIconTakesTheColourInTheIconsShape) {
    QImage icon(10, 10, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    for (int y = 2; y < 8; ++y)
        for (int x = 2; x < 8; ++x)
            icon.setPixel(x, y, qRgba(128, 128, 128, 255));
    icon.setDevicePixelRatio(2);

    // A null icon, or an invalid colour, gives a null image.
    EXPECT_TRUE(builder().colorizedIcon(QImage(), kBuilderOrange).isNull());
    EXPECT_TRUE(builder().colorizedIcon(icon, QColor()).isNull());
    const QImage tinted = builder().colorizedIcon(icon, kBuilderOrange);
    EXPECT_EQ(tinted.size(), QSize(10, 10));
    EXPECT_EQ(tinted.devicePixelRatio(), 2.0);
    // The clear border stays clear: only the icon's shape takes the colour.
    EXPECT_EQ(tinted.pixelColor(0, 0).alpha(), 0);
    // Mid grey keeps its luminosity and takes the orange's hue (see the blend table).
    const QColor inside = tinted.pixelColor(5, 5);
    EXPECT_NEAR(inside.red(), 215, 1);
    EXPECT_NEAR(inside.green(), 108, 1);
    EXPECT_EQ(inside.blue(), 0);

    // Without a colour argument the text button colour is used, so setting that to orange must
    // give the same image pixel for pixel.
    ui::Appearance::shared().setTextButtonColor(kBuilderOrange);
    EXPECT_EQ(builder().colorizedIcon(icon), tinted);
}

// Covers are scaled to fit a 192 cell keeping their aspect ratio: a 100×200 portrait becomes
// 96×192, and a 200×100 landscape becomes 192×96.
TEST_F(ThemeImageBuilderTest, ShelfCellImageFitsTheCellKeepingTheCoversShape) {
    // A null cover gives a null cell.
    EXPECT_TRUE(builder().shelfCellImageFromImage(QImage()).isNull());
    QImage portrait(100, 200, QImage::Format_ARGB32_Premultiplied);
    portrait.fill(Qt::blue);
    const QImage cell = builder().shelfCellImageFromImage(portrait);
    // Offscreen screens have scale 1: a 192 high canvas, 96 wide.
    EXPECT_EQ(cell.size(), QSize(96, 192));
    // At (48,90), the cover's own blue comes through unchanged.
    EXPECT_EQ(cell.pixelColor(48, 90), QColor(Qt::blue));
    // Left of the cover only the blurred edge of its shadow shows.
    EXPECT_LT(cell.pixelColor(0, 90).alpha(), 64);

    QImage landscape(200, 100, QImage::Format_ARGB32_Premultiplied);
    landscape.fill(Qt::blue);
    EXPECT_EQ(builder().shelfCellImageFromImage(landscape).size(), QSize(192, 96));
}

// Only checks that each template button image exists, plus the delete button's 45×37 point size.
TEST_F(ThemeImageBuilderTest, TemplateAndDeleteButtonImages) {
    for (const QImage& image :
         {builder().buttonImageShow(), builder().buttonImageFavorite(), builder().buttonImageDownload(),
          builder().buttonImageMail(), builder().buttonImageAction()})
        EXPECT_FALSE(image.isNull());
    const QImage remove = builder().deleteButtonImage();
    EXPECT_EQ(remove.deviceIndependentSize(), QSizeF(45, 37));
}

// Wraps an image in a centred label parented to the sheet, so the sheet owns and deletes it.
QLabel* imageLabel(const QImage& image, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(QPixmap::fromImage(image));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Draws the four badges and a 120-point ribbon in orange side by side on a grey sheet, saves the
// grab as a PNG, and samples the first badge from the file.
TEST_F(ThemeImageBuilderTest, ScreenshotOfBadgesAndRibbonInOrange) {
    ui::Appearance::shared().setHighlightColor(kBuilderOrange);
    // The colour is set before the cache is emptied, so every badge is drawn in orange instead of
    // reused.
    builder().invalidateCache();
    QWidget sheet;
    sheet.setStyleSheet(QStringLiteral("background: #d6d6d6"));
    auto* layout = new QHBoxLayout(&sheet);
    layout->addWidget(imageLabel(builder().imageForFavoriteFiles(), &sheet));
    layout->addWidget(imageLabel(builder().imageForSavedFiles(), &sheet));
    layout->addWidget(imageLabel(builder().imageForRedlinedPage(), &sheet));
    layout->addWidget(imageLabel(builder().imageForInteractiveDocument(), &sheet));
    layout->addWidget(imageLabel(builder().imageForNewFilesWithSize(QSizeF(120, 120)), &sheet));
    sheet.resize(420, 140);
    sheet.show();
    const QString path = testkit::grabPng(&sheet, QStringLiteral("theme-badges-orange"));
    // An empty path means no PNG was written, so the test stops before reading a file.
    ASSERT_FALSE(path.isEmpty());
    const QImage shot(path);
    ASSERT_FALSE(shot.isNull());
    // The first badge's square, left of its icon.
    const QLabel* first = qobject_cast<QLabel*>(layout->itemAt(0)->widget());
    const QPoint square = first->geometry().center() + QPoint(-15, 0);
    EXPECT_TRUE(isOrangeIsh(shot.pixelColor(square))) << shot.pixelColor(square).name().toStdString();
}

// darkButton turns on while the button is pressed and while it is disabled, and off again on
// release or re-enabling. The signals are emitted directly, with no mouse.
TEST_F(ThemeImageBuilderTest, GradientButtonDarkensWhilePressedAndDisabled) {
    GradientButton button(QStringLiteral("Download"));
    button.resize(160, 36);
    button.show();
    EXPECT_FALSE(button.darkButton());
    emit button.pressed();
    EXPECT_TRUE(button.darkButton());
    emit button.released();
    EXPECT_FALSE(button.darkButton());
    button.setEnabled(false);
    EXPECT_TRUE(button.darkButton());
    button.setEnabled(true);
    EXPECT_FALSE(button.darkButton());
    // The corner radius is a public constant of 6.
    EXPECT_EQ(GradientButton::kCornerRadius, 6.0);
}

// Three buttons (normal, forced dark and disabled) are drawn in orange on white, then sampled 8
// pixels in from their top left corners.
TEST_F(ThemeImageBuilderTest, ScreenshotOfGradientButtonsInOrange) {
    ui::Appearance::shared().setHighlightColor(kBuilderOrange);
    ui::Appearance::shared().setButtonColor(kBuilderOrange);
    QWidget sheet;
    sheet.setStyleSheet(QStringLiteral("background: white"));
    auto* layout = new QHBoxLayout(&sheet);
    auto* normal = new GradientButton(QStringLiteral("Download"), &sheet);
    auto* dark = new GradientButton(QStringLiteral("Pressed"), &sheet);
    // Forces the pressed look without any press.
    dark->setDarkButton(true);
    auto* disabled = new GradientButton(QStringLiteral("Disabled"), &sheet);
    disabled->setEnabled(false);
    for (GradientButton* button : {normal, dark, disabled}) {
        button->setFixedSize(140, 36);
        layout->addWidget(button);
    }
    sheet.resize(480, 60);
    sheet.show();
    const QString path = testkit::grabPng(&sheet, QStringLiteral("gradient-buttons-orange"));
    ASSERT_FALSE(path.isEmpty());
    const QImage shot(path);
    ASSERT_FALSE(shot.isNull());
    const QPoint inside = normal->geometry().topLeft() + QPoint(8, 8);
    EXPECT_TRUE(isOrangeIsh(shot.pixelColor(inside))) << shot.pixelColor(inside).name().toStdString();
    // The pressed one is the same orange under a translucent grey.
    const QColor darkened = shot.pixelColor(dark->geometry().topLeft() + QPoint(8, 8));
    // Red stays under 200 but above blue: the orange is darkened, not replaced by grey.
    EXPECT_LT(darkened.red(), 200);
    EXPECT_GT(darkened.red(), darkened.blue());
    // The outline is black and the corner outside the radius stays the sheet's white.
    EXPECT_LT(shot.pixelColor(normal->geometry().center().x(), normal->geometry().top()).red(), 60);
    EXPECT_EQ(shot.pixelColor(normal->geometry().topLeft()), QColor(Qt::white));
}

}  // namespace

// The login screen asks for its background when it loads and again once the theme has settled: a screen-sized
// gradient is drawn once for a size and a pair of colours, and again only when one of them changes.
TEST_F(ThemeImageBuilderTest, TheLoginBackgroundIsDrawnOncePerSizeAndColours) {
    // On the tablet from SetUp the image is screen sized, and a second call hands back the same
    // image.
    const QImage first = builder().loginBackgroundImage();
    ASSERT_EQ(first.size(), QSize(1024, 768));
    EXPECT_EQ(builder().loginBackgroundImage().cacheKey(), first.cacheKey());

    // A new screen size makes a new image, and a further call reuses that new one.
    ui::Device::set(ui::Idiom::Phone, QSize(390, 844));
    const QImage phone = builder().loginBackgroundImage();
    EXPECT_EQ(phone.size(), QSize(390, 844));
    EXPECT_NE(phone.cacheKey(), first.cacheKey());
    EXPECT_EQ(builder().loginBackgroundImage().cacheKey(), phone.cacheKey());
    // Top to bottom, the theme's login colours.
    EXPECT_NEAR(phone.pixelColor(0, 0).red(), Theme::activeTheme().loginTopColor().red(), 2);
    EXPECT_NEAR(phone.pixelColor(0, 843).red(), Theme::activeTheme().loginBottomColor().red(), 2);
}

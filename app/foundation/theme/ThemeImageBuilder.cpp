/*
 * Draws the theme's backgrounds, badges, ribbons and button pictures with QPainter from the
 * current ui::Appearance colours, and keeps some of them in memory. Small helpers at the top make
 * transparent premultiplied canvases, vertical gradients and blurred drop shadows. drawWithShadow
 * and the box blur feed the badge, overlay and cover pictures. Badges and new-file ribbons go
 * through cachedImage, a string-keyed QHash guarded by m_mutex that invalidateCache empties; the
 * shelf background keeps its own image under the same mutex, and the login gradient a separate one
 * under m_loginMutex. Icons come from iconResource, which falls back to silhouettes drawn by
 * standInIcon when a PNG cannot be loaded.
 */
#include "app/foundation/theme/ThemeImageBuilder.h"

#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/settings/ResourceBundle.h"
#include "app/foundation/theme/Brightness.h"
#include "app/foundation/theme/ColorBlend.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/Device.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

const ui::Appearance& theme() {
    return ui::Appearance::shared();
}

// Every canvas here is ARGB32 premultiplied and starts fully transparent; boxBlurPass relies on
// that 32-bit layout when it reads scan lines as QRgb.
QImage blankImage(const QSize& pixels) {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A vertical gradient puts the top colour at row 0 and the bottom colour at the last row, the same
// in every column, so the 1-pixel-wide images stretch sideways without change.
QImage gradientImage(const QSize& pixels, const QColor& top, const QColor& bottom) {
    QImage image = blankImage(pixels);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 0, pixels.height());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter.fillRect(image.rect(), gradient);
    return image;
}

// Takes the image by value, so only the returned copy carries the new device pixel ratio; at 2, a
// 1 x 128 image measures 64 points tall.
QImage atScale(QImage image, qreal scale) {
    image.setDevicePixelRatio(scale);
    return image;
}

QColor greyLevel(double white, double alpha = 1.0) {
    return QColor::fromRgbF(static_cast<float>(white), static_cast<float>(white), static_cast<float>(white),
                            static_cast<float>(alpha));
}

// One pass of a running-sum box blur along rows (horizontal) or columns of a premultiplied image.
void boxBlurPass(QImage& image, int radius, bool horizontal) {
    const int w = image.width();
    const int h = image.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    // The line is copied out first because results are written back in place, and each later sum
    // must still see the unblurred neighbours.
    std::vector<QRgb> in(static_cast<std::size_t>(length));
    const int span = 2 * radius + 1;
    for (int line = 0; line < lines; ++line) {
        auto pixel = [&](int i) -> QRgb& {
            return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(line))[i]
                              : reinterpret_cast<QRgb*>(image.scanLine(i))[line];
        };
        for (int i = 0; i < length; ++i)
            in[static_cast<std::size_t>(i)] = pixel(i);
        // Pixels beyond the edge count as transparent, so a shadow fades out at the canvas border.
        for (int i = 0; i < length; ++i) {
            int a = 0, r = 0, g = 0, b = 0;
            // The window is clipped at both ends but the division still uses the full span, so
            // with radius 2 the first pixel sums 3 real pixels over 5 and comes out at three
            // fifths of their mean.
            for (int k = std::max(0, i - radius); k <= std::min(length - 1, i + radius); ++k) {
                const QRgb p = in[static_cast<std::size_t>(k)];
                a += qAlpha(p);
                r += qRed(p);
                g += qGreen(p);
                b += qBlue(p);
            }
            // Each colour sum of premultiplied pixels is at most the alpha sum, and integer
            // division keeps that order, so every result is again a valid premultiplied pixel.
            pixel(i) = qRgba(r / span, g / span, b / span, a / span);
        }
    }
}

// Three box passes each way approximate a Gaussian; the radius follows the blur amount the way a soft shadow of
// that blur looks (its standard deviation about half the blur).
void blur(QImage& image, qreal amount) {
    // Blur 4 gives radius 2 (a 5-pixel window) and blur 2 gives radius 1; amounts that round to 0
    // are raised to 1 so each pass still spreads.
    const int radius = std::max(1, static_cast<int>(std::lround(amount / 2.0)));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurPass(image, radius, true);
        boxBlurPass(image, radius, false);
    }
}

// Draws what `paint` draws onto `canvas` with a soft shadow under it: the shape is first drawn alone so that its
// silhouette, filled with the shadow colour, offset and blurred, can be laid down before it.
void drawWithShadow(QImage& canvas, const QPointF& offset, qreal blurAmount, const QColor& shadowColor,
                    const std::function<void(QPainter&)>& paint) {
    QImage layer = blankImage(canvas.size());
    {
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        paint(painter);
    }
    // The copy shares data with layer until it is painted, and painting detaches it, so layer
    // keeps the shape's own colours.
    QImage shadow = layer;
    {
        QPainter painter(&shadow);
        // SourceIn keeps each pixel's coverage from the shape but replaces its colour, turning the
        // shape into a flat silhouette in the shadow colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(shadow.rect(), shadowColor);
    }
    blur(shadow, blurAmount);
    QPainter painter(&canvas);
    // The blurred shadow goes down first at the offset, then the shape at the origin covers it, so
    // only the blurred rim and the offset part stay visible.
    painter.drawImage(offset, shadow);
    painter.drawImage(0, 0, layer);
}

// Each silhouette is white on a 64 x 64 canvas; any name not matched below gets a plain 48-pixel
// circle.
QImage standInIcon(const QString& name) {
    // Simple white silhouettes: enough to tell the badges apart until the real pictures are shipped.
    QImage icon = blankImage(QSize(64, 64));
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    if (name == QLatin1String("favorites")) {
        QPolygonF star;
        for (int i = 0; i < 10; ++i) {
            // Ten points 36 degrees apart, starting straight up and alternating outer radius 30
            // with inner radius 12, make a five-pointed star centred at (32, 34).
            const double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
            const double r = i % 2 == 0 ? 30.0 : 12.0;
            star << QPointF(32 + r * std::cos(angle), 34 + r * std::sin(angle));
        }
        painter.drawPolygon(star);
    } else if (name == QLatin1String("download")) {
        painter.drawRect(QRectF(24, 4, 16, 28));
        painter.drawPolygon(QPolygonF({QPointF(8, 30), QPointF(56, 30), QPointF(32, 54)}));
        painter.drawRect(QRectF(6, 56, 52, 6));
    } else if (name == QLatin1String("icon_redlining_mark")) {
        painter.drawPolygon(
            QPolygonF({QPointF(44, 6), QPointF(58, 20), QPointF(20, 58), QPointF(6, 58), QPointF(6, 44)}));
    } else if (name == QLatin1String("update")) {
        // Two arrows chasing each other round a circle: a newer version is ready.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::FlatCap));
        // QPainter arc angles are in sixteenths of a degree: each arc spans 140 degrees, one from
        // 30 and one from 210, leaving two 40-degree gaps where the arrowheads sit.
        painter.drawArc(QRectF(12, 12, 40, 40), 30 * 16, 140 * 16);
        painter.drawArc(QRectF(12, 12, 40, 40), 210 * 16, 140 * 16);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawPolygon(QPolygonF({QPointF(4, 30), QPointF(20, 30), QPointF(12, 42)}));
        painter.drawPolygon(QPolygonF({QPointF(44, 34), QPointF(60, 34), QPointF(52, 22)}));
    } else if (name == QLatin1String("delete")) {
        painter.setPen(QPen(Qt::white, 8, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(12, 12), QPointF(52, 52));
        painter.drawLine(QPointF(52, 12), QPointF(12, 52));
    } else {
        painter.drawEllipse(QRectF(8, 8, 48, 48));
    }
    return icon;
}

constexpr int kShelfBackgroundHeight = 424;

}  // namespace

ThemeImageBuilder& ThemeImageBuilder::activeImageBuilder() {
    // A function-local static is made exactly once even when threads race for the first call. It is never
    // destroyed, so a handle wired into ThemedImageCache stays valid through the end of the process.
    static ThemeImageBuilder* const instance = new ThemeImageBuilder();
    return *instance;
}

std::shared_ptr<ThemedImageCache> ThemeImageBuilder::activeImageBuilderAsCache() {
    // The builder lives for the whole process, so the shared handle must not delete it.
    return std::shared_ptr<ThemedImageCache>(&activeImageBuilder(), [](ThemedImageCache*) {});
}

// Only m_cache is cleared; the shelf and login images are instead checked against their colours on
// each call.
void ThemeImageBuilder::invalidateCache() {
    QMutexLocker lock(&m_mutex);
    m_cache.clear();
}

QImage ThemeImageBuilder::cachedImage(const QString& key, const std::function<QImage()>& make) {
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_cache.constFind(key);
        if (it != m_cache.constEnd())
            return *it;
    }
    // Drawn outside the lock; when two threads race, the first stored image wins so both hand out the same one.
    QImage image = make();
    QMutexLocker lock(&m_mutex);
    const auto it = m_cache.constFind(key);
    if (it != m_cache.constEnd())
        return *it;
    m_cache.insert(key, image);
    return image;
}

QImage ThemeImageBuilder::navigationBarBackgroundImage() const {
    return atScale(gradientImage(QSize(1, 128), theme().backgroundColorDark(), theme().backgroundColorLight()), 2);
}

QImage ThemeImageBuilder::tabBarBackgroundImage() const {
    return atScale(gradientImage(QSize(1, 90), theme().backgroundColorDark(), theme().backgroundColorLight()), 2);
}

QImage ThemeImageBuilder::shelfBackgroundImage() {
    const QColor light = theme().backgroundColorLight();
    const QColor dark = theme().backgroundColorDark();
    // The colours are read before locking, and the lock then covers both the check and the store,
    // so two callers cannot leave an image paired with the other's colours.
    QMutexLocker lock(&m_mutex);
    // On the first call the stored image is null, so it is drawn; afterwards it is reused only
    // while both colours still equal the theme's current ones.
    if (!m_shelfBackground.isNull() && m_shelfLight == light && m_shelfDark == dark)
        return m_shelfBackground;
    QImage image = gradientImage(QSize(1, kShelfBackgroundHeight), light, dark);
    // A light first and a dark last line give each repeat of the pattern the edge of a shelf board.
    image.setPixelColor(0, 0, Qt::white);
    // Row kShelfBackgroundHeight - 1, that is 423, is the last row of the pattern.
    image.setPixelColor(0, kShelfBackgroundHeight - 1, greyLevel(0.74));
    m_shelfBackground = image;
    m_shelfLight = light;
    m_shelfDark = dark;
    return image;
}

QImage ThemeImageBuilder::shelfOverlayBackgroundImage() const {
    QImage canvas = blankImage(QSize(600, 422));
    const QColor fill = theme().backgroundColorDark();
    // Blur 2 gives a 1-pixel radius; shifted 10 left, the shadow of the panel at x 10 starts at
    // the canvas edge, and shifted 5 down its bottom reaches row 417 of 422.
    drawWithShadow(canvas, QPointF(-10, 5), 2, greyLevel(0.2, 0.9),
                   [&](QPainter& painter) { painter.fillRect(QRectF(10, 0, 590, 412), fill); });
    return canvas;
}

QImage ThemeImageBuilder::loginBackgroundImage() const {
    const QSize size = ui::Device::screenSize();
    // With no screen size yet the result is null and the kept gradient stays untouched.
    if (size.isEmpty())
        return {};
    const QColor top = theme().loginTopColor();
    const QColor bottom = theme().loginBottomColor();
    QMutexLocker lock(&m_loginMutex);
    // A never-drawn image has size 0 x 0, which cannot equal the non-empty screen size, so the
    // first call always draws; drawing happens under m_loginMutex, so a concurrent caller waits
    // and then reuses the result.
    if (m_loginBackground.size() != size || m_loginTop != top || m_loginBottom != bottom) {
        m_loginBackground = gradientImage(size, top, bottom);
        m_loginTop = top;
        m_loginBottom = bottom;
    }
    return m_loginBackground;
}

QImage ThemeImageBuilder::headerBackgroundImageWithHeight(int height) const {
    if (height <= 0)
        return {};
    const QColor highlight = theme().highlightColor();
    return gradientImage(QSize(1, height), Brightness::colorByLightningColorBy(highlight, 0.4), highlight);
}

QImage ThemeImageBuilder::downloadButtonBackgroundImage() const {
    QImage image = blankImage(QSize(1, 36));
    // fill replaces the transparent start with the button colour in every pixel.
    image.fill(theme().buttonColor());
    return image;
}

QImage ThemeImageBuilder::deleteButtonBackgroundImage() const {
    // The platform's standard destructive red.
    const QColor red(255, 59, 48);
    return gradientImage(QSize(1, 36), Brightness::colorByDarkeningColorBy(red, 0.9), red);
}

QImage ThemeImageBuilder::updateButtonBackgroundImage() const {
    const QColor green = QColor::fromRgbF(0.49f, 0.83f, 0.24f);
    return gradientImage(QSize(1, 36), Brightness::colorByDarkeningColorBy(green, 0.9), green);
}

int ThemeImageBuilder::badgeCanvasSide() {
    return ui::Device::isPad() ? 84 : 56;
}

QSize ThemeImageBuilder::shelfCellSize() {
    return ui::Device::isPad() ? QSize(192, 192) : QSize(95, 100);
}

QImage ThemeImageBuilder::shelfFileStatusImageWithCoverImage(const QImage& icon) const {
    const bool pad = ui::Device::isPad();
    const int side = badgeCanvasSide();
    // On a phone the 56-pixel canvas holds a 50-pixel square at (3, 1), leaving room for the
    // shadow shifted 5 down; at scale 2 the badge measures 28 points.
    const QRectF square = pad ? QRectF(4, 1, 76, 76) : QRectF(3, 1, 50, 50);
    const QRectF iconRect = pad ? QRectF(17, 16, 49, 46) : QRectF(11, 10, 32, 30);
    QImage canvas = blankImage(QSize(side, side));
    const QColor highlight = theme().highlightColor();
    // Only the square casts the shadow; the icon is drawn afterwards on top without one.
    drawWithShadow(canvas, QPointF(0, 5), 4, greyLevel(0.2, 0.5),
                   [&](QPainter& painter) { painter.fillRect(square, highlight); });
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(iconRect, icon);
    // Ending the painter finishes all drawing before the canvas is copied into the returned image.
    painter.end();
    return atScale(canvas, 2);
}

QImage ThemeImageBuilder::imageForFavoriteFiles() {
    // iconResource and the drawing run only on a cache miss; later calls return the stored badge
    // until invalidateCache.
    return cachedImage(QStringLiteral("imageForFavoriteFiles"), [this] {
        return shelfFileStatusImageWithCoverImage(iconResource(QStringLiteral("favorites")));
    });
}

QImage ThemeImageBuilder::imageForSavedFiles() {
    return cachedImage(QStringLiteral("imageForSavedFiles"),
                       [this] { return shelfFileStatusImageWithCoverImage(iconResource(QStringLiteral("download"))); });
}

QImage ThemeImageBuilder::imageForRedlinedPage() {
    return cachedImage(QStringLiteral("imageForRedlinedPage"), [this] {
        return shelfFileStatusImageWithCoverImage(iconResource(QStringLiteral("icon_redlining_mark")));
    });
}

QImage ThemeImageBuilder::imageForUpdatedFiles() {
    return cachedImage(QStringLiteral("imageForUpdatedFiles"),
                       [this] { return shelfFileStatusImageWithCoverImage(iconResource(QStringLiteral("update"))); });
}

QImage ThemeImageBuilder::imageForInteractiveDocument() {
    return cachedImage(QStringLiteral("interactiveDoc"), [this] {
        return shelfFileStatusImageWithCoverImage(iconResource(QStringLiteral("interactive")));
    });
}

QImage ThemeImageBuilder::imageForNewFilesWithSize(const QSizeF& size) {
    // Sizes are truncated to whole pixels, so 60.9 x 40.2 uses the key
    // "imageForNewFilesWithSize:60,40" and gets the 60 x 40 image.
    const int w = static_cast<int>(size.width());
    const int h = static_cast<int>(size.height());
    if (w <= 0 || h <= 0)
        return {};
    const QString key = QStringLiteral("imageForNewFilesWithSize:%1,%2").arg(w).arg(h);
    return cachedImage(key, [w, h] {
        QImage canvas = blankImage(QSize(w, h));
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme().highlightColor());
        // The four points cut a band between the diagonal from (w/2, 0) to (w, h/2) and the corner
        // diagonal from (0, 0) to (w, h), leaving the lower-left triangle transparent.
        painter.drawPolygon(QPolygonF({QPointF(0, 0), QPointF(w / 2.0, 0), QPointF(w, h / 2.0), QPointF(w, h)}));

        const int fontSize = static_cast<int>(h / 3.3);
        // Heights under 4 give a font size of 0 (3 / 3.3 truncates to 0), and the band is returned
        // without the word.
        if (fontSize <= 0)
            return canvas;
        // The word runs along the middle of the band, from the top edge's quarter point to the right edge's
        // three-quarter point, centred on it, so that it stays inside the band whatever its length in a language.
        const QPointF from(w / 4.0, 0);
        const QPointF to(w, h * 3.0 / 4.0);
        const QPointF middle = (from + to) / 2.0;
        const double length = std::hypot(to.x() - from.x(), to.y() - from.y());
        painter.translate(middle);
        // For 60 x 40 the font size is 12 and the line runs from (15, 0) to (60, 30): middle
        // (37.5, 15), length about 54.1, angle about 33.7 degrees, so the text box is centred on
        // the rotated origin.
        painter.rotate(std::atan2(to.y() - from.y(), to.x() - from.x()) * 180.0 / std::numbers::pi);
        QFont font = QGuiApplication::font();
        font.setBold(true);
        font.setPixelSize(fontSize);
        painter.setFont(font);
        const QString text = LanguageSwitcher::get(QStringLiteral("NEW"), QStringLiteral("New"));
        const QFontMetricsF metrics(font);
        const QRectF box(-length / 2, -metrics.height() / 2, length, metrics.height());
        const int flags = Qt::AlignCenter | Qt::TextSingleLine;
        // White with a grey shadow on the highlight colour where white reads there; else a readable colour, which
        // is dark then and takes no shadow.
        const QColor textColour = ui::contrast::readableTextColor(Qt::white, {theme().highlightColor()});
        if (textColour == QColor(Qt::white)) {
            painter.setPen(QColor(Qt::darkGray));
            // This darker copy, one pixel to the left and drawn first, sits behind the white text
            // as its shadow.
            painter.drawText(box.translated(-1, 0), flags, text);
        }
        painter.setPen(textColour);
        painter.drawText(box, flags, text);
        painter.end();
        return canvas;
    });
}

QImage ThemeImageBuilder::imageByAddingShadowToImage(const QImage& image, const QSizeF& bounds) const {
    const double iw = image.width();
    const double ih = image.height();
    // For a 300 x 400 cover in bounds 190 x 200, the height is kept whole and the width is scaled
    // by 0.75 to 142.5, which toSize rounds to 143.
    QSizeF canvasSize = iw <= ih ? QSizeF(bounds.width() * iw / ih, bounds.height())
                                 : QSizeF(bounds.width(), bounds.height() * ih / iw);
    const QSize pixels = canvasSize.toSize();
    // The picture is inset 4 from the left and 1 from the top and loses 8 pixels in each
    // dimension, so canvases of 8 pixels or less leave no room and give a null image.
    if (pixels.width() <= 8 || pixels.height() <= 8)
        return {};
    QImage canvas = blankImage(pixels);
    const QRectF target(4, 1, pixels.width() - 8, pixels.height() - 8);
    drawWithShadow(canvas, QPointF(0, 5), 4, greyLevel(0.2, 0.5),
                   [&](QPainter& painter) { painter.drawImage(target, image); });
    return canvas;
}

QImage ThemeImageBuilder::shelfCellImageFromImage(const QImage& cover) const {
    if (cover.isNull())
        return {};
    // Without a QGuiApplication or a primary screen the scale is 1; screen ratios of 2 and 3 both
    // give 2, so covers are never drawn above twice the cell size.
    const qreal screenScale =
        qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QGuiApplication::primaryScreen()
            ? QGuiApplication::primaryScreen()->devicePixelRatio()
            : 1.0;
    const qreal scale = screenScale >= 2 ? 2 : 1;
    // shelfCellSize is in points, so a phone at scale 2 gets bounds of 190 x 200 pixels.
    const QImage shadowed = imageByAddingShadowToImage(cover, QSizeF(shelfCellSize()) * scale);
    return shadowed.isNull() ? shadowed : atScale(shadowed, scale);
}

QImage ThemeImageBuilder::colorizedIcon(const QImage& icon) const {
    return colorizedIcon(icon, theme().textButtonColor());
}

QImage ThemeImageBuilder::colorizedIcon(const QImage& icon, const QColor& color) const {
    if (icon.isNull() || !color.isValid())
        return {};
    QImage canvas = blankImage(icon.size());
    {
        QPainter painter(&canvas);
        // Drawing the icon onto a fresh premultiplied canvas gives fillWithColorBlend the same
        // pixel format whatever the icon's own format was.
        painter.drawImage(QRect(QPoint(), icon.size()), icon);
    }
    // The colour takes the icon's shading (luminosity) while bringing its own hue; the final destination-in keeps
    // only the icon's shape, so the transparent surround stays clear.
    colorblend::fillWithColorBlend(canvas, color);
    {
        QPainter painter(&canvas);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(QRect(QPoint(), icon.size()), icon);
    }
    // The result keeps the icon's device pixel ratio, so it measures the same in points as the
    // icon.
    return atScale(canvas, icon.devicePixelRatio());
}

QImage ThemeImageBuilder::buttonImageShow() const {
    return iconResource(QStringLiteral("view"));
}

QImage ThemeImageBuilder::buttonImageFavorite() const {
    return iconResource(QStringLiteral("favorites"));
}

QImage ThemeImageBuilder::buttonImageDownload() const {
    return iconResource(QStringLiteral("download"));
}

QImage ThemeImageBuilder::buttonImageMail() const {
    return iconResource(QStringLiteral("postbox"));
}

QImage ThemeImageBuilder::buttonImageAction() const {
    return iconResource(QStringLiteral("share"));
}

QImage ThemeImageBuilder::deleteButtonImage() const {
    const QImage icon = colorizedIcon(iconResource(QStringLiteral("delete")), theme().textButtonColor());
    // A 90 x 74 pixel canvas; painter.scale(2, 2) below lets the drawing use the 45 x 37 point
    // layout directly.
    QImage canvas = blankImage(QSize(45, 37) * 2);
    const QSizeF iconPoints = icon.deviceIndependentSize();
    const QSizeF fitted = iconPoints.scaled(QSizeF(45, 37), Qt::KeepAspectRatio);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.scale(2, 2);
    // A 64 x 64 icon at ratio 1 is fitted to 37 x 37 and placed at (4, 0), which centres it across
    // the 45-point width.
    painter.drawImage(QRectF(QPointF((45 - fitted.width()) / 2, (37 - fitted.height()) / 2), fitted), icon);
    painter.end();
    return atScale(canvas, 2);
}

QImage ThemeImageBuilder::iconResource(const QString& name) {
    const QString path = QDir(ResourceBundle::directory()).filePath(QStringLiteral("images/%1.png").arg(name));
    QImage image;
    // A missing file and one that fails to load both fall through to the drawn silhouette; loaded
    // files are converted to premultiplied ARGB32 like the drawn icons.
    if (QFileInfo::exists(path) && image.load(path))
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return standInIcon(name);
}

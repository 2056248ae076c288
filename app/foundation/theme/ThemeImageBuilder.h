#pragma once

#include "app/foundation/theme/ThemedImageCache.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

// Draws the app's bar backgrounds, badges, ribbons and button backgrounds from the current theme colours
// (ui::Appearance) instead of shipping them as pictures, so that a server theme restyles all of them.
//
// Badges and the new-files ribbon are drawn for every shelf cell and are therefore kept in an in-memory cache keyed
// by text; it is emptied only by invalidateCache (a locale switch: the ribbon carries a localised word), not by a
// colour change, which callers follow with invalidateCache when they want the badges redrawn. The shelf background
// has a cache of its own that is reused while the two colours it was drawn with are still the theme's. Nothing is
// written to disk: every image is cheap to draw again after a restart.
//
// Images "at scale 2" carry a device pixel ratio of 2, so their size in points is half their pixel size. An image
// that cannot be made (a zero size, no input) is a null QImage. All members may be called from any thread.
class ThemeImageBuilder final : public ThemedImageCache {
public:
    // The one builder, made on first use.
    static ThemeImageBuilder& activeImageBuilder();
    // The same builder as the cache that a locale switch empties; start-up wires it in with
    // ThemedImageCache::setShared(ThemeImageBuilder::activeImageBuilderAsCache()).
    static std::shared_ptr<ThemedImageCache> activeImageBuilderAsCache();

    ThemeImageBuilder(const ThemeImageBuilder&) = delete;
    ThemeImageBuilder& operator=(const ThemeImageBuilder&) = delete;

    // Empties the badge and ribbon cache (never the shelf background).
    void invalidateCache() override;

    // 1 x 128 pixels, backgroundColorDark at the top to backgroundColorLight at the bottom, at scale 2.
    QImage navigationBarBackgroundImage() const;
    // 1 x 90 pixels, the same gradient, at scale 2.
    QImage tabBarBackgroundImage() const;
    // 1 x 424, backgroundColorLight to backgroundColorDark with a white first and a grey (0.74) last pixel;
    // repeated behind the shelves.
    QImage shelfBackgroundImage();
    // 600 x 422, a backgroundColorDark panel (10, 0, 590, 412) casting a shadow to the lower left.
    QImage shelfOverlayBackgroundImage() const;
    // The screen size, loginTopColor to loginBottomColor. Kept while size and colours stay: the login screen asks
    // for it when it loads and again when the theme has settled, mostly with the same colours, and a screen-sized
    // gradient is a noticeable part of the work before the login screen's first frame.
    QImage loginBackgroundImage() const;
    // 1 x height, the highlight colour lightened by 0.4 down to the highlight colour; null for height <= 0.
    QImage headerBackgroundImageWithHeight(int height) const;
    // 1 x 36 of buttonColor.
    QImage downloadButtonBackgroundImage() const;
    // 1 x 36, red darkened by 0.9 down to red.
    QImage deleteButtonBackgroundImage() const;
    // 1 x 36, green (0.49, 0.83, 0.24) darkened by 0.9 down to that green.
    QImage updateButtonBackgroundImage() const;

    // Status badges (cached): the icon on a highlight-coloured square with a shadow, 84 (tablet) or 56 (phone)
    // pixels at scale 2.
    QImage imageForFavoriteFiles();
    QImage imageForSavedFiles();
    QImage imageForRedlinedPage();
    // A newer version of the document waits on the server.
    QImage imageForUpdatedFiles();
    QImage imageForInteractiveDocument();
    // The corner ribbon of new files (cached per whole-number size); null when a side is 0.
    QImage imageForNewFilesWithSize(const QSizeF& size);

    // The cover with a drop shadow, fitted to the shelf cell size, at the screen's scale when that is 2 or more.
    QImage shelfCellImageFromImage(const QImage& cover) const;
    // The icon's shape filled with textButtonColor.
    QImage colorizedIcon(const QImage& icon) const;
    // The icon's shape filled with `color` at the icon's scale; null when either is missing.
    QImage colorizedIcon(const QImage& icon, const QColor& color) const;

    // The buttons of the file-detail overlay, as template images the button tints.
    QImage buttonImageShow() const;
    QImage buttonImageFavorite() const;
    QImage buttonImageDownload() const;
    QImage buttonImageMail() const;
    QImage buttonImageAction() const;
    // 45 x 37 points: the delete icon in textButtonColor, centred.
    QImage deleteButtonImage() const;

    // The icon resource `name`: "images/<name>.png" among the shipped resources when present, else a plain drawn
    // stand-in so that a missing picture never leaves a badge empty.
    static QImage iconResource(const QString& name);

    // Measures of the status badge for the current idiom, in pixels.
    static int badgeCanvasSide();
    // The shelf grid cell in points: 192 x 192 on tablets, 95 x 100 on phones.
    static QSize shelfCellSize();

private:
    ThemeImageBuilder() = default;

    QImage cachedImage(const QString& key, const std::function<QImage()>& make);
    QImage shelfFileStatusImageWithCoverImage(const QImage& icon) const;
    QImage imageByAddingShadowToImage(const QImage& image, const QSizeF& bounds) const;

    QMutex m_mutex;
    QHash<QString, QImage> m_cache;
    QImage m_shelfBackground;
    QColor m_shelfLight;
    QColor m_shelfDark;
    mutable QMutex m_loginMutex;
    mutable QImage m_loginBackground;
    mutable QColor m_loginTop;
    mutable QColor m_loginBottom;
};

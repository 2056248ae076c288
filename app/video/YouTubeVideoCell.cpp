#include "app/video/YouTubeVideoCell.h"

#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/theme/Theme.h"
#include "app/video/YouTubeScreen.h"
#include "app/video/YouTubeThumbnailLoader.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kMargin = 8;
// The default thumbnails are 4:3; at the cell's height less its margins that is 112 wide.
constexpr int kThumbWidth = 112;
constexpr int kTextGap = 4;

}  // namespace

YouTubeShadowCollectionCellCollectionViewCell::YouTubeShadowCollectionCellCollectionViewCell(QWidget* parent)
    : ui::CollectionViewCell(parent),
      m_image(new ui::ImageView(this)),
      m_title(new ui::Label(this)),
      m_description(new ui::Label(this)),
      m_activity(new ui::ActivityIndicator(this)) {
    const Theme& theme = Theme::activeTheme();
    m_highlight = theme.highlightColor();
    youtubescreen::setTextFont(m_title, youtubescreen::bodyPixelSize(), true);
    m_title->setNumberOfLines(2);
    // A long word makes the title a little smaller rather than being cut.
    m_title->setAdjustsFontSizeToFitWidth(true);
    m_title->setMinimumScaleFactor(0.7);
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    youtubescreen::setTextFont(m_description, youtubescreen::secondaryPixelSize());
    // As many lines as the room under the title holds, the last one ending with "…".
    m_description->setNumberOfLines(0);
    m_description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_description->setTextColor(theme.readableTextColor({theme.backgroundColorLight()}));
    m_activity->setHidesWhenStopped(true);
    m_image->setContentMode(ui::ContentMode::AspectFit);
    youtubescreen::fillBackground(this, theme.backgroundColorLight());
}

void YouTubeShadowCollectionCellCollectionViewCell::setHighlightColor(const QColor& color) {
    m_highlight = color;
    m_title->setTextColor(youtubescreen::readableTint(color));
}

void YouTubeShadowCollectionCellCollectionViewCell::prepareForReuse() {
    m_image->setImage(QPixmap());
    m_hasImage = false;
    m_thumbnailUrl = QUrl();
    m_title->setText(QString());
    m_description->setText(QString());
    m_activity->stopAnimating();
    update();
}

void YouTubeShadowCollectionCellCollectionViewCell::fill(const QString& title, const QString& description,
                                                         const QString& thumbnail, bool showActivity) {
    m_title->setTextColor(youtubescreen::readableTint(m_highlight));
    m_title->setText(title);
    m_description->setText(description);
    layoutTexts();
    m_image->setImage(QPixmap());
    m_hasImage = false;
    update();
    m_thumbnailUrl = thumbnail.isEmpty() ? QUrl() : QUrl(thumbnail);
    if (m_thumbnailUrl.isEmpty()) {
        m_activity->stopAnimating();
        return;
    }
    if (showActivity) {
        m_activity->startAnimating();
    }
    const QUrl asked = m_thumbnailUrl;
    YouTubeThumbnailLoader::shared().load(
        asked, this,
        [this, asked](const QImage& image) {
            // A reused cell shows another entry by now: the image is not its own.
            if (m_thumbnailUrl != asked) {
                return;
            }
            m_image->setImage(QPixmap::fromImage(image));
            m_hasImage = true;
            m_activity->stopAnimating();
            update();
        },
        [this, asked](const Error&) {
            // The loader has logged it; the cell stays without an image.
            if (m_thumbnailUrl == asked) {
                m_activity->stopAnimating();
            }
        });
}

void YouTubeShadowCollectionCellCollectionViewCell::resizeEvent(QResizeEvent* event) {
    ui::CollectionViewCell::resizeEvent(event);
    const int h = height();
    m_image->setGeometry(kMargin, kMargin, kThumbWidth, h - 2 * kMargin);
    m_activity->setGeometry(kMargin + kThumbWidth / 2 - 12, h / 2 - 12, 24, 24);
    layoutTexts();
}

void YouTubeShadowCollectionCellCollectionViewCell::layoutTexts() {
    // The title over the description as one block in the middle of the cell's height, the description right under
    // the title's last line; a description too long for the room ends with "…".
    const int x = 2 * kMargin + kThumbWidth;
    const int w = qMax(0, width() - x - kMargin);
    const int room = qMax(0, height() - 2 * kMargin);
    const int titleLine = QFontMetrics(m_title->font()).lineSpacing();
    const int titleLines =
        qMax(1, int(ui::wrapText(m_title->text(), m_title->font(), w, m_title->numberOfLines()).lines.size()));
    const int titleHeight = titleLines * titleLine;
    const int descriptionLine = QFontMetrics(m_description->font()).lineSpacing();
    const int descriptionRoom = qMax(0, room - titleHeight - kTextGap);
    const int descriptionLines = int(ui::wrapText(m_description->text(), m_description->font(), w).lines.size());
    const int descriptionHeight = qMin(descriptionRoom, descriptionLines * descriptionLine);
    const int block = titleHeight + (descriptionHeight > 0 ? kTextGap + descriptionHeight : 0);
    const int top = kMargin + qMax(0, (room - block) / 2);
    m_title->setGeometry(x, top, w, titleHeight);
    m_description->setGeometry(x, top + titleHeight + kTextGap, w, descriptionHeight);
}

void YouTubeShadowCollectionCellCollectionViewCell::paintEvent(QPaintEvent* event) {
    ui::CollectionViewCell::paintEvent(event);
    QPainter painter(this);
    if (!m_hasImage) {
        // No picture (yet, or at all): a neutral frame with a play mark where it goes, never an empty hole.
        const Theme& theme = Theme::activeTheme();
        const QRect frame = m_image->geometry();
        painter.fillRect(frame, theme.backgroundColorDark());
        QColor mark = theme.readableTextColor({theme.backgroundColorDark()});
        mark.setAlphaF(0.5f);
        const QPointF centre = QRectF(frame).center();
        const qreal size = qMin(frame.width(), frame.height()) * 0.3;
        QPainterPath play;
        play.moveTo(centre + QPointF(-size * 0.4, -size * 0.5));
        play.lineTo(centre + QPointF(size * 0.6, 0));
        play.lineTo(centre + QPointF(-size * 0.4, size * 0.5));
        play.closeSubpath();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(play, mark);
        painter.setRenderHint(QPainter::Antialiasing, false);
    }
    painter.setPen(QPen(QColor::fromRgbF(0.83f, 0.83f, 0.83f), 1));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void YouTubeVideoCell::setVideo(const YouTubeVideo& video) {
    m_video = video;
    fill(video.title, video.desc, video.thumbnails.defaultThumbnail.url, true);
}

void YouTubePlaylistCell::setPlaylist(const YouTubePlaylist& playlist) {
    m_playlist = playlist;
    // The count as the interface language writes numbers ("1,250" or "1.250").
    const QString count = LanguageSwitcher::locale().toString(qint64(playlist.itemCount));
    fill(playlist.title, LanguageSwitcher::fillIn(lang::text("PLAYLIST_VIDEO_COUNT", "%@ Videos"), {count}),
         playlist.thumbnails.defaultThumbnail.url, false);
}

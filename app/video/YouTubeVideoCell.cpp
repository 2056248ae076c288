#include "app/video/YouTubeVideoCell.h"

#include "app/foundation/theme/Theme.h"
#include "app/video/YouTubeScreen.h"
#include "app/video/YouTubeThumbnailLoader.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <QPainter>

namespace {

constexpr int kMargin = 8;
constexpr int kThumbWidth = 120;

}  // namespace

YouTubeShadowCollectionCellCollectionViewCell::YouTubeShadowCollectionCellCollectionViewCell(QWidget* parent)
    : ui::CollectionViewCell(parent),
      m_image(new ui::ImageView(this)),
      m_title(new ui::Label(this)),
      m_description(new ui::Label(this)),
      m_activity(new ui::ActivityIndicator(this)) {
    const Theme& theme = Theme::activeTheme();
    m_highlight = theme.highlightColor();
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_title->setNumberOfLines(2);
    m_description->setNumberOfLines(3);
    m_description->setTextColor(theme.readableTextColor({theme.backgroundColorLight()}));
    m_activity->setHidesWhenStopped(true);
    m_image->setContentMode(ui::ContentMode::AspectFit);
    youtubescreen::fillBackground(this, theme.backgroundColorLight());
}

void YouTubeShadowCollectionCellCollectionViewCell::setHighlightColor(const QColor& color) {
    m_highlight = color;
    m_title->setTextColor(color);
}

void YouTubeShadowCollectionCellCollectionViewCell::prepareForReuse() {
    m_image->setImage(QPixmap());
    m_hasImage = false;
    m_thumbnailUrl = QUrl();
    m_title->setText(QString());
    m_description->setText(QString());
    m_activity->stopAnimating();
}

void YouTubeShadowCollectionCellCollectionViewCell::fill(const QString& title, const QString& description,
                                                         const QString& thumbnail, bool showActivity) {
    m_title->setTextColor(m_highlight);
    m_title->setText(title);
    m_description->setText(description);
    m_image->setImage(QPixmap());
    m_hasImage = false;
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
    const int x = 2 * kMargin + kThumbWidth;
    const int w = qMax(0, width() - x - kMargin);
    m_title->setGeometry(x, kMargin, w, 40);
    m_description->setGeometry(x, kMargin + 42, w, qMax(0, h - 2 * kMargin - 42));
}

void YouTubeShadowCollectionCellCollectionViewCell::paintEvent(QPaintEvent* event) {
    ui::CollectionViewCell::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QPen(QColor::fromRgbF(0.83f, 0.83f, 0.83f), 1));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void YouTubeVideoCell::setVideo(const YouTubeVideo& video) {
    m_video = video;
    fill(video.title, video.desc, video.thumbnails.defaultThumbnail.url, true);
}

void YouTubePlaylistCell::setPlaylist(const YouTubePlaylist& playlist) {
    m_playlist = playlist;
    fill(playlist.title, QStringLiteral("%1 Videos").arg(qint64(playlist.itemCount)),
         playlist.thumbnails.defaultThumbnail.url, false);
}

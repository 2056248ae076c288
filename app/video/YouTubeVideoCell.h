#pragma once

#include "app/video/YouTubeRecords.h"
#include "platform/ui/CollectionViewCell.h"

#include <QColor>
#include <QUrl>

namespace ui {
class ActivityIndicator;
class ImageView;
class Label;
}  // namespace ui

// The base of the video lists' cells: a 1-point light grey border around the cell, the thumbnail on the left and
// the title over the description beside it. The thumbnail comes from the shared thumbnail loader; the cell keeps the
// address it shows, so an image that arrives after the cell was reused for another entry is dropped.
class YouTubeShadowCollectionCellCollectionViewCell : public ui::CollectionViewCell {
    Q_OBJECT

public:
    static constexpr int kItemHeight = 100;

    explicit YouTubeShadowCollectionCellCollectionViewCell(QWidget* parent = nullptr);

    void setHighlightColor(const QColor& color);
    QColor highlightColor() const { return m_highlight; }

    ui::ImageView* imageView() const { return m_image; }
    ui::Label* titleLabel() const { return m_title; }
    ui::Label* descriptionLabel() const { return m_description; }
    ui::ActivityIndicator* activityIndicator() const { return m_activity; }
    // The thumbnail address the cell shows now (empty: none).
    QUrl thumbnailUrl() const { return m_thumbnailUrl; }
    bool hasImage() const { return m_hasImage; }

    void prepareForReuse() override;

protected:
    void fill(const QString& title, const QString& description, const QString& thumbnail, bool showActivity);
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void layoutTexts();

    QColor m_highlight;
    ui::ImageView* m_image;
    ui::Label* m_title;
    ui::Label* m_description;
    ui::ActivityIndicator* m_activity;
    QUrl m_thumbnailUrl;
    bool m_hasImage = false;
};

class YouTubeVideoCell final : public YouTubeShadowCollectionCellCollectionViewCell {
    Q_OBJECT

public:
    inline static constexpr char kIdentifier[] = "YouTubeVideoCell";

    explicit YouTubeVideoCell(QWidget* parent = nullptr) : YouTubeShadowCollectionCellCollectionViewCell(parent) {}
    void setVideo(const YouTubeVideo& video);
    const YouTubeVideo& video() const { return m_video; }

private:
    YouTubeVideo m_video;
};

class YouTubePlaylistCell final : public YouTubeShadowCollectionCellCollectionViewCell {
    Q_OBJECT

public:
    inline static constexpr char kIdentifier[] = "YouTubePlaylistCell";

    explicit YouTubePlaylistCell(QWidget* parent = nullptr) : YouTubeShadowCollectionCellCollectionViewCell(parent) {}
    void setPlaylist(const YouTubePlaylist& playlist);
    const YouTubePlaylist& playlist() const { return m_playlist; }

private:
    YouTubePlaylist m_playlist;
};

#pragma once

#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/ImageView.h"

#include <QPointer>
#include <QString>

#include <vector>

class File;
class FileState;

// The cover of one document with its status badges: favourite, downloaded (saved on the device), update available
// and drawings in a column at the cover's left edge, and the "new" ribbon at its top-right corner while the user has
// not read the document. The cover comes from the shared cover cache, from the stored cover file (read and prepared
// off the main thread) or, when it is not on the device, from the content server; until it is there the activity
// indicator turns, and a cover that cannot be had shows a neutral placeholder with the file type instead.
//
// The view follows its state while it holds it: changes of the document's download, update and cover fields and of
// the state's read, favourite and removal flags update the badges (or the cover) without a new set-up.
class CoverView final : public ui::ImageView {
    Q_OBJECT

public:
    enum class Badge { Favorite, Saved, UpdateAvailable, Drawings, Unread };
    enum class CoverState { None, Loading, Cover, Placeholder };

    static constexpr int kThumbnailBadgeSide = 30;
    static constexpr int kLargeBadgeSide = 45;

    explicit CoverView(QWidget* parent = nullptr);
    ~CoverView() override;

    FileState* fileState() const { return m_state; }
    // setFileState(state, true).
    void setFileState(FileState* state);
    // Replaces the shown state; nullptr shows nothing. `isThumbnail` picks the small badges of the shelves.
    void setFileState(FileState* state, bool isThumbnail);

    bool isThumbnail() const { return m_isThumbnail; }
    void setIsThumbnail(bool isThumbnail);
    // With the shelf's shadow frame (the cells) or the image as stored (the detail overlay).
    bool addShadow() const { return m_addShadow; }
    void setAddShadow(bool addShadow);
    // Rows that say the document's state in words of their own (the sync screen's) show the cover alone.
    bool showsBadges() const { return m_showsBadges; }
    void setShowsBadges(bool shows);

    // Shows the file's cover from the cache or the disk, or starts its download.
    void showCoverForFile(File* file);
    // Fetches the cover from the content server (unless it is on the disk after all).
    void downloadCoverForFile(File* file);
    // Stops waiting for the cover download of this view; the transfer ends when no other view waits for it.
    void cancelImageRequestOperation();

    CoverState coverState() const { return m_coverState; }
    bool isBadgeVisible(Badge badge) const;
    // The badge's frame in the view; empty while it is hidden.
    QRect badgeFrame(Badge badge) const;
    // The area the cover (or its placeholder) covers in the view.
    QRectF coverRect() const;
    // The text the placeholder shows: the file type, or a neutral word when it has none.
    QString placeholderText() const;
    ui::ActivityIndicator* activityIndicator() const { return m_indicator; }
    // The "new" ribbon at the top-right corner, shown while the user has not opened the document.
    const ui::ImageView* ribbonView() const { return m_ribbon; }

signals:
    // The cover was shown, replaced by the placeholder, or started loading.
    void coverStateChanged(CoverView::CoverState state);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setUp();
    void observeState();
    void stopObserving();
    void scheduleBadgeUpdate();
    void scheduleSetUp();
    void updateStatusImages();
    void showImage(const QPixmap& image, const QString& key);
    void showPlaceholder();
    void startLoading();
    void setCoverState(CoverState state);
    void releaseCover();
    QString cacheKeyFor(const File& file) const;
    QSize fitInPixels() const;
    int badgeSide() const;

    FileState* m_state = nullptr;
    bool m_isThumbnail = true;
    bool m_addShadow = false;
    bool m_showsBadges = true;
    CoverState m_coverState = CoverState::None;
    QString m_shownKey;    // the cache key pinned for the shown cover
    QString m_loadingKey;  // the cache key being loaded for this view
    quint64 m_downloadTicket = 0;
    bool m_downloadTried = false;  // per set-up, so a stored cover that cannot be read does not loop
    bool m_setUpDone = false;
    bool m_badgeUpdateQueued = false;
    bool m_setUpQueued = false;
    std::vector<quint64> m_observations;
    QPointer<ui::ActivityIndicator> m_indicator;
    ui::ImageView* m_badges[4] = {};
    ui::ImageView* m_ribbon = nullptr;
    QString m_placeholderType;
};

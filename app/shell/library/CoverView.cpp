/*
 * Shows one document's cover in an image view, with up to four status badges in a column and an
 * unread ribbon placed over it as child views. setFileState resets the view, and once it has a
 * width, setUp installs property observations and an activity indicator, then calls
 * showCoverForFile. That function tries three sources in turn: the shared cache, using a key built
 * from the shadow style and pixel size; an asynchronous cache load from the stored path; and a
 * CoverDownloader download. Every path ends in showImage or showPlaceholder, which set the
 * CoverState and refresh the badges. A shown cover's key stays pinned in the cache until
 * releaseCover, while m_loadingKey and m_downloadTicket mark requests still in flight so late
 * callbacks can be dropped and the destructor can cancel them.
 */
#include "app/shell/library/CoverView.h"

#include "QVRedlining/QVRedliningObjectManager.h"
#include "app/foundation/entities/File.h"
#include "app/foundation/entities/FileState.h"
#include "app/foundation/entities/Thumbnail.h"
#include "app/foundation/files/Path.h"
#include "app/foundation/locale/LocaleManager.h"
#include "app/foundation/theme/ThemeImageBuilder.h"
#include "app/shell/library/CoverDownloader.h"
#include "app/shell/library/CoverImageCache.h"
#include "platform/core/NotificationCenter.h"
#include "platform/store/Context.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QMetaObject>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// One image view for each of the first four Badge values, indexed by their enum value; Unread has
// no slot and is drawn by the separate ribbon view.
constexpr int kBadgeCount = 4;
constexpr int kBadgeGap = 2;
// The style a cover view asks the cache for; raw covers are kept apart from the shadowed ones.
const QString kRawSuffix = QStringLiteral("#raw");

// Badge images are drawn once by the image builder; their pixmaps are made once per drawn image.
QPixmap pixmapOf(const QImage& image) {
    // Keyed by QImage::cacheKey, so repeated requests for the same unchanged image reuse one
    // converted pixmap; entries stay for the life of the process.
    static QHash<qint64, QPixmap> made;
    // A null image gives a null pixmap, which the badge and ribbon views then show as empty.
    if (image.isNull()) {
        return {};
    }
    auto found = made.find(image.cacheKey());
    if (found == made.end()) {
        found = made.insert(image.cacheKey(), QPixmap::fromImage(image));
    }
    return *found;
}

QPixmap badgeImage(CoverView::Badge badge) {
    ThemeImageBuilder& builder = ThemeImageBuilder::activeImageBuilder();
    switch (badge) {
        case CoverView::Badge::Favorite:
            return pixmapOf(builder.imageForFavoriteFiles());
        case CoverView::Badge::Saved:
            return pixmapOf(builder.imageForSavedFiles());
        case CoverView::Badge::UpdateAvailable:
            return pixmapOf(builder.imageForUpdatedFiles());
        case CoverView::Badge::Drawings:
            return pixmapOf(builder.imageForRedlinedPage());
        // Unread has no badge image here and falls through to a null pixmap; the ribbon asks the
        // builder for a sized image of its own.
        case CoverView::Badge::Unread:
            break;
    }
    return {};
}

}  // namespace

CoverView::CoverView(QWidget* parent) : ui::ImageView(parent) {
    setContentMode(ui::ContentMode::AspectFit);
    // Touches pass through to the cell underneath; the badge and ribbon children get the same
    // attribute when they are created.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The "new" ribbon carries a word: a switch of the language draws it anew on the covers already shown.
    core::NotificationCenter::defaultCenter().addObserver(
        this, LocaleManager::languageSwitchNotification(),
        [self = QPointer<CoverView>(this)](const core::Notification&) {
            // Posted through the application object with AutoConnection, so it runs directly on
            // that object's thread and is queued otherwise; the captured QPointer turns the call
            // into a no-op if the view was destroyed in between.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self] {
                    if (self) {
                        self->scheduleBadgeUpdate();
                    }
                },
                Qt::AutoConnection);
        });
}

// Observations are removed while m_state can still reach its context, pending requests are
// cancelled so their callbacks never reach this view, and the pinned cover is released last.
CoverView::~CoverView() {
    stopObserving();
    cancelImageRequestOperation();
    releaseCover();
}

void CoverView::setFileState(FileState* state) {
    setFileState(state, true);
}

// Everything tied to the previous state is torn down first, and the image is cleared at once, so a
// reused view never keeps the previous document's cover while the new one loads.
void CoverView::setFileState(FileState* state, bool isThumbnail) {
    stopObserving();
    cancelImageRequestOperation();
    releaseCover();
    m_state = state;
    m_isThumbnail = isThumbnail;
    m_setUpDone = false;
    m_placeholderType.clear();
    setImage(QPixmap());
    // A null or deleted state leaves the view in CoverState::None; updateStatusImages then hides
    // every badge and the ribbon, because it shows nothing for a state that is not live.
    if (!state || state->isDeleted()) {
        m_state = nullptr;
        if (m_indicator) {
            m_indicator->stopAnimating();
        }
        setCoverState(CoverState::None);
        updateStatusImages();
        return;
    }
    if (File* file = state->file()) {
        m_placeholderType = file->getFileTypeString();
    }
    // Without a width the pixel-sized cache key cannot be formed; resizeEvent runs setUp when the
    // first size arrives.
    if (width() > 0) {
        setUp();
    }
}

void CoverView::setIsThumbnail(bool isThumbnail) {
    m_isThumbnail = isThumbnail;
    updateStatusImages();
}

void CoverView::setAddShadow(bool addShadow) {
    m_addShadow = addShadow;
}

void CoverView::setShowsBadges(bool shows) {
    m_showsBadges = shows;
    updateStatusImages();
}

// May run several times for one state, after a cover change or a resize; observations are
// installed only once per state, while m_downloadTried is reset each time so a changed cover can
// be fetched again.
void CoverView::setUp() {
    if (!m_state || m_state->isDeleted()) {
        return;
    }
    if (!m_setUpDone) {
        observeState();
        m_setUpDone = true;
    }
    m_downloadTried = false;
    if (!m_indicator) {
        m_indicator = new ui::ActivityIndicator(this);
        m_indicator->setStyle(ui::ActivityIndicator::Style::Large);
    }
    // The colour is read on each set-up so the indicator follows the current appearance, and the
    // indicator is re-centred for the current size.
    m_indicator->setColor(ui::Appearance::shared().textColor());
    m_indicator->resize(m_indicator->sizeHint());
    m_indicator->move(rect().center() - m_indicator->rect().center());
    showCoverForFile(m_state->file());
    updateStatusImages();
}

QString CoverView::cacheKeyFor(const File& file) const {
    const Thumbnail* thumbnail = file.thumbnail();
    if (!thumbnail || thumbnail->fileURL().isEmpty()) {
        return {};
    }
    // Example: URL "u" without shadow in a 100x150 view at pixel ratio 2 gives "u#raw@200x300".
    const QString key = m_addShadow ? thumbnail->fileURL() : thumbnail->fileURL() + kRawSuffix;
    // Covers are kept scaled for the views that show them, so one cover shown at two sizes is kept twice.
    const QSize pixels = fitInPixels();
    return pixels.isEmpty() ? key : key + QStringLiteral("@%1x%2").arg(pixels.width()).arg(pixels.height());
}

QSize CoverView::fitInPixels() const {
    // Logical size times the pixel ratio, rounded; 75x100 at 1.5 gives 113x150.
    return (QSizeF(size()) * devicePixelRatioF()).toSize();
}

void CoverView::showCoverForFile(File* file) {
    if (!file) {
        showPlaceholder();
        return;
    }
    const QString key = cacheKeyFor(*file);
    if (key.isEmpty()) {
        // Nothing to show or to fetch: the placeholder says what kind of document it is.
        showPlaceholder();
        return;
    }
    CoverImageCache& cache = CoverImageCache::shared();
    // A cache hit is shown synchronously, without starting the indicator.
    if (const QPixmap cached = cache.image(key); !cached.isNull()) {
        showImage(cached, key);
        return;
    }
    const QString path = Path::getContainedPath(file->thumbnail()->filePath());
    // An empty contained path means there is no stored cover file to read, so the view goes
    // straight to the download.
    if (path.isEmpty()) {
        downloadCoverForFile(file);
        return;
    }
    startLoading();
    // Only one load per view is tracked; the earlier one is cancelled so it cannot replace the
    // newer cover.
    if (!m_loadingKey.isEmpty()) {
        cache.cancelLoad(m_loadingKey, this);
    }
    m_loadingKey = key;
    // The file ID is captured because by the time the callback runs the view may hold another
    // state.
    const store::ObjectID fileID = file->objectID();
    cache.load(
        key, path, m_addShadow ? CoverImageCache::Style::Shelf : CoverImageCache::Style::Raw, this,
        [this, key, fileID](const QPixmap& image, CoverImageCache::LoadResult result) {
            // A result for a key this view no longer waits for (cancelled, superseded or from an
            // old size) is ignored.
            if (m_loadingKey != key) {
                return;
            }
            m_loadingKey.clear();
            if (!image.isNull()) {
                showImage(image, key);
            } else if (result == CoverImageCache::LoadResult::Missing && m_state && !m_state->isDeleted() &&
                       m_state->file() && m_state->file()->objectID() == fileID) {
                downloadCoverForFile(m_state->file());
            } else {
                showPlaceholder();
            }
        },
        fitInPixels(), devicePixelRatioF());
}

void CoverView::downloadCoverForFile(File* file) {
    if (!file || !file->thumbnail()) {
        showPlaceholder();
        return;
    }
    const QString onDisk = Path::getContainedPath(file->thumbnail()->filePath());
    if (!onDisk.isEmpty() && QFileInfo::exists(onDisk) && !m_downloadTried) {
        // On the disk after all: shown through the shadow frame and the cache, whatever addShadow says.
        m_downloadTried = true;
        // m_addShadow is forced on only for the nested call, where cacheKeyFor and the load style
        // read it synchronously, and it is restored before returning. Because m_downloadTried is
        // set first, a file that exists but cannot be read does not bounce between here and
        // showCoverForFile.
        const bool shadow = m_addShadow;
        m_addShadow = true;
        showCoverForFile(file);
        m_addShadow = shadow;
        return;
    }
    // Once a download was tried, or while one runs, nothing new starts; the placeholder appears
    // only when no download is in flight.
    if (m_downloadTried || m_downloadTicket != 0) {
        if (m_downloadTicket == 0) {
            showPlaceholder();
        }
        return;
    }
    m_downloadTried = true;
    startLoading();
    const store::ObjectID fileID = file->objectID();
    m_downloadTicket = CoverDownloader::shared().start(file, this, [this, fileID](bool stored) {
        // The ticket is cleared first so later calls see nothing in flight; the result then
        // applies only if the view still shows the same file.
        m_downloadTicket = 0;
        File* current = m_state && !m_state->isDeleted() ? m_state->file() : nullptr;
        if (!current || current->objectID() != fileID) {
            return;
        }
        if (!stored) {
            showPlaceholder();
            return;
        }
        // The cover is looked up again through the cache and the disk; m_downloadTried stays set,
        // so a stored cover that still cannot be read ends in the placeholder rather than in
        // another download.
        showCoverForFile(current);
    });
    // A ticket of 0 is treated as a download that did not start.
    if (m_downloadTicket == 0) {
        showPlaceholder();
    }
}

void CoverView::cancelImageRequestOperation() {
    if (m_downloadTicket != 0) {
        CoverDownloader::shared().cancel(m_downloadTicket);
        m_downloadTicket = 0;
    }
    if (!m_loadingKey.isEmpty()) {
        CoverImageCache::shared().cancelLoad(m_loadingKey, this);
        m_loadingKey.clear();
    }
}

void CoverView::startLoading() {
    if (m_indicator) {
        m_indicator->startAnimating();
    }
    setCoverState(CoverState::Loading);
}

// The new key is pinned only when it differs from the shown one, after the old pin is released, so
// one pin per view stays matched by one unpin in releaseCover.
void CoverView::showImage(const QPixmap& image, const QString& key) {
    if (key != m_shownKey) {
        releaseCover();
        CoverImageCache::shared().pin(key);
        m_shownKey = key;
    }
    setImage(image);
    if (m_indicator) {
        m_indicator->stopAnimating();
    }
    setCoverState(CoverState::Cover);
    updateStatusImages();
}

void CoverView::showPlaceholder() {
    releaseCover();
    setImage(QPixmap());
    if (m_indicator) {
        m_indicator->stopAnimating();
    }
    setCoverState(CoverState::Placeholder);
    updateStatusImages();
    // setCoverState skips the repaint when the state is already Placeholder, so this update covers
    // that case too.
    update();
}

void CoverView::releaseCover() {
    if (!m_shownKey.isEmpty()) {
        CoverImageCache::shared().unpin(m_shownKey);
        m_shownKey.clear();
    }
}

void CoverView::setCoverState(CoverState state) {
    // Repaints and signals only on a real change, so repeated calls with the same state emit
    // nothing.
    if (m_coverState == state) {
        return;
    }
    m_coverState = state;
    update();
    emit coverStateChanged(state);
}

void CoverView::observeState() {
    File* file = m_state->file();
    store::Context* context = m_state->managedObjectContext();
    // Without a context nothing is observed, and the view changes only when its setters are
    // called.
    if (!context) {
        return;
    }
    // Badge fields lead to one coalesced badge refresh, cover fields to a queued re-set-up;
    // notifications whose value did not change are ignored.
    auto badges = [this](const QVariant& oldValue, const QVariant& newValue) {
        if (oldValue != newValue) {
            scheduleBadgeUpdate();
        }
    };
    auto cover = [this](const QVariant& oldValue, const QVariant& newValue) {
        if (oldValue != newValue) {
            scheduleSetUp();
        }
    };
    for (const char* key : {"read", "favorite", "pretendDeletion"}) {
        // Each observation ID is kept so stopObserving can remove it from the same context.
        m_observations.push_back(context->observe(m_state, QString::fromLatin1(key), this, badges));
    }
    if (file) {
        for (const char* key : {"downloaded", "updateAvailable"}) {
            m_observations.push_back(context->observe(file, QString::fromLatin1(key), this, badges));
        }
        // A new cover (another record, address or stored file) is shown at once, not at the next set-up.
        for (const char* key : {"thumbnail", "thumbnail.fileURL", "thumbnail.filePath"}) {
            m_observations.push_back(context->observe(file, QString::fromLatin1(key), this, cover));
        }
    }
}

void CoverView::stopObserving() {
    // This needs m_state still set to reach its context, which is why callers stop observing
    // before they replace m_state.
    if (m_state && m_state->managedObjectContext()) {
        for (const quint64 observation : m_observations) {
            m_state->managedObjectContext()->removeObservation(observation);
        }
    }
    m_observations.clear();
}

void CoverView::scheduleBadgeUpdate() {
    if (m_badgeUpdateQueued) {
        return;
    }
    // Any number of changes before the event loop runs again lead to one updateStatusImages call.
    m_badgeUpdateQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_badgeUpdateQueued = false;
            updateStatusImages();
        },
        Qt::QueuedConnection);
}

void CoverView::scheduleSetUp() {
    if (m_setUpQueued) {
        return;
    }
    m_setUpQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_setUpQueued = false;
            if (!m_state || m_state->isDeleted()) {
                return;
            }
            if (File* file = m_state->file()) {
                // The cover may have changed under its old key: read it again.
                const QString key = cacheKeyFor(*file);
                // With the same key already shown, no download running and the stored file
                // present, the cover is kept and only the badges are refreshed; otherwise the
                // placeholder type is read again and the full set-up runs.
                if (!key.isEmpty() && key == m_shownKey && m_downloadTicket == 0) {
                    const QString path =
                        file->thumbnail() ? Path::getContainedPath(file->thumbnail()->filePath()) : QString();
                    if (!path.isEmpty() && QFileInfo::exists(path)) {
                        updateStatusImages();
                        return;
                    }
                }
                m_placeholderType = file->getFileTypeString();
            }
            if (width() > 0) {
                setUp();
            }
        },
        Qt::QueuedConnection);
}

int CoverView::badgeSide() const {
    if (!m_isThumbnail) {
        return kLargeBadgeSide;
    }
    // The phone's grid cells are half as wide as the tablet's; badges of full size would hide the cover.
    return ui::Device::isPad() ? kThumbnailBadgeSide : 20;
}

// The rectangle badges and ribbon are placed against: the fitted image, a 3:4 page while the
// placeholder shows, or the whole view while loading.
QRectF CoverView::coverRect() const {
    QRectF area;
    if (!image().isNull()) {
        area = imageRect();
    } else if (m_coverState == CoverState::Placeholder) {
        // A portrait page, like most covers, inside the same margins a shadowed cover leaves.
        const QRectF bounds = QRectF(rect()).adjusted(4, 1, -4, -7);
        // Example: a 100x140 view gives 92x132 bounds, in which a 3:4 page fits as 92 by about
        // 123, centred.
        area = ui::ImageView::imageRect(QSizeF(3, 4), bounds, ui::ContentMode::AspectFit);
        return area;
    } else {
        area = QRectF(rect());
    }
    if (m_addShadow && !image().isNull()) {
        // A shadowed image includes its frame, so 1 px is trimmed at the left, 2 at the right and
        // 5 at the bottom; a 100x150 image rect becomes 97x145, starting one pixel in.
        area = QRectF(area.x() + 1, area.y(), area.width() - 3, area.height() - 5);
    }
    return area;
}

bool CoverView::isBadgeVisible(Badge badge) const {
    if (badge == Badge::Unread) {
        return m_ribbon && !m_ribbon->isHidden();
    }
    // The index cast is valid only for the four values before Unread, which is handled above.
    const ui::ImageView* view = m_badges[static_cast<int>(badge)];
    return view && !view->isHidden();
}

QRect CoverView::badgeFrame(Badge badge) const {
    const ui::ImageView* view = badge == Badge::Unread ? m_ribbon : m_badges[static_cast<int>(badge)];
    return view && !view->isHidden() ? view->geometry() : QRect();
}

QString CoverView::placeholderText() const {
    return m_placeholderType;
}

void CoverView::updateStatusImages() {
    // Child views are created on the first call; all start hidden and let touches pass through.
    if (!m_badges[0]) {
        for (int i = 0; i < kBadgeCount; ++i) {
            m_badges[i] = new ui::ImageView(this);
            m_badges[i]->setContentMode(ui::ContentMode::AspectFit);
            m_badges[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_badges[i]->hide();
        }
        m_ribbon = new ui::ImageView(this);
        m_ribbon->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_ribbon->hide();
    }
    bool shown[kBadgeCount] = {};
    bool unread = false;
    // Nothing shows unless badges are enabled, the state is live and the cover state is not None;
    // the loops below then hide every view.
    const bool live = m_showsBadges && m_state && !m_state->isDeleted() && m_coverState != CoverState::None;
    if (live) {
        File* file = m_state->file();
        shown[int(Badge::Favorite)] = m_state->favorite();
        if (file) {
            shown[int(Badge::Saved)] = file->downloaded() && !m_state->pretendDeletion();
            shown[int(Badge::UpdateAvailable)] = file->updateAvailable();
            shown[int(Badge::Drawings)] = QVRedliningObjectManager::pdfHasRedlining(file->getUserRedliningId());
        }
        unread = !m_state->read();
    }

    const QRectF area = coverRect();
    const int side = badgeSide();
    const int count = int(std::count(std::begin(shown), std::end(shown), true));
    // Three badges of side 30 with gap 2 make a 94-pixel column, which starts 2 px inside the
    // cover's top, or is centred in the view when the cover is shorter than that.
    const int column = side * count + kBadgeGap * std::max(0, count - 1);
    const int left = int(area.x()) + 2;
    const int top = area.height() >= column ? int(area.y()) + 2 : height() / 2 - column / 2;
    int slot = 0;
    for (int i = 0; i < kBadgeCount; ++i) {
        ui::ImageView* view = m_badges[i];
        if (!shown[i]) {
            view->hide();
            continue;
        }
        // Each slot always holds the same badge kind, so its image is set only once.
        if (view->image().isNull()) {
            view->setImage(badgeImage(static_cast<Badge>(i)));
        }
        view->setGeometry(left, top + slot * (side + kBadgeGap), side, side);
        view->show();
        view->raise();
        ++slot;
    }

    if (!unread) {
        m_ribbon->hide();
        return;
    }
    // The ribbon side is a quarter of the cover's longer edge: a 90x120 cover gets 30 px, drawn
    // from an image requested at 60x60.
    const int ribbon = int(std::max(area.width(), area.height()) * 0.25);
    if (ribbon <= 0) {
        m_ribbon->hide();
        return;
    }
    // Asked of the builder every time: it keeps the drawn ribbon, and draws it anew (with the word in the new
    // language) after a language switch emptied its cache.
    const QPixmap ribbonImage =
        pixmapOf(ThemeImageBuilder::activeImageBuilder().imageForNewFilesWithSize(QSizeF(2 * ribbon, 2 * ribbon)));
    // Compared by cache key, so the view is set again only when the builder hands out a different
    // image.
    if (ribbonImage.cacheKey() != m_ribbon->image().cacheKey()) {
        m_ribbon->setImage(ribbonImage);
    }
    // Placed flush with the cover's top-right corner.
    m_ribbon->setGeometry(int(area.x() + area.width()) - ribbon, int(area.y()), ribbon, ribbon);
    m_ribbon->show();
    m_ribbon->raise();
}

void CoverView::resizeEvent(QResizeEvent* event) {
    ui::ImageView::resizeEvent(event);
    if (m_indicator) {
        m_indicator->move(rect().center() - m_indicator->rect().center());
    }
    if (!m_state) {
        return;
    }
    // A cover view that got its first size now runs the set-up its state waited for. A later size needs the cover
    // read again for it: covers are kept at the size they are shown, and one read for a view's size before its
    // layout (a widget starts at 100 by 30) would be stretched by the paint, blurred, its frame's shadow with it.
    if (!m_setUpDone) {
        setUp();
        return;
    }
    File* file = m_state->isDeleted() ? nullptr : m_state->file();
    // Only a cover that is shown or loading is read again at the new size; a placeholder scales
    // through paintEvent.
    if (file && (m_coverState == CoverState::Cover || m_coverState == CoverState::Loading)) {
        const QString key = cacheKeyFor(*file);
        // Skipped while a download runs; its callback reads the cover at whatever size the view
        // has then.
        if (!key.isEmpty() && key != m_shownKey && key != m_loadingKey && m_downloadTicket == 0) {
            showCoverForFile(file);
        }
    }
    updateStatusImages();
}

void CoverView::paintEvent(QPaintEvent* event) {
    // Only the placeholder is drawn by hand; every other state paints the image, or nothing when
    // there is none.
    if (m_coverState != CoverState::Placeholder) {
        ui::ImageView::paintEvent(event);
        return;
    }
    const ui::Appearance& look = ui::Appearance::shared();
    const QRectF page = coverRect();
    // Pages too small to hold the fold and the text are not drawn at all.
    if (page.width() < 8 || page.height() < 8) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The folded corner is a fifth of the shorter side: a 92x123 page gives a fold of 18.
    const qreal fold = std::round(std::min(page.width(), page.height()) * 0.2);
    QPainterPath outline;
    outline.moveTo(page.topLeft());
    outline.lineTo(page.right() - fold, page.top());
    outline.lineTo(page.right(), page.top() + fold);
    outline.lineTo(page.bottomRight());
    outline.lineTo(page.bottomLeft());
    outline.closeSubpath();

    // The same soft drop the shadowed covers have, so a placeholder sits on the shelf like a cover.
    QColor shadow = look.textColor();
    shadow.setAlphaF(0.18f);
    painter.fillPath(outline.translated(0, 3), shadow);
    painter.fillPath(outline, look.buttonColor());
    QPen edge(look.backgroundColorDark());
    edge.setWidthF(1.0);
    painter.setPen(edge);
    painter.drawPath(outline.translated(0.5, 0.5));

    QPainterPath corner;
    corner.moveTo(page.right() - fold, page.top());
    corner.lineTo(page.right() - fold, page.top() + fold);
    corner.lineTo(page.right(), page.top() + fold);
    corner.closeSubpath();
    painter.fillPath(corner, look.backgroundColorDark());

    const QString text = m_placeholderType;
    if (!text.isEmpty()) {
        QFont font = this->font();
        font.setBold(true);
        const QRectF band(page.x() + 4, page.center().y() - page.height() * 0.12, page.width() - 8,
                          page.height() * 0.24);
        // As large as a fifth of the page allows, then smaller until the whole word fits across it.
        int size = std::max(6, int(page.height() / 9));
        font.setPixelSize(size);
        while (size > 6 && QFontMetrics(font).horizontalAdvance(text) > band.width()) {
            font.setPixelSize(--size);
        }
        painter.setFont(font);
        painter.setPen(ui::contrast::readableTextColor(look.textColor(), {look.buttonColor()}));
        painter.drawText(band, Qt::AlignCenter | Qt::TextSingleLine, ui::elideWords(text, font, int(band.width())));
    }
    // Two text lines under the type, drawn faintly, to read as a page.
    QColor line = look.textColor();
    line.setAlphaF(0.25f);
    // The stroke grows with the page (2 px at a height of 120) but is never thinner than 1.
    painter.setPen(QPen(line, std::max(1.0, page.height() / 60.0), Qt::SolidLine, Qt::RoundCap));
    const qreal x0 = page.x() + page.width() * 0.22;
    const qreal x1 = page.right() - page.width() * 0.22;
    for (int i = 0; i < 2; ++i) {
        // Lines at 72% and 80% of the page height; the second stops halfway between x0 and x1.
        const qreal y = page.y() + page.height() * (0.72 + 0.08 * i);
        painter.drawLine(QPointF(x0, y), QPointF(i == 1 ? (x0 + x1) / 2 : x1, y));
    }
}

/*
 * Runs the thumbnail strip: createPDFThumbs lays out one slot per page and makes the first
 * thumbnails, each scroll drops views far from the visible part and makes or places those near it,
 * and a page-changed notification scrolls the strip and re-reads the viewer's visible pages to set
 * which thumbnails are bright. Views live in m_cache by zero-based index, and m_useOrder lists the
 * least recently fetched first. A view is on the strip when the content view is its parent, and
 * trimming drops only views with no parent. Images come from a saved PNG when one loads, else from
 * a queued render, and one Content widget paints every page number.
 */
#include "QVPDFKit/QVPDFThumbScrollView.h"

#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFImageView.h"
#include "QVPDFKit/QVPDFRenderScheduler.h"
#include "QVPDFKit/QVPDFRenderScrollView.h"
#include "QVPDFKit/QVPDFViewController.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/TapGestureRecognizer.h"

#include <QFile>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Accepts a notification (its object is used), an int-like value or text. An invalid or null value
// gives no page, so the caller only refreshes the highlight. Text that does not parse as a number
// gives page 0, which scrollToIndex lifts to the first slot.
std::optional<int> pageOf(const QVariant& request) {
    QVariant value = request;
    if (value.metaType() == QMetaType::fromType<core::Notification>()) {
        value = value.value<core::Notification>().object;
    }
    if (!value.isValid() || value.isNull()) {
        return std::nullopt;
    }
    if (value.metaType().id() == QMetaType::QString) {
        bool ok = false;
        const int page = value.toString().trimmed().toInt(&ok);
        return ok ? page : 0;
    }
    bool ok = false;
    const int page = static_cast<int>(value.toLongLong(&ok));
    if (!ok) {
        return std::nullopt;
    }
    return page;
}

}  // namespace

// Writes the page numbers under the thumbnails; drawn rather than made of one label widget per page, so that a
// thousand-page strip costs no more than the part in view.
class QVPDFThumbScrollView::Content final : public QWidget {
public:
    // Transparent to the mouse so presses and drags on the label band reach the strip beneath.
    explicit Content(QVPDFThumbScrollView* strip, QWidget* parent) : QWidget(parent), m_strip(strip) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        const int count = m_strip->pageCount();
        if (count < 1) {
            return;
        }
        QPainter painter(this);
        QFont font = painter.font();
        font.setPixelSize(12);
        painter.setFont(font);
        painter.setPen(Qt::white);
        const double slot = m_strip->slotWidth();
        // Only pages whose label can meet the dirty rect are drawn. With a slot of 100 and
        // kLeading 20, a rect from x 250 to 450 gives pages floor(230/100)+1 = 3 to
        // ceil(430/100)+1 = 6, one page more on the right than strictly needed.
        const int first = std::max(1, static_cast<int>(std::floor((event->rect().left() - kLeading) / slot)) + 1);
        const int last = std::min(count, static_cast<int>(std::ceil((event->rect().right() - kLeading) / slot)) + 1);
        for (int page = first; page <= last; ++page) {
            painter.drawText(m_strip->labelRect(page), Qt::AlignCenter, QString::number(page));
        }
    }

private:
    QVPDFThumbScrollView* m_strip;
};

QVPDFThumbScrollView::QVPDFThumbScrollView(const QRect& frame, const QSizeF& thumbnailSize, QWidget* parent,
                                           dispatch::Clock& clock)
    : QVPDFPagingScrollView(parent, clock), m_thumbSize(thumbnailSize), m_clock(clock) {
    setGeometry(frame);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0x22, 0x22, 0x22));
    setPalette(palette);
    setFocusPolicy(Qt::NoFocus);
    // Three screen widths of thumbnails, e.g. a 320-wide strip with 80-wide thumbnails makes 12;
    // createPDFThumbs later caps this at the page count.
    m_numToRender = static_cast<int>(std::floor(static_cast<float>(3 * frame.width()) / thumbnailSize.width()));
    connect(this, &QVPDFPagingScrollView::didScroll, this, &QVPDFThumbScrollView::stripScrolled);
    const QPointer<QVPDFThumbScrollView> self(this);
    core::NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(QVPDFViewController::kPageChangedNotification),
        [self](const core::Notification& note) {
            const QVariant page = note.object;
            // Posted behind the viewer's repaint: the page the user turned to shows before the strip catches up.
            dispatch::mainQueue().async([self, page] {
                QTimer::singleShot(0, self, [self, page] {
                    if (self) {
                        self->scrollToIndex(page);
                    }
                });
            });
        });
}

// Views on the strip are children of the content view and go with it; the others have no parent
// and are deleted here, after their queued renders are cancelled.
QVPDFThumbScrollView::~QVPDFThumbScrollView() {
    for (auto& [index, view] : m_cache) {
        QVPDFRenderScheduler::shared().cancel(view);
        if (!view->parent()) {
            delete view;
        }
    }
}

QRectF QVPDFThumbScrollView::labelRect(int page) const {
    // Same x as the thumbnail of index page - 1, so the number sits centred under it; the height
    // is what remains below m_labelY less 2, never negative.
    return QRectF(slotWidth() * (page - 1) + kLeading, m_labelY, m_labelWidth, std::max(0.0, height() - m_labelY - 2));
}

void QVPDFThumbScrollView::createPDFThumbs() {
    m_visibleLocation = 0;
    m_visibleLength = 10;
    // Everything from an earlier document goes: the cached views, then every widget in the content
    // view, which includes the old page-number widget.
    for (auto& [index, view] : m_cache) {
        QVPDFRenderScheduler::shared().cancel(view);
        view->hide();
        view->deleteLater();
    }
    m_cache.clear();
    m_useOrder.clear();
    for (QObject* child : contentView()->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child)) {
            widget->hide();
            widget->deleteLater();
        }
    }
    setContentOffset(QPointF(0, 0));

    m_pageCount = QVPDFDocument::getInstance().getNumberOfPages();
    // A document with no pages leaves an empty strip and no label widget; stripScrolled and the
    // painter both return early on a count below 1.
    if (m_pageCount < 1) {
        m_pageCount = 0;
        setContentSize(QSizeF(0, height()));
        return;
    }
    m_numToRender = std::min(m_numToRender, m_pageCount);
    // One slot per page plus the leading margin, e.g. 30 pages with 80-wide thumbnails give 100 *
    // 30 + 20 = 3020.
    setContentSize(QSizeF(slotWidth() * m_pageCount + kLeading, height()));
    setDecelerationRate(0.3);

    auto* labels = new Content(this, contentView());
    labels->setGeometry(contentView()->rect());
    labels->lower();
    labels->show();

    QVPDFImageView* last = nullptr;
    for (int index = 0; index < m_numToRender; ++index) {
        last = getCachedImageForIndex(index);
        last->setParent(contentView());
        last->show();
    }
    const QRect lastFrame = last ? last->geometry() : QRect();
    // Labels start two pixels below the last thumbnail's bottom row (QRect::bottom is inclusive,
    // hence the + 1); with no thumbnail made they start at the strip's foot and get zero height.
    m_labelY = lastFrame.isValid() ? lastFrame.bottom() + 1 + 2 : height();
    m_labelWidth = lastFrame.isValid() ? lastFrame.width() : m_thumbSize.width();
    labels->update();
    scrollToIndex(QVariant());
}

bool QVPDFThumbScrollView::inVisibleRange(int index) const {
    // Both ends included: location 3 and length 1 cover indexes 3 and 4.
    return index >= m_visibleLocation && index <= m_visibleLocation + m_visibleLength;
}

int QVPDFThumbScrollView::rankOf(int index) const {
    const int current = m_visibleLocation;
    // Grows with distance from the first page in view: with location 5, index 9 gets
    // kThumbnailRank + 4 and index 5 kThumbnailRank itself.
    return QVPDFRenderScheduler::kThumbnailRank + std::abs(index - current);
}

QVPDFImageView* QVPDFThumbScrollView::getCachedImageForIndex(int index) {
    const auto found = m_cache.find(index);
    if (found != m_cache.end()) {
        QVPDFImageView* view = found->second;
        // A cache hit is re-dimmed against the stored range and moved to the back of the use
        // order, so trimming reaches it last.
        if (inVisibleRange(index)) {
            view->hideDarkView();
        } else {
            view->showDarkView();
        }
        m_useOrder.remove(index);
        m_useOrder.push_back(index);
        return view;
    }

    const double y = (height() - m_thumbSize.height()) / 2;
    const QRect frame(QPointF(slotWidth() * index + kLeading, y).toPoint(), m_thumbSize.toSize());
    auto* view = new QVPDFImageView(frame, nullptr, m_clock);
    view->setGeometry(frame);
    cacheInsert(index, view);
    view->renderThumbnail();
    view->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    view->changePageNumber(index + 1);
    const QString path = view->getThumbPath();
    QImage cached;
    // A thumbnail already saved as PNG shows at once with no render queued; a missing or
    // unreadable file falls through to a render.
    if (!path.isEmpty() && QFile::exists(path) && cached.load(path, "PNG")) {
        view->setImage(QPixmap::fromImage(cached));
        view->resizeViewToFitImage();
    } else {
        const QPointer<QVPDFImageView> target(view);
        const QPointer<QVPDFThumbScrollView> self(this);
        QVPDFRenderScheduler::shared().submit(view, rankOf(index), [target, self, index] {
            if (!target) {
                return;
            }
            // The load overlay goes with the render's end and takes the dimming with it: the thumbnail takes the
            // strip's range again once its image shows.
            target->renderImageFromPDFWithCompletionBlock([target, self, index] {
                // A later scroll may have dropped this index and made a new view for it while the
                // render ran; only the view still cached for the index takes the range.
                if (target && self && self->m_cache.count(index) && self->m_cache.at(index) == target) {
                    if (self->inVisibleRange(index)) {
                        target->hideDarkView();
                    } else {
                        target->showDarkView();
                    }
                }
            });
        });
    }
    watchInput(view);
    auto* tap = new ui::TapGestureRecognizer(view, m_clock);
    const int page = index + 1;
    tap->setAction([this, page](ui::GestureRecognizer& recognizer) {
        if (recognizer.state() == ui::GestureState::Recognized || recognizer.state() == ui::GestureState::Ended) {
            ivTouched(page);
        }
    });
    return view;
}

void QVPDFThumbScrollView::cacheInsert(int index, QVPDFImageView* view) {
    m_cache[index] = view;
    m_useOrder.push_back(index);
    trimCache();
}

void QVPDFThumbScrollView::cacheRemove(int index) {
    const auto found = m_cache.find(index);
    if (found == m_cache.end()) {
        return;
    }
    // The queued render is cancelled and the view unparented, which takes it off the strip at
    // once; the delete itself is deferred.
    QVPDFImageView* view = found->second;
    m_cache.erase(found);
    m_useOrder.remove(index);
    QVPDFRenderScheduler::shared().cancel(view);
    view->hide();
    view->setParent(nullptr);
    view->deleteLater();
}

void QVPDFThumbScrollView::trimCache() {
    // The oldest views that are not on the strip go first; views on the strip stay whatever the count.
    auto it = m_useOrder.begin();
    while (static_cast<int>(m_cache.size()) > kCacheLimit && it != m_useOrder.end()) {
        const int index = *it;
        // Step past the entry before removing it: cacheRemove erases that index from m_useOrder,
        // which would leave the iterator dangling.
        ++it;
        if (m_cache.at(index)->parent() == nullptr) {
            cacheRemove(index);
        }
    }
}

std::map<int, QVPDFImageView*> QVPDFThumbScrollView::thumbnailsOnStrip() const {
    std::map<int, QVPDFImageView*> shown;
    for (const auto& [index, view] : m_cache) {
        if (view->parent() == contentView()) {
            shown.emplace(index, view);
        }
    }
    return shown;
}

void QVPDFThumbScrollView::stripScrolled() {
    if (m_pageCount < 1) {
        return;
    }
    const float x = static_cast<float>(contentOffset().x());
    const float w = static_cast<float>(width());
    const float s = static_cast<float>(3 * width());
    const float slot = static_cast<float>(slotWidth());
    // Views are kept from one strip width left of the offset to two widths right of it. With width
    // 320, slot 100 and offset 1000, first = floor(680/100) = 6 and last = ceil(1640/100) = 17:
    // indexes below 6 and from 17 on are dropped, 6 to 16 made or placed.
    const int first = static_cast<int>(std::floor((x - w) / slot));
    const int last = static_cast<int>(std::ceil((x + s - w) / slot));
    if (first >= 1) {
        for (int index = 0; index < first; ++index) {
            cacheRemove(index);
        }
    }
    if (last < m_pageCount) {
        for (int index = last; index < m_pageCount; ++index) {
            cacheRemove(index);
        }
    }
    for (int index = std::max(first, 0); index < std::min(m_pageCount, last); ++index) {
        QVPDFImageView* view = getCachedImageForIndex(index);
        if (!view->parent()) {
            view->setParent(contentView());
            view->show();
        }
    }
    trimCache();
}

void QVPDFThumbScrollView::scrollToIndex(const QVariant& request) {
    const std::optional<int> page = pageOf(request);
    if (page) {
        // The requested page lands a sixth of m_numToRender slots in from the left edge: with 12,
        // page 10 puts page 8 first.
        const int target = std::max(1, *page - m_numToRender / 6);
        const double slot = slotWidth();
        if (target <= m_pageCount && width() < static_cast<float>(slot * m_pageCount)) {
            const double x = slot * (target - 1);
            const double maxX = contentSize().width() - width();
            if (x > maxX) {
                setContentOffset(QPointF(maxX, 0), false);
            } else {
                setContentOffset(QPointF(x, 0), true);
            }
        }
    }
    if (!m_pdfViewController) {
        highlightPage(m_visibleLocation, m_visibleLength);
        return;
    }
    const QList<QVPDFRenderScrollView*> visible = m_pdfViewController->getVisibleRenderViews();
    int location = 0;
    int length = 0;
    if (!visible.isEmpty()) {
        // The viewer's first visible page becomes the zero-based location and the span to its last
        // the length: pages 4 to 5 give location 3, length 1. With nothing visible the range is
        // index 0 alone.
        location = std::max(0, visible.first()->pageNumber() - 1);
        length = visible.last()->pageNumber() - visible.first()->pageNumber();
    }
    m_visibleLocation = location;
    m_visibleLength = length;
    highlightPage(location, length);
}

void QVPDFThumbScrollView::highlightPage(int location, int length) {
    const auto apply = [location, length](int index, QVPDFImageView* view) {
        if (index < location || index > location + length) {
            view->showDarkView();
        } else {
            view->hideDarkView();
        }
    };
    // The first m_numToRender + 1 pages are fetched, and made if missing, whether or not they are
    // on the strip; getCachedImageForIndex dims them by the stored range, then apply sets the
    // range passed in.
    for (int index = 0; index <= m_numToRender && index < m_pageCount; ++index) {
        apply(index, getCachedImageForIndex(index));
    }
    // The thumbnails in view take the range now as well, not only when they are next fetched, so that a strip
    // that did not scroll (the end of a long document) shows the right pages bright.
    for (const auto& [index, view] : thumbnailsOnStrip()) {
        apply(index, view);
    }
}

void QVPDFThumbScrollView::ivTouched(int page) {
    core::NotificationCenter::defaultCenter().post(QString::fromLatin1(QVPDFViewController::kScrollToPageNotification),
                                                   page);
}

QVPDFViewController* QVPDFThumbScrollView::pdfViewController() const {
    return m_pdfViewController;
}

void QVPDFThumbScrollView::setPdfViewController(QVPDFViewController* controller) {
    // Held in a QPointer, so a destroyed controller reads as null and scrollToIndex falls back to
    // the stored range.
    m_pdfViewController = controller;
}

// Compiled here rather than with the kit's other meta-object code, which every program using the kit links.
#include "moc_QVPDFThumbScrollView.cpp"

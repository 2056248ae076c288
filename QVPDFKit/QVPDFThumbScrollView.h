#pragma once

#include "QVPDFKit/QVPDFPagingScrollView.h"

#include <QPointer>
#include <QSizeF>
#include <QVariant>

#include <list>
#include <map>

class QVPDFImageView;
class QVPDFViewController;

// A strip of page thumbnails under the viewer, the page number under each. It follows the viewer's current page,
// shows the pages the viewer has on screen bright and the others dimmed, and a tap on a thumbnail asks the viewer
// to jump there. Thumbnails are image views in thumbnail mode: rendered once at low rank after the viewer's own
// pages, kept as PNG files, and only those within a screen width of the visible part exist as views.
class QVPDFThumbScrollView : public QVPDFPagingScrollView {
    Q_OBJECT

public:
    // Thumbnail views kept at most (views on the strip are never dropped).
    static constexpr int kCacheLimit = 50;
    static constexpr int kSlotMargin = 10;
    static constexpr int kLeading = 20;

    QVPDFThumbScrollView(const QRect& frame, const QSizeF& thumbnailSize, QWidget* parent = nullptr,
                         dispatch::Clock& clock = dispatch::Clock::system());
    ~QVPDFThumbScrollView() override;

    // (Re)builds the strip for the open document.
    void createPDFThumbs();
    // The thumbnail of `index` (page index + 1), made if needed; not added to the strip by this.
    QVPDFImageView* getCachedImageForIndex(int index);
    // Scrolls to the page a notification, number or text carries and refreshes the highlight; anything else only
    // refreshes the highlight.
    void scrollToIndex(const QVariant& request);
    // Thumbnails from `location` to `location + length` (both included) bright, the rest dimmed.
    void highlightPage(int location, int length);
    void ivTouched(int page);

    // Out of line: the controller's class is only declared here.
    QVPDFViewController* pdfViewController() const;
    void setPdfViewController(QVPDFViewController* controller);

    int numToRender() const { return m_numToRender; }
    double slotWidth() const { return m_thumbSize.width() + 2 * kSlotMargin; }
    int visibleLocation() const { return m_visibleLocation; }
    int visibleLength() const { return m_visibleLength; }
    int pageCount() const { return m_pageCount; }
    // The thumbnails on the strip now, by index.
    std::map<int, QVPDFImageView*> thumbnailsOnStrip() const;
    int cachedCount() const { return static_cast<int>(m_cache.size()); }
    // Where the page number of `page` is written.
    QRectF labelRect(int page) const;

private:
    class Content;

    void stripScrolled();
    void cacheInsert(int index, QVPDFImageView* view);
    void cacheRemove(int index);
    void trimCache();
    bool inVisibleRange(int index) const;
    int rankOf(int index) const;

    QSizeF m_thumbSize;
    int m_numToRender = 0;
    int m_pageCount = 0;
    int m_visibleLocation = 0;
    int m_visibleLength = 10;
    double m_labelY = 0;
    double m_labelWidth = 0;
    // Index -> view, most recently used at the back of the order list.
    std::map<int, QVPDFImageView*> m_cache;
    std::list<int> m_useOrder;
    QPointer<QVPDFViewController> m_pdfViewController;
    dispatch::Clock& m_clock;
};

#pragma once

#include "QVPDFKit/QVPDFAnnotation.h"

#include <QColor>
#include <QGraphicsObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class QAuthenticator;
#include <QNetworkReply>
class QVPDFPagingScrollView;

// One image of a slideshow, with its own download. It shows the image aspect-fit in its frame, a grey spinner
// while loading, and nothing when the image could not be had. Its tag is its index in the slideshow.
class QVPDFSlideshowImageView : public QGraphicsObject {
    Q_OBJECT

public:
    inline static constexpr int kTimeoutMilliseconds = 10000;
    // The largest picture read into memory for decoding. Slideshow pictures are a few hundred kilobytes; a photograph
    // straight from a camera still fits.
    inline static constexpr qint64 kMaxImageBytes = 32 * 1024 * 1024;

    explicit QVPDFSlideshowImageView(const QRectF& frame, QGraphicsItem* parent = nullptr);
    ~QVPDFSlideshowImageView() override;

    QRectF frame() const { return QRectF(pos(), m_size); }
    void setFrame(const QRectF& frame);
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    // Loads over http(s); basic-authentication challenges are answered once, and only for addresses that the
    // annotation manager's credential scope admits. Any other scheme fails at once.
    void loadImageFromURL(const QString& address);
    void loadImageFromPath(const QString& path);
    void cancelImageLoading();
    // Cancels a running load first; a null pixmap clears the view.
    void setImage(const QPixmap& image);
    const QPixmap& image() const { return m_image; }
    // Cancels a running load, then leaves the strip.
    void removeFromSuperview();
    void setTapURL(const QString& address);
    const QString& tapURL() const { return m_tapURL; }
    // Posts "externLinkEvent" with the tap address (only addresses a browser or the system may open).
    void touchedImage();
    bool isLoading() const { return m_reply != nullptr; }
    bool showsActivity() const { return m_activity; }
    void removeActivityView();
    // A basic-authentication challenge of this view's request: answered the first time only.
    void answerChallenge(QNetworkReply* reply, QAuthenticator* authenticator);

    // Closes the kept-alive connections of the images' downloads (a server that stops need not wait for them).
    static void closeConnections();

    QRectF boundingRect() const override { return QRectF(QPointF(0, 0), m_size); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

Q_SIGNALS:
    // The load ended, with an image or without.
    void loadingFinished(bool succeeded);

private:
    void finished();
    // Ends a transfer whose answer passed kMaxImageBytes: nothing of it is kept and nothing is shown.
    void stopTooLarge();

    QSizeF m_size;
    int m_tag = 0;
    QPixmap m_image;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_imageData;
    bool m_activity = false;
    int m_challenges = 0;
    QString m_tapURL;
};

// A horizontally paging strip of images laid over part of a page: at most four image views exist at a time, around
// the image in view. Swiping pages the strip, not the document: while a finger is on the strip the document's
// paging view does not scroll. A tap on an image with a tap action hands that address to the viewer.
// On a desktop the strip takes the keyboard focus (a click on it, or Tab through the page) and shows a ring while it
// has it: Left and Right page it, Enter and Space do what a tap on the image in view does.
class QVPDFSlideshow : public QGraphicsObject {
    Q_OBJECT

public:
    // A finger that travels further than this is swiping, not tapping.
    static constexpr int kTapSlop = 8;

    explicit QVPDFSlideshow(const QRectF& frame, QGraphicsItem* parent = nullptr);
    ~QVPDFSlideshow() override;

    QRectF frame() const { return QRectF(pos(), m_size); }
    void setFrame(const QRectF& frame);
    QSizeF size() const { return m_size; }

    void setDataSource(const QStringList& dataSource);
    const QStringList& dataSource() const { return m_dataSource; }
    void createSlideshow(const QStringList& dataSource);
    void scrollToIndex(int index);
    void scrollToCurrentPage();
    void recreateSlideshow();
    void clearSlideshow();
    void resizeContentSize();
    void changeToLeft();
    void changeToRight();
    int getDataSourceCount() const { return static_cast<int>(m_dataSource.size()); }
    // Not owned by the caller any more.
    void setSlideshowOffPath(std::unique_ptr<QVPDFSlideshowOffPath> offPath);
    QVPDFSlideshowOffPath* slideshowOffPath() const { return m_offPath.get(); }
    bool reverse() const { return m_reverse; }
    void setReverse(bool reverse) { m_reverse = reverse; }
    int currentPage() const { return m_currentPage; }
    const QList<QVPDFSlideshowImageView*>& imageViewsArray() const { return m_imageViews; }
    bool isUserInteractionEnabled() const { return m_userInteractionEnabled; }
    // Painted behind the images; none (transparent) by default.
    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const { return m_backgroundColor; }

    QSizeF contentSize() const { return m_contentSize; }
    qreal contentOffset() const { return m_offset; }
    // Moves the strip as a finished swipe would (clamped), then follows it as the user's.
    void scrollTo(qreal offset);
    // A wheel turned sideways, or a touchpad swiped sideways, over the strip: the desktop's swipe. Each notch (120,
    // or touchpad deltas adding up to it) moves one image, turning left goes back. Answers whether the strip took the
    // turn: an up-and-down turn, or one over a strip that takes no input, belongs to the pages around it.
    bool wheelTurned(QPoint angleDelta);

    QRectF boundingRect() const override { return QRectF(QPointF(0, 0), m_size); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void setContentOffset(qreal offset);
    // Moves to the image `step` away from the one in view (clamped), as a finished swipe would.
    void pageBy(int step);
    // What a tap on the image in view does: its tap action, when it has one.
    void openCurrentImage();
    void _createFullURLs();
    QVPDFSlideshowImageView* _createImageViewForIndex(int index);
    void _placeImageViewForIndex(int index);
    void _downloadImage(QVPDFSlideshowImageView* imageView, int index);
    void _setTapAction(QVPDFSlideshowImageView* imageView, int index);
    void _scrollViewPositionChanged();
    void removeImageView(QVPDFSlideshowImageView* view);
    // The document's paging view around the render view the strip lies in, if any.
    QVPDFPagingScrollView* pagingView() const;
    void setPagingScrollEnabled(bool enabled);

    QSizeF m_size;
    // The strip: its children stand at content coordinates and it moves by the content offset.
    QGraphicsRectItem* m_scv;
    // Over the images, shown while the strip has the keyboard focus.
    QGraphicsRectItem* m_focusRing;
    QSizeF m_contentSize;
    qreal m_offset = 0;
    QStringList m_dataSource;
    QList<QVPDFSlideshowImageView*> m_imageViews;
    std::unique_ptr<QVPDFSlideshowOffPath> m_offPath;
    int m_currentPage = 0;
    bool m_reverse = false;
    bool m_userInteractionEnabled = false;
    QColor m_backgroundColor = Qt::transparent;

    bool m_tracking = false;
    bool m_swiping = false;
    int m_wheelRemainder = 0;
    QPointF m_pressScreenPos;
    qreal m_pressOffset = 0;
    QPointer<QVPDFPagingScrollView> m_disabledPaging;
};

// A link whose address starts with "img://" or "revimg://": a slideshow of the images the address lists, over the
// link's area. Entries are separated by ";" (or, without any ";", by "%3B"); a bare file name takes the directory
// of the nearest earlier full address; an entry may end in "?tapAction=<address>"; "zIndex=<digit>" anywhere sets
// the stacking order among the page's slideshows.
class QVPDFSlideAnnotation : public QVPDFAnnotation {
    Q_OBJECT

public:
    QVPDFSlideAnnotation();
    ~QVPDFSlideAnnotation() override;

    void createViewForAnnotation() override;
    virtual void _parseString();
    void didRotateFromInterfaceOrientation(qint64 fromOrientation, QVPDFRenderScrollView* renderView) override;
    int getDataSourceCount() const;
    std::optional<int> zIndex() const override { return m_zIndex; }
    void setZIndex(int zIndex) { m_zIndex = zIndex; }
    const QStringList& dataSource() const { return m_dataSource; }
    QVPDFSlideshow* slideshow() const { return m_slideshow; }

    static void loadClass();

    // Whether an entry is a full address (two or more path components) rather than a bare file name.
    static bool isFullEntry(const QString& entry);
    // The directory of a full address as an absolute address ending in "/".
    static QString directoryOf(const QString& address);

protected:
    void setDataSource(const QStringList& dataSource) { m_dataSource = dataSource; }
    void setSlideshow(QVPDFSlideshow* slideshow) { m_slideshow = slideshow; }
    // The address (prefixes removed) split into its entries, empty ones dropped.
    static QStringList entriesOf(const QString& text);
    // The digit of the last "zIndex=<digit>" (any case) in `text`; none when there is no such match.
    static std::optional<int> zIndexMarker(const QString& text);

private:
    QPointer<QVPDFSlideshow> m_slideshow;
    QStringList m_dataSource;
    int m_zIndex = -1;
};

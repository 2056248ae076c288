#pragma once

#include <QGraphicsObject>
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <functional>
#include <memory>
#include <optional>

class QGraphicsPixmapItem;
class QVPDFAnnotation;
class QVPDFPage;
class QVPDFRenderScrollView;

// The host of one interactive area over a page: an item of the render view's scene, child of the page's zoomable
// content, so it zooms and turns with the page. Its frame is in the render view's coordinates at zoom 1. It has
// no look of its own; the annotation kind puts its content (an invisible button, a slideshow, a play button)
// inside it.
class QVPDFAnnotationView : public QGraphicsObject {
    Q_OBJECT

public:
    // initWithFrame:.
    explicit QVPDFAnnotationView(const QRectF& frame = QRectF(), QGraphicsItem* parent = nullptr);
    ~QVPDFAnnotationView() override;

    QRectF frame() const { return QRectF(pos(), m_size); }
    void setFrame(const QRectF& frame);
    // The frame moved to the origin: what the content is laid out in.
    QRectF bounds() const { return QRectF(QPointF(0, 0), m_size); }

    QVPDFAnnotation* annotation() const { return m_annotation; }
    void setAnnotation(QVPDFAnnotation* annotation) { m_annotation = annotation; }

    // Whether the content answers presses; a disabled view lets them through to what lies beneath.
    bool isUserInteractionEnabled() const { return m_userInteractionEnabled; }
    void setUserInteractionEnabled(bool enabled) { m_userInteractionEnabled = enabled; }

    // Takes the view out of its parent and its scene; nothing when it has none.
    void removeFromSuperview();

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

Q_SIGNALS:
    // The content that grows and shrinks with the view follows this.
    void boundsChanged(const QRectF& bounds);

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    QSizeF m_size;
    QPointer<QVPDFAnnotation> m_annotation;
    bool m_userInteractionEnabled = true;
};

// An invisible press area that fills its annotation view and follows its size. It reports a press released
// inside it (touch-up-inside); while the view's interaction is off, presses go through to what lies beneath.
class QVPDFAnnotationButton : public QGraphicsObject {
    Q_OBJECT

public:
    explicit QVPDFAnnotationButton(QVPDFAnnotationView* view);

    QRectF boundingRect() const override { return m_rect; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    void setRect(const QRectF& rect);

Q_SIGNALS:
    void touchUpInside();

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    // A finger that moves further than this on the screen is paging or panning, not tapping.
    static constexpr int kTapSlop = 8;
    bool movedTooFar(QGraphicsSceneMouseEvent* event) const;

    QVPDFAnnotationView* m_view;
    QRectF m_rect;
    QPoint m_pressScreenPos;
    bool m_movedAway = false;
};

// How the views of one page lie over a render view: the page's drawing transform, worked out once for all of the
// page's views rather than once per view.
class QVPDFAnnotationPlacement {
public:
    // Places nothing.
    QVPDFAnnotationPlacement() = default;
    QVPDFAnnotationPlacement(const QVPDFPage& page, const QRectF& bounds, int pdfOrientation);
    // The placement over `renderView`'s page as it shows it now; one that places nothing when the render view is
    // gone or its page does not exist.
    static QVPDFAnnotationPlacement forRenderView(const QVPDFRenderScrollView* renderView);

    bool isValid() const { return m_valid; }
    // The view's frame for an area in page space (see QVPDFAnnotation::frameForPdfRect).
    QRectF frameFor(const QRectF& pdfRect) const;

private:
    QTransform m_transform;
    qreal m_boundsHeight = 0;
    bool m_valid = false;
};

// Base of every annotation kind. A finder creates it for one link of a page, sets its address and its area in
// page space, lets it build its content (createViewForAnnotation) and registers it with the document's
// annotation manager; the render view attaches its view. All of it runs on the main thread.
class QVPDFAnnotation : public QObject {
    Q_OBJECT

public:
    // init: the view is made with the annotation and points back to it.
    QVPDFAnnotation();
    ~QVPDFAnnotation() override;

    virtual void annotationWillAppear(bool animated);
    virtual void annotationDidAppear(bool animated);
    virtual void annotationDidDisappear(bool animated);
    // Called by the view just before it is added to a parent (`newParent` set) or removed from one (none).
    virtual void willMoveToSuperview(QGraphicsItem* newParent);
    virtual void willAnimateRotationToInterfaceOrientation(qint64 orientation, double duration,
                                                           QVPDFRenderScrollView* renderView);
    virtual void willRotateToInterfaceOrientation(qint64 orientation, double duration,
                                                  QVPDFRenderScrollView* renderView);
    virtual void didRotateFromInterfaceOrientation(qint64 fromOrientation, QVPDFRenderScrollView* renderView);
    // "annoMark" of the kit's resource bundle (drawn as an SVG, like all of the project's images).
    virtual QImage markImageForAnnotation();
    virtual void insertMarkImageView();
    virtual void removeMarkImageView();
    // Every concrete kind builds its content here, inside the annotation view. The base has no content: calling
    // it is a programming error and throws std::logic_error.
    virtual void createViewForAnnotation();
    virtual QVPDFAnnotationView* viewForAnnotation() const { return m_annotationView; }
    // The stacking order of a slideshow; none for every other kind.
    virtual std::optional<int> zIndex() const { return std::nullopt; }

    // Makes the kind resolvable by its class name.
    static void loadClass();

    void setAnnotationView(QVPDFAnnotationView* view);
    // A weak link: none once the render view is gone.
    QVPDFRenderScrollView* renderView() const;
    void setRenderView(QVPDFRenderScrollView* renderView);
    const QString& urlString() const { return m_urlString; }
    void setUrlString(const QString& urlString) { m_urlString = urlString; }
    // In page space: user units, origin bottom left, as the page's "Rect" gives it (width and height may be
    // negative for a reversed rectangle).
    const QRectF& pdfRect() const { return m_pdfRect; }
    void setPdfRect(const QRectF& rect) { m_pdfRect = rect; }
    QGraphicsPixmapItem* markImageView() const { return m_markImageView; }
    void setMarkImageView(QGraphicsPixmapItem* view);

    // The view's frame over `renderView` for `page`: the page's drawing transform applied to the area, flipped to
    // the view's top-left origin. Coordinates may be NaN for a degenerate page or view.
    static QRectF frameForPdfRect(const QVPDFPage& page, const QRectF& pdfRect, const QRectF& bounds,
                                  int pdfOrientation);
    // Places the view over the render view's page; false (nothing moved) when the page does not exist.
    bool placeView(QVPDFRenderScrollView* renderView);
    // The same with the page's placement worked out once for all of its views.
    bool placeView(const QVPDFAnnotationPlacement& placement);

private:
    // Owned, but guarded: a scene that dies with its items attached takes the view with it.
    QPointer<QVPDFAnnotationView> m_annotationView;
    QPointer<QVPDFRenderScrollView> m_renderView;
    QString m_urlString;
    QGraphicsPixmapItem* m_markImageView = nullptr;
    QRectF m_pdfRect;
};

// Base of the finders: reads the annotations of one page of the open document and registers them.
class QVPDFAnnotationFinder {
public:
    virtual ~QVPDFAnnotationFinder();
    // Finds, places and registers the annotations of the render view's page, all on the calling (main) thread.
    // Abstract in the base: a programming error that throws std::logic_error.
    virtual void parse(QVPDFRenderScrollView* renderView);
    // The same with the reading of the file off the main thread; `done` runs on the main thread once the page's
    // annotations are registered. It does not run when the document closed meanwhile. The base parses at once.
    virtual void parseInBackground(QVPDFRenderScrollView* renderView, std::function<void()> done);
    static void loadClass();
};

// Offline-path hooks: the path of a local copy of an item, or an empty text. The kit's own answer is always
// empty; the app supplies its own kinds.
class QVPDFSlideshowOffPath {
public:
    virtual ~QVPDFSlideshowOffPath() = default;
    virtual QString getOfflinePath(const QString& imageAddress);
};

class QVPDFVideoOffPath {
public:
    virtual ~QVPDFVideoOffPath() = default;
    virtual QString getOfflinePath(const QString& videoAddress);
};

// Annotation and finder kinds by class name, so that the annotation map can name kinds the kit does not know
// (the app's). A kind is registered by its own loadClass().
class QVPDFAnnotationKinds {
public:
    using AnnotationFactory = std::function<std::unique_ptr<QVPDFAnnotation>()>;
    using FinderFactory = std::function<std::shared_ptr<QVPDFAnnotationFinder>()>;

    QVPDFAnnotationKinds() = delete;

    static void registerAnnotation(const QString& className, AnnotationFactory factory);
    static void registerFinder(const QString& className, FinderFactory factory);
    template <typename Kind>
    static void registerAnnotation(const QString& className) {
        registerAnnotation(className, [] { return std::make_unique<Kind>(); });
    }
    template <typename Kind>
    static void registerFinder(const QString& className) {
        registerFinder(className, [] { return std::make_shared<Kind>(); });
    }
    static bool hasAnnotation(const QString& className);
    // A new, initialised instance; empty for a name nobody registered.
    static std::unique_ptr<QVPDFAnnotation> createAnnotation(const QString& className);
    static std::shared_ptr<QVPDFAnnotationFinder> createFinder(const QString& className);
};

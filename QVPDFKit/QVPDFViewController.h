#pragma once

#include "QVPDFKit/QVPDFLayout.h"
#include "platform/core/Clock.h"
#include "platform/ui/ViewController.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QVPDFPagingScrollView;
class QVPDFRenderScrollView;

namespace ui {
class PinchGestureRecognizer;
}

// The kit's viewer: every page of the open document side by side on one horizontal paging strip, with a render
// view for at most ten page slots. Paging moves the render views at the far end of that window to the slots just
// ahead; the page on screen renders first and its neighbours follow by distance, so that the next page is usually
// drawn before the user gets there. The layout decides slot widths, alignment and zoom per orientation; pages of a
// layout without their own zoom (two-page screens) zoom together in a zoom container laid over the strip.
class QVPDFViewController : public ui::ViewController {
    Q_OBJECT

public:
    inline static constexpr char kPageChangedNotification[] = "kQVPDFKitNotificationPageChanged";
    inline static constexpr char kScrollToPageNotification[] = "scrollToPageEvent";
    inline static constexpr char kExternLinkNotification[] = "externLinkEvent";
    static constexpr int kMaxRenderViews = 10;
    static constexpr double kRotationDuration = 0.5;

    // What the viewer tells the annotation manager of the pages it shows; the document's manager unless replaced.
    // Empty members are skipped.
    struct AnnotationHooks {
        std::function<void(int page, bool animated)> didAppear;
        std::function<void(int page, bool animated)> didDisappear;
        std::function<void(int page)> willAppear;
        std::function<void(bool enabled)> setEnabled;
        std::function<void(bool show)> setShowMarkImage;
    };
    // Makes the browser for a web address (a controller the viewer presents in a navigation controller); the kit's
    // browser unless replaced.
    using BrowserFactory = std::function<ui::ViewController*(const QString& address)>;

    explicit QVPDFViewController(QObject* parent = nullptr, dispatch::Clock& clock = dispatch::Clock::system());
    // Closes the document in any case.
    ~QVPDFViewController() override;

    // Set before opening; none gives the base layout.
    void setLayout(std::unique_ptr<QVPDFLayout> layout);
    const QVPDFLayout& layout() const;

    // Opens the file as the one document and builds the strip; false when the file did not open (the old strip
    // then stays).
    bool openDocumentWithURL(const QUrl& url);

    // Jumps unless `page` is negative, the current page or above the page count.
    void scrollToPage(int page);
    // The jump itself, for a notification, a number or a text carrying the page; anything else is ignored.
    void jumpToPage(const QVariant& request);

    int currentPage() const { return m_currentPage; }
    int numberOfPages() const;
    // The render views whose slot lies wholly in view and that are not zoomed in the container, in page order.
    QList<QVPDFRenderScrollView*> getVisibleRenderViews() const;
    // The window of render views, in page order.
    // The render views of the strip, in page order; none once the view holding them has gone.
    QList<QVPDFRenderScrollView*> renderViews() const;
    QVPDFPagingScrollView* scrollView() const { return m_scrollView; }

    void zoomToRect(const QRectF& rect);
    void resetZoom();
    bool isZooming() const;
    bool isZoomedInContainer() const { return m_zoomScrollView != nullptr; }
    qreal containerZoomScale() const { return m_containerZoom; }
    void setScrollEnabled(bool enabled);
    void setZoomEnabled(bool enabled);
    // A pinch over the strip: `scale` as a pinch recogniser reports it, at `location` in the controller's view.
    void pinchChanged(qreal scale, const QPointF& location);
    void pinchEnded();
    void setAnnotationsEnabled(bool enabled);
    void markAnnotations(bool show);
    void setRenderingQuality(int quality);
    void showScrollView();
    void hideScrollView();

    bool allowDealloc() const { return m_allowDealloc; }
    void setAllowDealloc(bool allow) { m_allowDealloc = allow; }

    void setAnnotationHooks(AnnotationHooks hooks) { m_annotations = std::move(hooks); }
    void setBrowserFactory(BrowserFactory factory) { m_browserFactory = std::move(factory); }

    // 1 portrait or 3 landscape, from the view's shape.
    qint64 interfaceOrientation() const { return m_orientation; }

    // The rotation steps, in this order, around a size change; the size transition drives them.
    void willRotateToInterfaceOrientation(qint64 orientation, double duration);
    void willAnimateRotationToInterfaceOrientation(qint64 orientation, double duration);
    void didRotateFromInterfaceOrientation(qint64 fromOrientation);
    void viewWillTransitionToSize(const QSize& size, ui::TransitionCoordinator& coordinator) override;

    // A video player went full screen and came back: the viewer may have turned meanwhile.
    void videoWillEnterFullScreen();
    void videoDidExitFullScreen();

    // The slot of `page` on the strip for the current orientation and strip width.
    QRectF slotForPage(int page) const;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    class RootView;
    friend class RootView;

    void buildStrip();
    ui::PinchGestureRecognizer* attachPinch(QWidget* target);
    QVPDFRenderScrollView* makeRenderView(int page);
    void render(QVPDFRenderScrollView* view, std::function<void()> completion);
    void discardRenderView(QVPDFRenderScrollView* view);
    void rankRenders();
    int rankOf(const QVPDFRenderScrollView* view) const;
    double slotX(int page) const;
    double slotWidth(int page) const;
    int detectPage() const;
    void scrollingEnded();
    void pageChanged(int page);
    void moveForward(int steps, int current);
    void moveBackward(int steps, int current);
    void updateAnnotationVisibility();
    void postPageChanged(int page);
    void setOffsetQuietly(double x);
    void openExternalLink(const QString& address);
    void viewResized(const QSize& size);
    void enterZoomContainer();
    void leaveZoomContainer();
    void applyContainerZoom(qreal scale, const QPointF& anchor);
    bool firstVisibleHasFixedZoom() const;

    dispatch::Clock& m_clock;
    std::unique_ptr<QVPDFLayout> m_layout;
    QPointer<QVPDFPagingScrollView> m_scrollView;
    // Guarded: the window or a host may delete the view, and the render views with it, before the controller.
    QList<QPointer<QVPDFRenderScrollView>> m_renderViews;
    QPointer<QWidget> m_zoomScrollView;
    QList<QVPDFRenderScrollView*> m_zoomedViews;
    qreal m_containerZoom = 1.0;
    QPointF m_containerOffset;
    QPointer<ui::PinchGestureRecognizer> m_zoomRecognizer;
    float m_previousScale = 1.0F;
    int m_currentPage = 0;
    int m_beforePage = 1;
    int m_pageCount = 0;
    qint64 m_orientation = 1;
    qint64 m_oldOrientation = 1;
    bool m_annotationAppearedForFirstPage = false;
    bool m_allowDealloc = true;
    bool m_zoomEnabled = true;
    bool m_delegateAttached = true;
    bool m_inTransition = false;
    QSize m_transitionSize;
    QSize m_laidOutSize;
    // The completions of each render view's render that waits in the scheduler, for the page it was asked for.
    struct WaitingRender {
        int page = 0;
        std::vector<std::function<void()>> completions;
    };
    std::map<const QVPDFRenderScrollView*, WaitingRender> m_waitingRenders;
    AnnotationHooks m_annotations;
    BrowserFactory m_browserFactory;
};

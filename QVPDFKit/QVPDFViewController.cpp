/*
 * Shows an open document as a horizontal paging strip that holds at most kMaxRenderViews page
 * views at once, and recycles them as the reader pages by moving the view at one end of the window
 * to the page beyond the other end. Each page view is drawn through the shared render scheduler,
 * ranked by whether it is on screen and how far its page lies from the current page, and
 * completions queued for a view run once its render shows. Annotation hooks, bound to the document
 * singleton's annotation manager, follow the pages on screen. Rotations and unannounced resizes
 * re-lay every slot through the same three-step sequence. Zoom either moves the visible pages into
 * an overlay container that scales them together, or zooms a single page that can zoom itself. A
 * full-screen video or a presented browser clears m_allowDealloc so that the viewer disappearing
 * does not close the document.
 */
#include "QVPDFKit/QVPDFViewController.h"

#include "QVPDFKit/QVPDFAnnotationManager.h"
#include "QVPDFKit/QVPDFBrowser.h"
#include "QVPDFKit/QVPDFDocument.h"
#include "QVPDFKit/QVPDFImageView.h"
#include "QVPDFKit/QVPDFLinkAnnotation.h"
#include "QVPDFKit/QVPDFPagingScrollView.h"
#include "QVPDFKit/QVPDFRenderScheduler.h"
#include "QVPDFKit/QVPDFRenderScrollView.h"
#include "QVPDFKit/QVPDFVideoAnnotation.h"
#include "platform/core/Dispatch.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Numbers.h"
#include "platform/device/MediaPlayer.h"
#include "platform/log/Log.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PinchGestureRecognizer.h"

#include <QMouseEvent>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

namespace {

// The page a jump request carries: a notification's object, a number or a text; nothing for anything else.
std::optional<int> requestedPage(const QVariant& request) {
    // A notification is unwrapped once, to its object, before the type is looked at.
    QVariant value = request;
    if (value.metaType() == QMetaType::fromType<core::Notification>()) {
        value = value.value<core::Notification>().object;
    }
    switch (value.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Long:
        case QMetaType::Short:
            // A number that does not convert to an int gives page 0 rather than nothing, so the
            // jump still goes ahead.
            return core::integerValue<int>(value).value_or(0);
        case QMetaType::QString: {
            // A text's leading whole number, as a text's integer value is read elsewhere in the kit.
            const QString text = value.toString().trimmed();
            int end = 0;
            // At most one leading sign is kept.
            if (end < text.size() && (text[end] == QLatin1Char('-') || text[end] == QLatin1Char('+'))) {
                ++end;
            }
            while (end < text.size() && text[end].isDigit()) {
                ++end;
            }
            bool ok = false;
            // Example: "+7 pages" is trimmed, end stops at 2, and "+7" reads as 7. A text with no
            // leading digits ("abc", or just "-") fails toInt and gives 0, not nothing.
            const int page = text.left(end).toInt(&ok);
            return ok ? page : 0;
        }
        default:
            // Any other type gives nothing, and jumpToPage then returns; by that point it has
            // already left the zoom container and re-enabled scrolling.
            return std::nullopt;
    }
}

// Used for the root view, for every page view's slot and for each page view's bitmap window, so
// the margins around a page match.
const QColor kBackdrop(0x3a, 0x3a, 0x3c);

// Walks from the pressed widget itself up through its parents. It returns the nearest enclosing
// page view, or null when the press lies outside every page.
QVPDFRenderScrollView* renderViewOf(QWidget* widget) {
    for (QWidget* at = widget; at; at = at->parentWidget()) {
        if (auto* view = qobject_cast<QVPDFRenderScrollView*>(at)) {
            return view;
        }
    }
    return nullptr;
}

}  // namespace

// The controller's view: lays the strip (and a zoom container) over its whole area and reports size changes that
// come without a transition, so that a plain resize re-lays the strip as a rotation would.
class QVPDFViewController::RootView final : public QWidget {
public:
    // Guarded, so a resize that arrives after the controller is gone does nothing.
    explicit RootView(QVPDFViewController* controller) : m_controller(controller) {}

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (m_controller) {
            // Every size change is forwarded; viewResized decides which ones matter.
            m_controller->viewResized(event->size());
        }
    }

private:
    QPointer<QVPDFViewController> m_controller;
};

namespace {

// The container in which pages without their own zoom are zoomed together; dragging pans it.
class ZoomContainer final : public QWidget {
public:
    using Pan = std::function<void(const QPointF& delta)>;
    // The pan callback gets the move as last minus now, so the content follows the finger.
    ZoomContainer(QWidget* parent, Pan pan) : QWidget(parent), m_pan(std::move(pan)) {}

    // Only the widget and the descendants it has now are watched; children added later send no
    // drags here.
    void watch(QWidget* widget) {
        widget->installEventFilter(this);
        for (QWidget* child : widget->findChildren<QWidget*>()) {
            child->installEventFilter(this);
        }
    }

protected:
    // Never consumes an event: the page under the finger still gets every press, move and release.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            m_last = static_cast<QMouseEvent*>(event)->globalPosition();
            m_pressed = true;
        } else if (event->type() == QEvent::MouseMove && m_pressed) {
            const QPointF now = static_cast<QMouseEvent*>(event)->globalPosition();
            // Example: a press at x=100 followed by a move to x=90 gives a delta of (10, 0), and
            // the container offset grows by 10.
            m_pan(m_last - now);
            m_last = now;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_pressed = false;
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    Pan m_pan;
    QPointF m_last;
    bool m_pressed = false;
};

}  // namespace

// The controller only stores the clock reference, so the clock must outlive it.
QVPDFViewController::QVPDFViewController(QObject* parent, dispatch::Clock& clock)
    : ui::ViewController(parent), m_clock(clock) {
    // The videos are the viewer's to play: asking keeps their kinds (and the media player) in every program with a
    // viewer, and they register before the first document is read.
    if (!QVPDFVideoAnnotation::kindsLinked()) {
        LOG_ERROR(QStringLiteral("The video annotation kinds are not linked into the app: videos will not play"));
    }
    // The pages' annotations follow the pages on screen, and web links open in the kit's browser.
    m_annotations.didAppear = [](int page, bool animated) {
        // Each hook looks up the document singleton when it runs, so it acts on whatever document
        // is open at that time.
        QVPDFDocument::getInstance().annotationManager().annotationsDidAppearForPage(page, animated);
    };
    m_annotations.didDisappear = [](int page, bool animated) {
        QVPDFDocument::getInstance().annotationManager().annotationsDidDisappearForPage(page, animated);
    };
    m_annotations.willAppear = [](int page) {
        // The prefetch hook always passes true for its second argument.
        QVPDFDocument::getInstance().annotationManager().annotationsWillAppearForPage(page, true);
    };
    m_annotations.setEnabled = [](bool enabled) {
        QVPDFDocument::getInstance().annotationManager().setAnnotationsEnabled(enabled);
    };
    m_annotations.setShowMarkImage = [](bool show) {
        QVPDFDocument::getInstance().annotationManager().setShowMarkImage(show);
    };
    // Replaceable: openExternalLink presents whatever controller this returns, and does nothing
    // when it returns null.
    m_browserFactory = [](const QString& address) -> ui::ViewController* {
        return qvpdfbrowser::withUrlString(address);
    };
}

// The document is closed here regardless of m_allowDealloc.
QVPDFViewController::~QVPDFViewController() {
    // A render still waiting for a view that has gone is passed over by the scheduler (it holds the view guarded).
    for (QVPDFRenderScrollView* view : renderViews()) {
        // Pending renders are cancelled for the views still alive, so none is delivered after the
        // controller has gone.
        QVPDFRenderScheduler::shared().cancel(view->imageView());
    }
    QVPDFDocument::getInstance().closeDocument();
}

// m_renderViews holds guarded pointers; views that were already deleted are left out of the
// result.
QList<QVPDFRenderScrollView*> QVPDFViewController::renderViews() const {
    QList<QVPDFRenderScrollView*> alive;
    alive.reserve(m_renderViews.size());
    for (const QPointer<QVPDFRenderScrollView>& view : m_renderViews) {
        if (view) {
            alive.append(view.data());
        }
    }
    return alive;
}

void QVPDFViewController::setLayout(std::unique_ptr<QVPDFLayout> layout) {
    m_layout = std::move(layout);
}

// With no layout set, a default is made once, on the first call, and is shared by every controller
// that has none.
const QVPDFLayout& QVPDFViewController::layout() const {
    static const std::unique_ptr<QVPDFLayout> fallback = QVPDFLayout::layout();
    return m_layout ? *m_layout : *fallback;
}

void QVPDFViewController::loadView() {
    // The root reports resizes back to this controller; see viewResized.
    auto* root = new RootView(this);
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, kBackdrop);
    root->setPalette(palette);
    setView(root);
}

void QVPDFViewController::viewDidLoad() {
    // Page 1 is the starting point against which scrollingEnded detects the first page change.
    m_beforePage = 1;
    m_allowDealloc = true;
    auto& center = core::NotificationCenter::defaultCenter();
    const QPointer<QVPDFViewController> self(this);
    // Scroll-to-page requests are run later on the main queue, and are dropped if the controller
    // is gone by then.
    center.addObserver(this, QString::fromLatin1(kScrollToPageNotification), [self](const core::Notification& note) {
        const QVariant object = note.object;
        dispatch::mainQueue().async([self, object] {
            if (self) {
                self->jumpToPage(object);
            }
        });
    });
    // A film that goes full screen covers the viewer and comes back: handled at once, so that the viewer is held
    // before the cover makes it disappear.
    center.addObserver(this, QString::fromLatin1(device::MediaPlayer::kWillEnterFullScreenNotification),
                       [self](const core::Notification&) {
                           if (self) {
                               self->videoWillEnterFullScreen();
                           }
                       });
    center.addObserver(this, QString::fromLatin1(device::MediaPlayer::kDidExitFullScreenNotification),
                       [self](const core::Notification&) {
                           if (self) {
                               self->videoDidExitFullScreen();
                           }
                       });
    // External links are likewise deferred, and the address is read as text from the
    // notification's object.
    center.addObserver(this, QString::fromLatin1(kExternLinkNotification), [self](const core::Notification& note) {
        const QString address = note.object.toString();
        dispatch::mainQueue().async([self, address] {
            if (self) {
                self->openExternalLink(address);
            }
        });
    });
}

void QVPDFViewController::viewDidAppear(bool) {
    m_allowDealloc = true;
    // Clearing this lets the next page-1 render announce page 1's annotations again.
    m_annotationAppearedForFirstPage = false;
    // The pages take the keyboard whenever the viewer is on screen again, so the arrow and page keys page at once.
    if (m_scrollView) {
        m_scrollView->setFocus(Qt::OtherFocusReason);
    }
}

// The document is closed on every disappearance, except while a full-screen video or a presented
// browser holds the viewer open.
void QVPDFViewController::viewWillDisappear(bool) {
    if (m_allowDealloc) {
        QVPDFDocument::getInstance().closeDocument();
    }
}

bool QVPDFViewController::openDocumentWithURL(const QUrl& url) {
    // buildStrip needs the root view, so the view is loaded first.
    loadViewIfNeeded();
    bool failed = false;
    QVPDFDocument::getInstance().openDocument(
        url, [] {}, [&failed](const Error&) { failed = true; });
    if (failed) {
        return false;
    }
    // A layout given earlier through setLayout is kept; otherwise the default is installed.
    if (!m_layout) {
        m_layout = QVPDFLayout::layout();
    }
    buildStrip();
    return true;
}

int QVPDFViewController::numberOfPages() const {
    return QVPDFDocument::getInstance().getNumberOfPages();
}

double QVPDFViewController::slotWidth(int page) const {
    // Before the strip exists, the size recorded at the last layout stands in for the strip's
    // width.
    return layout().pageWidthForOrientation(m_orientation, m_scrollView ? m_scrollView->width() : m_laidOutSize.width(),
                                            page);
}

double QVPDFViewController::slotX(int page) const {
    // Single precision, as every place that sums slots does, so positions and detection agree exactly.
    float x = 0;
    // Example: with every slot 768 wide, page 3 starts at 768 + 768 = 1536. Page 1 always starts
    // at 0.
    for (int p = 1; p < page; ++p) {
        x += static_cast<float>(slotWidth(p));
    }
    return x;
}

QRectF QVPDFViewController::slotForPage(int page) const {
    // Every slot is as tall as the strip.
    const double height = m_scrollView ? m_scrollView->height() : m_laidOutSize.height();
    return QRectF(slotX(page), 0, slotWidth(page), height);
}

void QVPDFViewController::buildStrip() {
    // Rebuilds from scratch: the page count is read again, and the strip returns to page 1 at
    // scale 1.
    m_pageCount = numberOfPages();
    m_currentPage = 1;
    m_previousScale = 1.0F;
    const int count = std::min(m_pageCount, kMaxRenderViews);

    // Zoomed views have been moved into the container, so zoom is left first to put them back
    // before they are discarded.
    leaveZoomContainer();
    for (QVPDFRenderScrollView* old : m_renderViews) {
        discardRenderView(old);
    }
    m_renderViews.clear();
    if (m_scrollView) {
        m_scrollView->hide();
        // The old strip is deleted later rather than at once, so that any event it is still
        // handling can finish.
        m_scrollView->deleteLater();
    }

    QWidget* root = view();
    m_laidOutSize = root->size();
    // Orientation 3 is used when the root is wider than tall, otherwise 1; a square root counts as
    // 1.
    m_orientation = root->width() > root->height() ? 3 : 1;
    m_scrollView = new QVPDFPagingScrollView(root, m_clock);
    m_scrollView->setGeometry(root->rect());
    m_scrollView->setPagingEnabled(true);
    m_scrollView->setContentSize(layout().contentSizeForPagingScrollview(QSizeF(root->size()), m_orientation));
    // The strip pans only when the press is outside every page, or on a page that allows paging
    // scroll.
    m_scrollView->setDragPermission([](QWidget* pressed) {
        QVPDFRenderScrollView* page = renderViewOf(pressed);
        return !page || page->isPagingScrollEnabled();
    });
    connect(m_scrollView, &QVPDFPagingScrollView::didEndDecelerating, this, [this] {
        // Scroll ends are ignored while the delegate is detached, that is during quiet offset
        // changes and rotations.
        if (m_delegateAttached) {
            scrollingEnded();
        }
    });
    m_scrollView->show();
    m_scrollView->setFocus();

    // Only this recognizer is kept in m_zoomRecognizer, so only this one is switched by
    // setZoomEnabled.
    m_zoomRecognizer = attachPinch(m_scrollView);

    // The first window always covers pages 1 to count.
    for (int page = 1; page <= count; ++page) {
        QVPDFRenderScrollView* renderView = makeRenderView(page);
        m_renderViews.append(renderView);
    }
    // Kept alive for the whole loop, so that every submission below falls inside one Batch.
    const QVPDFRenderScheduler::Batch batch;
    for (QVPDFRenderScrollView* renderView : m_renderViews) {
        const bool first = renderView->pageNumber() == 1;
        const QPointer<QVPDFViewController> self(this);
        // Only page 1's completion does anything, and only once per appearance: it announces page
        // 1's annotations after the first render shows.
        render(renderView, [self, first] {
            if (!self || !first || self->m_annotationAppearedForFirstPage) {
                return;
            }
            self->m_annotationAppearedForFirstPage = true;
            if (self->m_annotations.didAppear) {
                self->m_annotations.didAppear(1, true);
            }
        });
    }
}

ui::PinchGestureRecognizer* QVPDFViewController::attachPinch(QWidget* target) {
    // Each call makes a new recognizer, enabled or not according to the zoom setting at that
    // moment.
    auto* recognizer = new ui::PinchGestureRecognizer(target, m_clock);
    recognizer->setEnabled(m_zoomEnabled);
    recognizer->setAction([this, target](ui::GestureRecognizer& gesture) {
        auto& pinch = static_cast<ui::PinchGestureRecognizer&>(gesture);
        const ui::GestureState state = pinch.state();
        if (state == ui::GestureState::Began && m_zoomScrollView) {
            // A further pinch on a zoomed screen goes on from the zoom it has.
            pinch.setScale(m_containerZoom * pinch.scale());
        }
        if (state == ui::GestureState::Began || state == ui::GestureState::Changed) {
            // A change reported with fewer than two touches does not change the zoom.
            if (pinch.numberOfTouches() >= 2) {
                // The pinch centre is mapped into the root view's coordinates, which are also the
                // container's.
                pinchChanged(pinch.scale(), target->mapTo(view(), pinch.location().toPoint()));
            }
        } else if (state == ui::GestureState::Ended || state == ui::GestureState::Cancelled) {
            pinchEnded();
        }
    });
    return recognizer;
}

QVPDFRenderScrollView* QVPDFViewController::makeRenderView(int page) {
    // The slot's float position is rounded to whole points.
    const QRect slot = slotForPage(page).toRect();
    auto* renderView = new QVPDFRenderScrollView(page, slot, m_scrollView->contentView(), m_clock);
    // The slot around a page that does not fill it shows the viewer's backdrop.
    renderView->setBackgroundBrush(kBackdrop);
    // The bitmap is embedded in the page's scene as a window of its own, and windows fill their background.
    QPalette palette = renderView->imageView()->palette();
    palette.setColor(QPalette::Window, kBackdrop);
    renderView->imageView()->setPalette(palette);
    // The layout configures the view last, once its page and size are set.
    layout().configureRenderview(*renderView, m_orientation);
    m_scrollView->watchInput(renderView);
    renderView->show();
    return renderView;
}

int QVPDFViewController::rankOf(const QVPDFRenderScrollView* view) const {
    const QList<QVPDFRenderScrollView*> visible = getVisibleRenderViews();
    // Views wholly on screen share the top rank.
    if (visible.contains(const_cast<QVPDFRenderScrollView*>(view))) {
        return QVPDFRenderScheduler::kVisibleRank;
    }
    // Other views are ranked by their distance from the current page. Example: with current page
    // 5, the view showing page 7 gets kNeighbourRank + 2.
    return QVPDFRenderScheduler::kNeighbourRank + std::abs(view->pageNumber() - m_currentPage);
}

void QVPDFViewController::render(QVPDFRenderScrollView* renderView, std::function<void()> completion) {
    QVPDFRenderScheduler& scheduler = QVPDFRenderScheduler::shared();
    // Looking a view up here creates its entry when it has none.
    WaitingRender& waiting = m_waitingRenders[renderView];
    // Coalescing applies only while the scheduler still holds an unstarted render for the same
    // page.
    if (scheduler.isWaiting(renderView->imageView()) && waiting.page == renderView->pageNumber()) {
        // A second redraw of the same page before the first began: one render serves both, and both completions
        // run once it shows.
        if (completion) {
            waiting.completions.push_back(std::move(completion));
        }
    } else {
        // A view given a new page drops the completions queued for its old page; they never run.
        waiting.page = renderView->pageNumber();
        waiting.completions.clear();
        if (completion) {
            waiting.completions.push_back(std::move(completion));
        }
    }
    const QPointer<QVPDFRenderScrollView> target(renderView);
    const QPointer<QVPDFViewController> self(this);
    // The rank is fixed at submission; rankRenders updates it after a page change.
    scheduler.submit(renderView->imageView(), rankOf(renderView), [self, target] {
        if (!self || !target) {
            return;
        }
        // Completions are taken out and their entry erased before they run, so a completion that
        // calls render again starts a fresh entry.
        const auto found = self->m_waitingRenders.find(target.data());
        std::vector<std::function<void()>> completions;
        if (found != self->m_waitingRenders.end()) {
            completions = std::move(found->second.completions);
            self->m_waitingRenders.erase(found);
        }
        // With no completions, an empty function is passed on.
        std::function<void()> all;
        if (!completions.empty()) {
            all = [completions = std::move(completions)] {
                for (const auto& done : completions) {
                    done();
                }
            };
        }
        target->commitStateForRenderingWithCompletionBlock(all);
    });
}

void QVPDFViewController::discardRenderView(QVPDFRenderScrollView* renderView) {
    // Cancelling the pending render and erasing the waiting entry first means no completion of a
    // discarded view ever runs.
    QVPDFRenderScheduler::shared().cancel(renderView->imageView());
    m_waitingRenders.erase(renderView);
    renderView->hide();
    renderView->deleteLater();
}

// Called after m_currentPage changes, because ranks depend on the distance from it.
void QVPDFViewController::rankRenders() {
    for (QVPDFRenderScrollView* renderView : m_renderViews) {
        QVPDFRenderScheduler::shared().rerank(renderView->imageView(), rankOf(renderView));
    }
}

QList<QVPDFRenderScrollView*> QVPDFViewController::getVisibleRenderViews() const {
    QList<QVPDFRenderScrollView*> visible;
    if (!m_scrollView) {
        return visible;
    }
    const QRectF shown = m_scrollView->visibleRect();
    // Slots are summed in single precision and placed on whole points.
    constexpr double kSlack = 1.0;
    for (QVPDFRenderScrollView* renderView : m_renderViews) {
        // Pages moved into the zoom container are not counted as visible in the strip.
        if (m_zoomedViews.contains(renderView)) {
            continue;
        }
        const QRectF slot = slotForPage(renderView->pageNumber());
        // Only wholly shown slots count. Example: with 0 to 1024 shown, the slot from 1024 to 2048
        // is out, because its right edge exceeds 1025.
        if (slot.left() >= shown.left() - kSlack && slot.right() <= shown.right() + kSlack) {
            visible.append(renderView);
        }
    }
    return visible;
}

int QVPDFViewController::detectPage() const {
    // Returns 0 when there are no pages; with at least one page the strip exists, so m_scrollView
    // can be used below.
    if (m_pageCount < 1) {
        return 0;
    }
    const double x = m_scrollView->contentOffset().x();
    if (x == 0) {
        return 1;
    }
    float sum = 0;
    // Example: with slots 768 wide and an offset of 1000, the sum is 768 after page 1 and 1536
    // after page 2, so page 2 is returned. The result never goes past the last page.
    for (int p = 1;; ++p) {
        sum += static_cast<float>(slotWidth(p));
        if (sum > x || p >= m_pageCount) {
            return p;
        }
    }
}

void QVPDFViewController::scrollingEnded() {
    // Compared with m_beforePage, the page at the last settle, rather than with m_currentPage.
    const int page = detectPage();
    if (page != m_beforePage) {
        pageChanged(page);
        m_beforePage = page;
    }
    // Posted at every settle, even one that stays on the same page.
    postPageChanged(m_currentPage);
}

void QVPDFViewController::pageChanged(int page) {
    // Moving to the page already current does nothing at all: nothing is re-ranked and nothing is
    // posted.
    if (page == m_currentPage) {
        return;
    }
    const int current = m_currentPage;
    const QVPDFRenderScheduler::Batch batch;
    // An exception from moving the window is logged and swallowed; the current page is still
    // updated after it.
    try {
        if (page > current) {
            moveForward(page - current, current);
        } else {
            moveBackward(current - page, current);
        }
    } catch (const std::exception& exception) {
        LOG_ERROR(QStringLiteral("Exception[%1]: %2")
                      .arg(QStringLiteral("std::exception"), QString::fromLocal8Bit(exception.what())));
    }
    m_currentPage = page;
    rankRenders();
    const QPointer<QVPDFViewController> self(this);
    // Annotation visibility is updated on a later main-queue turn, after the offset and the window
    // have settled.
    dispatch::mainQueue().async([self] {
        if (self) {
            self->updateAnnotationVisibility();
        }
    });
    postPageChanged(page);
}

void QVPDFViewController::moveForward(int steps, int current) {
    // Example, with count 4 (so half 2): window 1..4, moving from page 1 to page 4 (3 steps). The
    // view of page 1 becomes page 5, then the view of page 2 becomes page 6; at the third step 1 +
    // 3 - 3 = 1 < 2, so the loop stops with the window at 3..6.
    const int half = std::min(m_pageCount, kMaxRenderViews) / 2;
    for (int step = 0; step < steps && !m_renderViews.isEmpty(); ++step) {
        QVPDFRenderScrollView* first = m_renderViews.first();
        QVPDFRenderScrollView* last = m_renderViews.last();
        if (last->pageNumber() >= m_pageCount) {
            // Once the window ends at the last page, the remaining steps pass without changing
            // anything.
            continue;
        }
        if (current + steps - first->pageNumber() < half) {
            return;
        }
        const int page = last->pageNumber() + 1;
        // The view leaving the front is moved to the slot after the last one, resized, given its
        // new page and configured again before it is re-rendered.
        first->setGeometry(slotForPage(page).toRect());
        first->resizePage(first->size());
        first->changePageNumber(page);
        layout().configureRenderview(*first, m_orientation);
        m_renderViews.removeFirst();
        m_renderViews.append(first);
        render(first, {});
    }
}

void QVPDFViewController::moveBackward(int steps, int current) {
    // Example, with count 4: window 3..6, moving from page 4 to page 2. Since 6 - 4 = 2, the view
    // of page 6 becomes page 2; then 5 - 4 = 1 < 2 stops the loop, leaving 2..5. The test uses the
    // old current page.
    const int half = std::min(m_pageCount, kMaxRenderViews) / 2;
    for (int step = 0; step < steps && !m_renderViews.isEmpty(); ++step) {
        QVPDFRenderScrollView* first = m_renderViews.first();
        QVPDFRenderScrollView* last = m_renderViews.last();
        // A window that starts at page 1 cannot move further back.
        if (first->pageNumber() < 2) {
            continue;
        }
        if (last->pageNumber() - current < half) {
            return;
        }
        const int page = first->pageNumber() - 1;
        last->setGeometry(slotForPage(page).toRect());
        last->resizePage(last->size());
        last->changePageNumber(page);
        layout().configureRenderview(*last, m_orientation);
        m_renderViews.removeLast();
        m_renderViews.prepend(last);
        render(last, {});
    }
}

void QVPDFViewController::updateAnnotationVisibility() {
    const QList<QVPDFRenderScrollView*> visible = getVisibleRenderViews();
    for (QVPDFRenderScrollView* renderView : m_renderViews) {
        // Every page in the window that is not on screen is told it disappeared, each time this
        // runs, even if it had already been told.
        if (!visible.contains(renderView) && m_annotations.didDisappear) {
            m_annotations.didDisappear(renderView->pageNumber(), true);
        }
    }
    for (QVPDFRenderScrollView* renderView : visible) {
        if (m_annotations.didAppear) {
            m_annotations.didAppear(renderView->pageNumber(), true);
        }
    }
    if (!visible.isEmpty() && m_annotations.willAppear) {
        // Prefetches the pages on either side of the visible range; these can be 0 or one past the
        // last page, since neither value is checked here.
        m_annotations.willAppear(visible.first()->pageNumber() - 1);
        m_annotations.willAppear(visible.last()->pageNumber() + 1);
    }
}

void QVPDFViewController::postPageChanged(int page) {
    core::NotificationCenter::defaultCenter().post(QString::fromLatin1(kPageChangedNotification), page);
}

void QVPDFViewController::setOffsetQuietly(double x) {
    // The offset change is made with scroll-end handling detached, so it is not taken as a settle,
    // and without animation.
    m_delegateAttached = false;
    m_scrollView->setContentOffset(QPointF(x, 0), false);
    m_delegateAttached = true;
}

void QVPDFViewController::scrollToPage(int page) {
    // Negative pages, the current page and pages past the end are refused; page 0 is not refused
    // here.
    if (page < 0 || page == m_currentPage || page > numberOfPages()) {
        return;
    }
    jumpToPage(page);
}

// Unlike paging, a jump discards the whole window and builds a new one around the target page.
void QVPDFViewController::jumpToPage(const QVariant& request) {
    if (!m_scrollView) {
        return;
    }
    leaveZoomContainer();
    m_scrollView->setScrollEnabled(true);
    const std::optional<int> requested = requestedPage(request);
    if (!requested) {
        return;
    }

    for (QVPDFRenderScrollView* old : m_renderViews) {
        discardRenderView(old);
    }
    m_renderViews.clear();
    m_delegateAttached = false;

    // The layout may correct the requested page for the orientation before it is used.
    const int page = layout().willAnimateRotationPageCorrection(*requested, m_orientation);
    m_currentPage = page;
    m_delegateAttached = true;
    setOffsetQuietly(slotX(page));

    const int count = std::min(m_pageCount, kMaxRenderViews);
    const int half = count / 2;
    // Example: with count 6 (half 3) and 20 pages, page 10 gives 8..13; page 2 gives start 0, so
    // the window becomes 1..6; page 19 gives end 22, so it becomes 15..20.
    int start = std::min(page - half + 1, m_pageCount);
    int end = page + half;
    if (start < 1) {
        start = 1;
        end = count;
    } else if (end > m_pageCount) {
        start = std::max(1, m_pageCount - count + 1);
        end = m_pageCount;
    }
    for (int p = start; p <= end; ++p) {
        m_renderViews.append(makeRenderView(p));
    }
    const bool landscape = QVPDFLayout::isLandscape(m_orientation);
    // m_beforePage is read here, and the jump does not update it.
    const int before = m_beforePage;
    const QVPDFRenderScheduler::Batch batch;
    for (QVPDFRenderScrollView* renderView : m_renderViews) {
        const QPointer<QVPDFViewController> self(this);
        // These hooks sit on every view's render, so they fire once for each view in the window.
        // In landscape, the page after each of the two named pages is included.
        render(renderView, [self, before, page, landscape] {
            if (!self) {
                return;
            }
            const AnnotationHooks& hooks = self->m_annotations;
            if (hooks.didDisappear) {
                hooks.didDisappear(before, true);
                if (landscape) {
                    hooks.didDisappear(before + 1, true);
                }
            }
            if (hooks.didAppear) {
                hooks.didAppear(page, true);
                if (landscape) {
                    hooks.didAppear(page + 1, true);
                }
            }
        });
    }
    postPageChanged(page);
}

void QVPDFViewController::viewWillTransitionToSize(const QSize& size, ui::TransitionCoordinator& coordinator) {
    ui::ViewController::viewWillTransitionToSize(size, coordinator);
    if (!m_scrollView) {
        return;
    }
    const qint64 orientation = size.width() > size.height() ? 3 : 1;
    const qint64 old = m_orientation;
    // Marks the transition so that the root's resize events during it do not trigger viewResized's
    // own relayout.
    m_inTransition = true;
    // Kept for willAnimate, since the view may not have taken the new size yet when that step
    // runs.
    m_transitionSize = size;
    willRotateToInterfaceOrientation(orientation, kRotationDuration);
    const QPointer<QVPDFViewController> self(this);
    // The middle step runs along with the animation, and the final step runs once it completes.
    coordinator.animateAlongside(
        [self, orientation] {
            if (self) {
                self->willAnimateRotationToInterfaceOrientation(orientation, kRotationDuration);
            }
        },
        [self, old] {
            if (self) {
                self->didRotateFromInterfaceOrientation(old);
                self->m_inTransition = false;
            }
        });
}

void QVPDFViewController::viewResized(const QSize& size) {
    // A resize is skipped during a transition, before the strip exists, and when the size matches
    // the last layout, which is what every relayout records.
    if (m_inTransition || !m_scrollView || size == m_laidOutSize) {
        return;
    }
    // A resize that no transition announced (a window manager, a test) turns the strip all the same.
    const qint64 old = m_orientation;
    const qint64 orientation = size.width() > size.height() ? 3 : 1;
    m_transitionSize = size;
    // The same three steps as a transition, run at once with zero duration.
    willRotateToInterfaceOrientation(orientation, 0);
    willAnimateRotationToInterfaceOrientation(orientation, 0);
    didRotateFromInterfaceOrientation(old);
}

void QVPDFViewController::willRotateToInterfaceOrientation(qint64 orientation, double duration) {
    // Zoom is left first, so that every page view is back in the strip before the slots are
    // re-laid.
    leaveZoomContainer();
    // Detached until didRotate, so the offset changes made while rotating are not taken as scroll
    // ends.
    m_delegateAttached = false;
    for (QVPDFRenderScrollView* renderView : m_renderViews) {
        renderView->willRotateToInterfaceOrientation(orientation, duration);
    }
}

void QVPDFViewController::willAnimateRotationToInterfaceOrientation(qint64 orientation, double duration) {
    if (!m_scrollView) {
        return;
    }
    // Uses the size the transition announced, falling back to the view's own size when none is
    // pending.
    const QSize size = m_transitionSize.isValid() ? m_transitionSize : view()->size();
    m_laidOutSize = size;
    m_orientation = orientation;
    m_scrollView->setGeometry(QRect(QPoint(0, 0), size));
    // The current page is corrected for the new orientation before the offset is computed from it.
    m_currentPage = layout().willAnimateRotationPageCorrection(m_currentPage, orientation);
    m_scrollView->setContentSize(layout().contentSizeForPagingScrollview(QSizeF(size), orientation));
    for (QVPDFRenderScrollView* renderView : m_renderViews) {
        const QRectF slot = slotForPage(renderView->pageNumber());
        // Width is rounded from the float slot and height is the full new height; the page is
        // resized to match.
        renderView->setGeometry(QRect(slot.toRect().topLeft(), QSize(int(std::lround(slot.width())), size.height())));
        renderView->resizePage(QSize(int(std::lround(slot.width())), size.height()));
        layout().configureRenderview(*renderView, orientation);
        renderView->willAnimateRotationToInterfaceOrientation(orientation, duration);
    }
    // Keeps the current page at the left edge of the strip in the new layout.
    m_scrollView->setContentOffset(QPointF(slotX(m_currentPage), 0), false);
}

void QVPDFViewController::didRotateFromInterfaceOrientation(qint64 fromOrientation) {
    // Re-attaches scroll-end handling and clears the pending transition size before the redraw.
    m_delegateAttached = true;
    m_transitionSize = QSize();
    postPageChanged(m_currentPage);
    const QVPDFRenderScheduler::Batch batch;
    for (QVPDFRenderScrollView* renderView : m_renderViews) {
        const QPointer<QVPDFRenderScrollView> target(renderView);
        // Each view learns the rotation ended only after its new render shows.
        render(renderView, [target, fromOrientation] {
            if (target) {
                target->didRotateFromInterfaceOrientation(fromOrientation);
            }
        });
    }
}

void QVPDFViewController::videoWillEnterFullScreen() {
    // Holds the document open while the film covers the viewer, and remembers the orientation it
    // left in.
    m_allowDealloc = false;
    m_oldOrientation = m_orientation;
}

void QVPDFViewController::videoDidExitFullScreen() {
    m_allowDealloc = true;
    const qint64 now = view()->width() > view()->height() ? 3 : 1;
    // Only a change between portrait and landscape while the film played re-lays the strip, and
    // the strip is hidden while that happens.
    if (QVPDFLayout::isPortrait(now) != QVPDFLayout::isPortrait(m_oldOrientation)) {
        hideScrollView();
        willRotateToInterfaceOrientation(now, 0);
        willAnimateRotationToInterfaceOrientation(now, 0);
        didRotateFromInterfaceOrientation(m_oldOrientation);
        showScrollView();
    }
}

void QVPDFViewController::openExternalLink(const QString& address) {
    // Addresses whose scheme the link reader does not allow are logged and dropped.
    if (!QVPDFLinkReader::isAllowedExternalAddress(address)) {
        LOG_WARN(QStringLiteral("An external link with a scheme the viewer does not open was ignored"));
        return;
    }
    if (!m_browserFactory) {
        LOG_WARN(QStringLiteral("No browser to open an external link in"));
        return;
    }
    // The browser controller is wrapped in a navigation controller and presented as a page sheet.
    ui::ViewController* browser = m_browserFactory(address);
    if (!browser) {
        return;
    }
    auto* navigation = new ui::NavigationController(browser);
    // The browser is a leave that comes back: the document stays open while it covers the viewer.
    m_allowDealloc = false;
    present(navigation, ui::PresentationStyle::PageSheet, true);
    // A sheet that leaves the viewer in view (a tablet's) neither hides it nor, once dismissed, shows it again, so
    // no appearance would ever allow the viewer's end again: it is still on screen, and its end stays allowed.
    if (isInAppearingHierarchy()) {
        m_allowDealloc = true;
    }
}

void QVPDFViewController::setScrollEnabled(bool enabled) {
    if (m_scrollView) {
        m_scrollView->setScrollEnabled(enabled);
    }
}

void QVPDFViewController::showScrollView() {
    if (m_scrollView) {
        m_scrollView->show();
    }
}

void QVPDFViewController::hideScrollView() {
    if (m_scrollView) {
        m_scrollView->hide();
    }
}

// Both annotation wrappers do nothing when their hook is unset.
void QVPDFViewController::setAnnotationsEnabled(bool enabled) {
    if (m_annotations.setEnabled) {
        m_annotations.setEnabled(enabled);
    }
}

void QVPDFViewController::markAnnotations(bool show) {
    if (m_annotations.setShowMarkImage) {
        m_annotations.setShowMarkImage(show);
    }
}

// Set on the document singleton, not on this viewer.
void QVPDFViewController::setRenderingQuality(int quality) {
    QVPDFDocument::getInstance().setRenderingQuality(quality);
}

// Zoom.

bool QVPDFViewController::firstVisibleHasFixedZoom() const {
    const QList<QVPDFRenderScrollView*> visible = getVisibleRenderViews();
    // A page whose minimum zoom is not below its maximum cannot zoom itself; such pages are zoomed
    // through the container.
    return !visible.isEmpty() && visible.first()->minimumZoomScale() >= visible.first()->maximumZoomScale();
}

bool QVPDFViewController::isZooming() const {
    // A container counts as zooming only above scale 1; otherwise the first visible page's own
    // zoom decides.
    if (m_zoomScrollView && m_containerZoom > 1.0) {
        return true;
    }
    const QList<QVPDFRenderScrollView*> visible = getVisibleRenderViews();
    return !visible.isEmpty() && visible.first()->zoomScale() > 1.0;
}

void QVPDFViewController::enterZoomContainer() {
    // Does nothing when a container already exists or there is no strip.
    if (m_zoomScrollView || !m_scrollView) {
        return;
    }
    // Read before any view is moved, since views in m_zoomedViews are not counted as visible.
    const QList<QVPDFRenderScrollView*> visible = getVisibleRenderViews();
    auto* container = new ZoomContainer(
        view(), [this](const QPointF& delta) { applyContainerZoom(m_containerZoom, m_containerOffset + delta); });
    container->setGeometry(view()->rect());
    container->show();
    container->raise();
    m_zoomScrollView = container;
    // The container lies over the strip: pinches now land on it.
    attachPinch(container);
    m_containerZoom = 1.0;
    m_containerOffset = QPointF();
    for (QVPDFRenderScrollView* renderView : visible) {
        // Each page keeps its on-screen place in the container. Its rect there at scale 1 is
        // stored as a property, read by applyContainerZoom and leaveZoomContainer.
        const QPoint at = renderView->mapTo(view(), QPoint(0, 0));
        renderView->setParent(container);
        renderView->setProperty("qvpdfZoomBase", QRectF(QPointF(at), QSizeF(renderView->size())));
        renderView->move(at);
        renderView->show();
        renderView->showTiledLayer();
        container->watch(renderView);
        m_zoomedViews.append(renderView);
    }
    // The strip cannot page while its pages are zoomed in the container.
    m_scrollView->setScrollEnabled(false);
}

void QVPDFViewController::applyContainerZoom(qreal scale, const QPointF& offset) {
    if (!m_zoomScrollView) {
        return;
    }
    // Scale is held between 1 and the page view's maximum. The offset is held between 0 and size ×
    // (zoom − 1): with a container 1000 wide at zoom 2, the offset stays within 0..1000.
    m_containerZoom = std::clamp<qreal>(scale, 1.0, QVPDFRenderScrollView::kMaximumZoomScale);
    const QSizeF bounds(m_zoomScrollView->size());
    const QPointF maxOffset(bounds.width() * (m_containerZoom - 1), bounds.height() * (m_containerZoom - 1));
    m_containerOffset =
        QPointF(std::clamp<qreal>(offset.x(), 0, maxOffset.x()), std::clamp<qreal>(offset.y(), 0, maxOffset.y()));
    for (QVPDFRenderScrollView* renderView : m_zoomedViews) {
        const QRectF base = renderView->property("qvpdfZoomBase").toRectF();
        // Example: a base rect at x=100, width 500, at zoom 2 with offset 150, becomes x = 200 -
        // 150 = 50, width 1000.
        const QRectF zoomed(base.topLeft() * m_containerZoom - m_containerOffset, base.size() * m_containerZoom);
        renderView->setGeometry(zoomed.toRect());
        // Both geometry and transform are scaled, and leaveZoomContainer resets both.
        renderView->setTransform(QTransform::fromScale(m_containerZoom, m_containerZoom));
    }
}

void QVPDFViewController::leaveZoomContainer() {
    if (!m_zoomScrollView) {
        return;
    }
    for (QVPDFRenderScrollView* renderView : m_zoomedViews) {
        renderView->setTransform(QTransform());
        renderView->hideTiledLayer();
        // The view is put back into the strip at its current page's slot, with its stored size at
        // scale 1.
        renderView->setParent(m_scrollView->contentView());
        const QRectF slot = slotForPage(renderView->pageNumber());
        renderView->setGeometry(
            QRect(slot.toRect().topLeft(), renderView->property("qvpdfZoomBase").toRectF().size().toSize()));
        renderView->show();
    }
    m_zoomedViews.clear();
    m_zoomScrollView->hide();
    // The container is deleted later, since this can run from inside the container's own pinch
    // handling.
    m_zoomScrollView->deleteLater();
    m_zoomScrollView = nullptr;
    m_containerZoom = 1.0;
    m_containerOffset = QPointF();
    m_scrollView->setScrollEnabled(true);
}

void QVPDFViewController::pinchChanged(qreal scale, const QPointF& location) {
    // Measured against m_previousScale, which only buildStrip and pinchEnded reset to 1.
    const float zoom = static_cast<float>(scale - m_previousScale + 1.0);
    if (zoom > 1.0F) {
        enterZoomContainer();
        const QPointF anchor(static_cast<float>(location.x()), static_cast<float>(location.y()));
        applyContainerZoom(
            zoom, QPointF(static_cast<float>(-anchor.x() * (1 - zoom)), static_cast<float>(-anchor.y() * (1 - zoom))));
    } else {
        // A pinch back to 1 or below drops the container entirely.
        leaveZoomContainer();
    }
}

void QVPDFViewController::pinchEnded() {
    // A pinch that ends while zoomed in keeps the container; only one that has come back to scale
    // 1 leaves it.
    if (m_zoomScrollView && m_containerZoom <= 1.0) {
        m_previousScale = 1.0F;
        leaveZoomContainer();
    }
}

void QVPDFViewController::zoomToRect(const QRectF& rect) {
    const QList<QVPDFRenderScrollView*> visible = getVisibleRenderViews();
    if (visible.isEmpty() || rect.isEmpty()) {
        return;
    }
    if (firstVisibleHasFixedZoom()) {
        enterZoomContainer();
        const QSizeF bounds(m_zoomScrollView->size());
        // Fits the rect into the container. Example: in a 1000×800 container, a 250×200 rect at
        // (100, 100) gives scale 4 and offset (400, 400), which applyContainerZoom then clamps.
        const qreal scale = std::min(bounds.width() / rect.width(), bounds.height() / rect.height());
        applyContainerZoom(scale, rect.topLeft() * std::clamp<qreal>(scale, 1.0, 5.0));
        return;
    }
    QVPDFRenderScrollView* first = visible.first();
    // Otherwise the first visible page zooms itself to fit the rect and centres on it.
    const qreal scale = std::min(first->width() / rect.width(), first->height() / rect.height());
    first->setZoomScale(scale);
    first->centerOn(rect.center());
}

void QVPDFViewController::resetZoom() {
    // Container zoom is first brought back to 1, then the pages return to the strip.
    if (m_zoomScrollView) {
        applyContainerZoom(1.0, QPointF());
        leaveZoomContainer();
        setScrollEnabled(true);
        return;
    }
    const QList<QVPDFRenderScrollView*> visible = getVisibleRenderViews();
    // A page with fixed zoom is left alone.
    if (!visible.isEmpty() && visible.first()->minimumZoomScale() < visible.first()->maximumZoomScale()) {
        visible.first()->setZoomScale(1.0);
        setScrollEnabled(true);
    }
}

void QVPDFViewController::setZoomEnabled(bool enabled) {
    m_zoomEnabled = enabled;
    if (m_zoomRecognizer) {
        m_zoomRecognizer->setEnabled(enabled);
    }
    // Turning zoom off also undoes any container zoom.
    if (!enabled && m_zoomScrollView) {
        resetZoom();
    }
    const QList<QVPDFRenderScrollView*> visible = getVisibleRenderViews();
    // The pages' own zoom is switched only when at most one page is on screen.
    if (visible.size() <= 1) {
        for (QVPDFRenderScrollView* renderView : visible) {
            renderView->setZoomEnabled(enabled);
        }
    }
}

// Compiled here rather than with the kit's other meta-object code, which every program using the kit links.
#include "moc_QVPDFViewController.cpp"

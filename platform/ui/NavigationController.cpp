/*
 * Keeps a stack of child view controllers in m_stack and shows the top one's view under a painted
 * NavigationBar. Push, pop, pop-to and setViewControllers each edit m_stack first and then call
 * transition. transition runs the appearance callbacks, slides the views and releases dropped
 * controllers when it finishes. watchTop reconnects to the new top so that changes to its title,
 * navigation item or preferred size refresh the bar and this controller's own size. The bar
 * rebuilds its layout in placeItems on refresh or resize, and paintEvent fits the title into the
 * room that layout left. The view and bar load lazily, so every bar accessor calls
 * loadViewIfNeeded first.
 */
#include "platform/ui/NavigationController.h"

#include "platform/ui/Appearance.h"
#include "platform/ui/ContainerSupport.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/Label.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace ui {

namespace {

// Gap at each end of the bar, also added on both sides of the measured title width.
constexpr int kSideMargin = 8;
constexpr int kItemGap = 4;
// How far a long title may shrink before it loses words: a caption's size to a title's.
constexpr qreal kSmallestTitleFraction = 0.8;
// How far a title that still does not fit may shrink to keep its words whole when it wraps or loses words.
constexpr qreal kSmallestWrappedTitleFraction = 0.7;
// The chevron and a space are part of the measured back width as well as the painted text, so the
// button's rect includes them.
const QString kBackChevron = QStringLiteral("\u2039 ");

}  // namespace

// The bar is painted, not built from buttons, so that it looks the same offscreen and on a device and so
// that item frames are known for popover anchors. Custom views are the exception: they are real widgets.
class NavigationBar : public QWidget {
public:
    // A pixel-sized font makes paintEvent's shrink loop take the pixel branch; the bar also
    // repaints whenever the shared appearance changes.
    explicit NavigationBar(NavigationController* owner, QWidget* parent) : QWidget(parent), m_owner(owner) {
        setObjectName(QStringLiteral("ui.navigationBar"));
        QFont barFont = font();
        barFont.setPixelSize(16);
        setFont(barFont);
        connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    }

    // The layout runs before the repaint because paintEvent reads m_placed and m_titleRect, which
    // placeItems fills.
    void refresh() {
        placeItems();
        update();
    }

    QString backShown() const { return m_backShown; }
    QString titleShown() const { return m_titleShown; }
    QRect titleFrame() const { return m_titleRect; }
    // Empty when no back entry was placed: a single-controller stack, a hidden back button, or
    // left items in its place.
    QRect backFrame() const {
        for (const auto& placed : m_placed) {
            if (placed.isBack) {
                return placed.rect;
            }
        }
        return {};
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        placeItems();
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QColor background =
            m_owner->barTintColor().isValid() ? m_owner->barTintColor() : Appearance::shared().backgroundColorLight();
        if (m_owner->isTranslucent()) {
            // 235 of 255, so content scrolled under a translucent bar shows through faintly.
            background.setAlpha(235);
        }
        painter.fillRect(rect(), background);
        painter.setPen(QColor(0, 0, 0, 50));
        painter.drawLine(0, height() - 1, width(), height() - 1);

        // The title, the back button and the items read on the bar whatever the theme: the theme's colours where
        // they are readable there, else readable ones (the tint moved no further than needed).
        const QColor opaqueBackground = QColor(background.rgb());
        const QColor tint = tintColor();
        for (const auto& placed : m_placed) {
            if (placed.isBack) {
                // Contrast is judged against the background with its alpha dropped: the tint,
                // moved only as far as needed to reach the minimum.
                painter.setPen(contrast::readableTextColor(tint, {opaqueBackground}, contrast::kMinimumTextContrast,
                                                           contrast::kMinimumTextContrast));
                painter.drawText(placed.rect, Qt::AlignVCenter | Qt::AlignLeft, kBackChevron + m_backShown);
            } else if (placed.item && !placed.item->customView()) {
                placed.item->paint(painter, placed.rect, tint, opaqueBackground);
            }
        }
        QFont titleFont = font();
        titleFont.setBold(true);
        // A title too long for the room first gets a little smaller, then loses whole words at its end.
        const bool pixels = titleFont.pixelSize() > 0;
        // Full size in whichever unit the font was set in, so the shrink keeps that unit.
        const qreal fullSize = pixels ? titleFont.pixelSize() : titleFont.pointSizeF();
        // Each pass sets the size for the current fraction and the condition re-measures. For a 16
        // px font this steps through 16, 15, 14 and 13 (truncated), stopping at the first size
        // that fits.
        for (qreal fraction = 1.0; fraction >= kSmallestTitleFraction &&
                                   QFontMetrics(titleFont).horizontalAdvance(m_title) > m_titleRect.width();
             fraction -= 0.05) {
            if (pixels) {
                titleFont.setPixelSize(std::max(1, int(fullSize * fraction)));
            } else {
                titleFont.setPointSizeF(fullSize * fraction);
            }
        }
        QString title;
        // The title may fit whole at the shrunk size; the wrapping path below is only for titles
        // still too wide.
        if (QFontMetrics(titleFont).horizontalAdvance(m_title) <= m_titleRect.width()) {
            title = m_title;
        } else {
            // Still too long: two lines where the bar has room for them, at a size that keeps every word whole,
            // and only then whole words left out at the end.
            titleFont = fontFittingWords(m_title, titleFont, m_titleRect.width(),
                                         kSmallestWrappedTitleFraction / kSmallestTitleFraction);
            // The ratio 0.7 / 0.8 = 0.875 is relative to the already shrunk font, so the smallest
            // wrapped size is about 0.7 of the full size. Two lines are used only when two line
            // spacings fit within the bar's height.
            title = QFontMetrics(titleFont).lineSpacing() * 2 <= height()
                        ? wrapText(m_title, titleFont, m_titleRect.width(), 2).joined()
                        : elideWords(m_title, titleFont, m_titleRect.width());
        }
        painter.setFont(titleFont);
        painter.setPen(contrast::readableTextColor(Appearance::shared().textColor(), {opaqueBackground}));
        // m_titleShown is set only while painting, which is why shownTitle forces a repaint before
        // reading it.
        m_titleShown = title;
        painter.drawText(m_titleRect, Qt::AlignCenter, title);
    }

    // Icon-only items are painted without their title: a hover shows it. A new interface language gives the
    // system items ("Done", "Cancel") and the back button new words, and so new room.
    bool event(QEvent* event) override {
        // A language change re-lays out the bar and then still goes to the default handling below.
        if (event->type() == QEvent::LanguageChange) {
            refresh();
        }
        if (event->type() != QEvent::ToolTip) {
            return QWidget::event(event);
        }
        auto* help = static_cast<QHelpEvent*>(event);
        for (const auto& placed : m_placed) {
            // Only icon-only items show their title as a tooltip, and only when the title is not
            // empty.
            if (placed.item && placed.rect.contains(help->pos()) && !placed.item->title().isEmpty() &&
                placed.item->isIconOnly()) {
                QToolTip::showText(help->globalPos(), placed.item->title(), this, placed.rect);
                return true;
            }
        }
        QToolTip::hideText();
        event->ignore();
        // Returning true without the base handler keeps it from showing the bar's own tooltip
        // elsewhere.
        return true;
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        for (const auto& placed : m_placed) {
            // The first rect containing the release point wins. A release outside every rect does
            // nothing, and the press position is not checked.
            if (!placed.rect.contains(event->position().toPoint())) {
                continue;
            }
            if (placed.isBack) {
                m_owner->popViewController(true);
            } else if (placed.item) {
                placed.item->trigger();
            }
            return;
        }
    }

private:
    // One entry per placed piece; item is null for the back button, which isBack marks instead.
    struct Placed {
        QPointer<BarButtonItem> item;
        QRect rect;
        bool isBack = false;
    };

    QColor tintColor() const {
        return m_owner->tintColor().isValid() ? m_owner->tintColor() : Appearance::shared().tintColor();
    }

    // Each old item's placement is cleared first, so an item no longer on the bar keeps no stale
    // frame. formerViews lets custom views that are no longer placed be hidden further down.
    void placeItems() {
        for (const auto& placed : m_placed) {
            if (placed.item) {
                placed.item->setPlacement(nullptr, {});
            }
        }
        QList<QPointer<QWidget>> formerViews = m_customViews;
        m_placed.clear();
        m_customViews.clear();
        m_title.clear();
        m_backTitle.clear();
        m_backShown.clear();

        const QList<ViewController*> stack = m_owner->viewControllers();
        ViewController* top = stack.isEmpty() ? nullptr : stack.last();
        const QFontMetrics metrics(font());
        int left = kSideMargin;
        int right = width() - kSideMargin;
        if (top) {
            NavigationItem* item = top->navigationItem();
            // The navigation item's title wins, with the controller's own title as the fallback.
            m_title = item->title().isEmpty() ? top->title() : item->title();
            const auto leftItems = item->leftBarButtonItems();
            // The same three conditions that cancelByEscape checks, so Escape pops exactly when a
            // back button is drawn.
            if (stack.size() > 1 && !item->hidesBackButton() && leftItems.isEmpty()) {
                ViewController* below = stack.at(stack.size() - 2);
                NavigationItem* belowItem = below->navigationItem();
                // The back text comes from the controller below: its back title, then its item's
                // title, then its own title, then "Back".
                m_backTitle = !belowItem->backButtonTitle().isEmpty() ? belowItem->backButtonTitle()
                              : !belowItem->title().isEmpty()         ? belowItem->title()
                              : !below->title().isEmpty()             ? below->title()
                                                                      : QObject::tr("Back");
                // A third of the bar at most; a longer title ends in "…" after its last whole word, and one whose
                // first word does not fit whole ("Präsentatio…") says "Back" instead: no word is cut in the middle.
                int w = std::min(metrics.horizontalAdvance(kBackChevron + m_backTitle) + kItemGap, width() / 3);
                // Room for the words alone. On a 390-wide bar the button is capped at 130, and the
                // gap and chevron width come off that.
                int room = std::max(0, w - kItemGap - metrics.horizontalAdvance(kBackChevron));
                if (wrapText(m_backTitle, font(), room, 1).cut) {
                    m_backTitle = QObject::tr("Back");
                    // The width is measured again so the button shrinks to the shorter word.
                    w = std::min(metrics.horizontalAdvance(kBackChevron + m_backTitle) + kItemGap, width() / 3);
                    room = std::max(0, w - kItemGap - metrics.horizontalAdvance(kBackChevron));
                }
                m_backShown = elideWords(m_backTitle, font(), room);
                // The back button takes the left edge; any left items follow after it.
                m_placed.append(Placed{nullptr, QRect(left, 0, w, height()), true});
                left += w + kItemGap;
            }
            for (auto* barItem : leftItems) {
                const int w = barItem->preferredWidth(metrics, height());
                place(barItem, QRect(left, 0, w, height()));
                left += w + kItemGap;
            }
            for (auto* barItem : item->rightBarButtonItems()) {
                const int w = barItem->preferredWidth(metrics, height());
                // Right items are laid from the right edge inward, so the first item in the list
                // is the rightmost.
                right -= w;
                place(barItem, QRect(right, 0, w, height()));
                right -= kItemGap;
            }
        }
        // Views placed again were shown by place(); only those dropped from the bar are hidden.
        for (const auto& view : formerViews) {
            if (view && !m_customViews.contains(view)) {
                view->hide();
            }
        }
        // The title is centred on the bar when it fits between the items, else in the room they leave.
        // Measured in the bold face the title is painted in.
        QFont titleFont = font();
        titleFont.setBold(true);
        const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(m_title) + 2 * kSideMargin;
        // Bar 390 wide, left 100, right 382, title 166: half = min(83, 95, 187) = 83, giving a
        // centred rect at x 112, 166 wide.
        const int half = std::min(titleWidth / 2, std::min(width() / 2 - left, right - width() / 2));
        m_titleRect =
            half > 0 ? QRect(width() / 2 - half, 0, 2 * half, height()) : QRect(left, 0, right - left, height());
        // With left 150 in that example, half is 45 and the rect is only 90 wide, so the title
        // moves to 150..382 and is centred there, not on the bar.
        if (m_titleRect.width() < titleWidth && right > left) {
            m_titleRect = QRect(left, 0, right - left, height());
        }
    }

    void place(BarButtonItem* item, const QRect& rect) {
        // The item is told its frame and its bar, which a popover can anchor to.
        item->setPlacement(this, rect);
        m_placed.append(Placed{item, rect, false});
        if (QWidget* view = item->customView()) {
            if (view->parentWidget() != this) {
                view->setParent(this);
            }
            // An existing tooltip on the view is kept; the item's title is only a default.
            if (view->toolTip().isEmpty()) {
                view->setToolTip(item->title());
            }
            const QSize size = item->customViewSize();
            // The custom view keeps its own size, left-aligned in its rect and vertically centred
            // on the bar.
            view->setGeometry(QRect(QPoint(rect.x(), (height() - size.height()) / 2), size));
            view->show();
            m_customViews.append(view);
        }
    }

    NavigationController* m_owner;
    QList<Placed> m_placed;
    QList<QPointer<QWidget>> m_customViews;
    QString m_title;
    QString m_backTitle;
    // The back title as it fits its room.
    QString m_backShown;
    // The title as last painted, after shrinking and eliding.
    QString m_titleShown;
    QRect m_titleRect;
};

NavigationController::NavigationController(ViewController* root, QObject* parent) : ViewController(parent) {
    if (root) {
        // The root goes in without animation and becomes a child like any pushed controller.
        setViewControllers({root}, false);
    }
}

NavigationController::~NavigationController() = default;

// The layout widget calls layoutContent on its own resizes. Only the top's view, and any already
// loaded, are parented here, and only the top is visible.
void NavigationController::loadView() {
    auto* view = new detail::LayoutWidget;
    view->setLayoutFunction([this] { layoutContent(); });
    m_bar = new NavigationBar(this, view);
    setView(view);
    // Only the top view is needed now; the others load when they come back on top.
    for (auto* vc : std::as_const(m_stack)) {
        if (vc == topViewController() || vc->isViewLoaded()) {
            vc->view()->setParent(view);
            vc->view()->setVisible(vc == topViewController());
        }
    }
    // Views parented after the bar stack above it, so it is raised to stay in front of them.
    m_bar->raise();
    layoutContent();
    m_bar->refresh();
}

QWidget* NavigationController::navigationBar() {
    loadViewIfNeeded();
    return m_bar;
}

QString NavigationController::shownBackButtonTitle() {
    loadViewIfNeeded();
    return m_bar->backShown();
}

QString NavigationController::shownTitle() {
    loadViewIfNeeded();
    // The title shown is only known after a paint, so one is forced synchronously here.
    m_bar->repaint();
    return m_bar->titleShown();
}

QRect NavigationController::backButtonFrame() {
    loadViewIfNeeded();
    return m_bar->backFrame();
}

QRect NavigationController::titleFrame() {
    loadViewIfNeeded();
    return m_bar->titleFrame();
}

ViewController* NavigationController::visibleViewController() const {
    ViewController* top = topViewController();
    if (top && top->presentedViewController()) {
        return top->presentedViewController();
    }
    return top;
}

bool NavigationController::cancelByEscape() {
    ViewController* top = topViewController();
    if (!top) {
        return false;
    }
    // The top controller's own cancel handling gets the first chance.
    if (top->cancelByEscape()) {
        return true;
    }
    // A screen pushed onto the presented stack leaves by its back button as a click on it would: Escape never does
    // nothing while the bar shows a way back.
    NavigationItem* item = top->navigationItem();
    if (viewControllers().size() > 1 && !isNavigationBarHidden() && !item->hidesBackButton() &&
        item->leftBarButtonItems().isEmpty()) {
        popViewController(true);
        return true;
    }
    return false;
}

QList<ViewController*> NavigationController::appearanceChildren() const {
    // Appearance callbacks go to the top controller alone; the controllers below it are not on
    // screen.
    if (auto* top = topViewController()) {
        return {top};
    }
    return {};
}

void NavigationController::childWillBeRemoved(ViewController* child) {
    const bool wasTop = child == topViewController();
    m_stack.removeAll(child);
    if (wasTop) {
        // A removed top hands over to the new top: its signals are watched, and its view is shown
        // and laid out.
        watchTop();
        if (isViewLoaded() && topViewController()) {
            topViewController()->view()->show();
            layoutContent();
        }
    }
}

void NavigationController::pushViewController(ViewController* controller, bool animated) {
    // A null controller, or one already on the stack, is ignored, so each controller appears at
    // most once.
    if (controller == nullptr || m_stack.contains(controller)) {
        return;
    }
    ViewController* from = topViewController();
    addChild(controller);
    m_stack.append(controller);
    transition(from, controller, true, animated, {});
}

ViewController* NavigationController::popViewController(bool animated) {
    if (m_stack.size() < 2) {
        return nullptr;
    }
    // Popping one is popping to the controller just below the top; the list that returns holds
    // that single popped controller.
    const auto popped = popToViewController(m_stack.at(m_stack.size() - 2), animated);
    return popped.isEmpty() ? nullptr : popped.first();
}

QList<ViewController*> NavigationController::popToRootViewController(bool animated) {
    if (m_stack.isEmpty()) {
        return {};
    }
    return popToViewController(m_stack.first(), animated);
}

QList<ViewController*> NavigationController::popToViewController(ViewController* controller, bool animated) {
    const auto index = m_stack.indexOf(controller);
    // A controller that is not on the stack, or is already the top, changes nothing and returns an
    // empty list.
    if (index < 0 || index == m_stack.size() - 1) {
        return {};
    }
    ViewController* from = topViewController();
    const QList<ViewController*> popped = m_stack.mid(index + 1);
    // m_stack is truncated before the transition, so topViewController() is already the target
    // during its callbacks.
    m_stack = m_stack.mid(0, index + 1);
    // The popped controllers stay children until the transition ends so their views can slide out.
    transition(from, controller, false, animated, popped);
    return popped;
}

void NavigationController::setViewControllers(const QList<ViewController*>& controllers, bool animated) {
    ViewController* from = topViewController();
    // Released controllers are the old ones missing from the new list. Nulls and repeats in the
    // new list are skipped below.
    QList<ViewController*> released;
    for (auto* vc : std::as_const(m_stack)) {
        if (!controllers.contains(vc)) {
            released.append(vc);
        }
    }
    m_stack.clear();
    for (auto* vc : controllers) {
        if (vc && !m_stack.contains(vc)) {
            addChild(vc);
            m_stack.append(vc);
        }
    }
    ViewController* to = topViewController();
    // Same top: nothing slides, so the released controllers are detached at once and the bar
    // refreshes.
    if (from == to) {
        for (auto* vc : released) {
            vc->removeFromParent();
            releaseLater(this, vc);
        }
        watchTop();
        if (m_bar) {
            m_bar->refresh();
        }
        return;
    }
    // Forward unless the old top was released: going from [A, B] to [A, B, C] slides forward, and
    // from [A, B] to [A] slides back.
    transition(from, to, !released.contains(from), animated, released);
}

void NavigationController::transition(ViewController* from, ViewController* to, bool forward, bool animated,
                                      const QList<ViewController*>& released) {
    const bool live = isInAppearingHierarchy();
    // Views slide only when the controller is on screen and loaded and both ends exist; otherwise
    // runTransition gets false.
    const bool animate = animated && live && isViewLoaded() && from && to;
    if (live && from) {
        from->beginAppearanceTransition(false, animate);
    }
    if (live && to) {
        to->beginAppearanceTransition(true, animate);
    }
    // The new top is watched before the layout so that the bar reads its items.
    watchTop();
    if (isViewLoaded()) {
        if (to) {
            to->view()->setParent(view());
            to->view()->show();
        }
        m_bar->raise();
        layoutContent();
        m_bar->refresh();
    }
    // The guards let the finishing callback skip controllers deleted before the transition ends.
    QPointer<ViewController> fromGuard(from);
    QPointer<ViewController> toGuard(to);
    QList<QPointer<ViewController>> releasedGuard(released.begin(), released.end());
    // The slide distance is the view's width when the transition starts.
    const int width = isViewLoaded() ? view()->width() : 0;
    const QPoint home = (to && isViewLoaded()) ? to->view()->pos() : QPoint();
    detail::runTransition(
        this, animate,
        [fromGuard, toGuard, forward, width, home](qreal progress) {
            // The incoming view slides in from the side the stack grows towards; the outgoing one follows.
            const int sign = forward ? 1 : -1;
            // Forward, width 400, progress 0.25: shift is 300, so the incoming view is at +300 and
            // the outgoing one at -100. At progress 1 the incoming view is home and the outgoing
            // one is left in place.
            const int shift = static_cast<int>((1.0 - progress) * width) * sign;
            if (toGuard && toGuard->isViewLoaded()) {
                toGuard->view()->move(home.x() + shift, home.y());
            }
            if (fromGuard && fromGuard->isViewLoaded() && progress < 1.0) {
                fromGuard->view()->move(home.x() + shift - sign * width, home.y());
            }
        },
        [this, fromGuard, toGuard, releasedGuard, live] {
            // The outgoing view stays visible if its controller became the top again before the
            // transition ended.
            if (fromGuard && fromGuard != topViewController() && fromGuard->isViewLoaded()) {
                fromGuard->view()->hide();
            }
            if (live && fromGuard) {
                fromGuard->endAppearanceTransition();
            }
            if (live && toGuard) {
                toGuard->endAppearanceTransition();
            }
            for (const auto& vc : releasedGuard) {
                // A released controller that is back on the stack by now is kept.
                if (vc && !m_stack.contains(vc)) {
                    vc->removeFromParent();
                    releaseLater(this, vc);
                }
            }
            if (isViewLoaded()) {
                layoutContent();
            }
        });
}

void NavigationController::watchTop() {
    // Only the size connection is tracked and replaced; the UniqueConnection flags stop repeated
    // calls for the same top from adding duplicate bar refreshes.
    disconnect(m_topSizeConnection);
    ViewController* top = topViewController();
    if (top) {
        m_topSizeConnection =
            connect(top, &ViewController::preferredContentSizeChanged, this, [this] { updatePreferredContentSize(); });
        // The bar shows the top's title and items; it repaints when they change.
        connect(top->navigationItem(), &NavigationItem::changed, this, &NavigationController::refreshBar,
                Qt::UniqueConnection);
        connect(top, &ViewController::titleChanged, this, &NavigationController::refreshBar, Qt::UniqueConnection);
    }
    updatePreferredContentSize();
}

void NavigationController::refreshBar() {
    if (m_bar) {
        m_bar->refresh();
    }
}

void NavigationController::updatePreferredContentSize() {
    ViewController* top = topViewController();
    // An empty preferred size leaves this controller's own size as it was.
    if (top == nullptr || top->preferredContentSize().isEmpty()) {
        return;
    }
    const QSize size = top->preferredContentSize();
    // A top preferring 320×400 under a shown bar gives 320×444.
    setPreferredContentSize(QSize(size.width(), size.height() + (m_barHidden ? 0 : kBarHeight)));
}

void NavigationController::layoutContent() {
    if (!isViewLoaded()) {
        return;
    }
    const QRect all = view()->rect();
    m_bar->setGeometry(0, 0, all.width(), kBarHeight);
    m_bar->setVisible(!m_barHidden);
    // A hidden or translucent bar leaves the content the full view; an opaque one starts it 44
    // pixels down.
    const QRect content = (m_barHidden || m_translucent) ? all : all.adjusted(0, kBarHeight, 0, 0);
    for (auto* vc : std::as_const(m_stack)) {
        // Only views currently parented here are placed; others are unloaded or belong to
        // controllers not yet shown.
        if (vc->isViewLoaded() && vc->view()->parentWidget() == view()) {
            vc->view()->setGeometry(content);
        }
    }
}

int NavigationController::barOverlap(const QWidget* widget) const {
    // Zero unless a shown translucent bar and the widget share a window.
    if (!widget || !isViewLoaded() || m_barHidden || !m_translucent || widget->window() != m_bar->window()) {
        return 0;
    }
    const QRect bar(m_bar->mapTo(m_bar->window(), QPoint(0, 0)), m_bar->size());
    const QRect area(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
    if (!bar.intersects(area)) {
        return 0;
    }
    // Both rects are in window coordinates. A bar at y 0..43 over a widget whose top is at 20
    // gives 43 + 1 - 20 = 24.
    return std::max(0, bar.bottom() + 1 - area.top());
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    Q_UNUSED(animated);
    if (hidden != m_barHidden) {
        m_barHidden = hidden;
        layoutContent();
        updatePreferredContentSize();
    }
}

void NavigationController::setTranslucent(bool translucent) {
    if (translucent != m_translucent) {
        m_translucent = translucent;
        layoutContent();
        if (m_bar) {
            m_bar->update();
        }
    }
}

void NavigationController::setTintColor(const QColor& color) {
    m_tint = color;
    if (m_bar) {
        m_bar->update();
    }
}

void NavigationController::setBarTintColor(const QColor& color) {
    m_barTint = color;
    if (m_bar) {
        m_bar->update();
    }
}

}  // namespace ui

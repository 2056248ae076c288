/*
 * Hosts a list of child controllers and an index of the selected one, showing only that child's
 * view above a bar painted along the bottom. The bar is created in loadView, and it reads the
 * controllers, the selection and the colours from its owner each time it paints, so the setters
 * here only store a value and ask for a repaint. Taps on the bar come back through selectByUser.
 * Every change of the shown child goes through show, which swaps the views and wraps the swap in
 * appearance transitions. The public geometry and title queries load the view first so that the
 * bar exists.
 */
#include "platform/ui/TabBarController.h"

#include "platform/ui/Appearance.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ContainerSupport.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/Label.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace ui {

namespace {

constexpr int kIconSide = 26;
constexpr int kTopPadding = 5;
// Caps a tab's width so a few tabs on a wide bar sit together in the middle: on an 800-pixel bar
// with 2 tabs each is 160 wide, starting at (800 - 320) / 2 = 240.
constexpr int kMaxTabWidth = 160;
// Titles share one size, from the bar's 11 pixels down to this; a title that needs less is elided.
constexpr int kMinTitlePixels = 9;

}  // namespace

// A painted bar: each tab is its item's icon (as a template) over its title, in the selected or the
// unselected tint, with a red bubble carrying the badge text when there is one.
class TabBar : public QWidget {
public:
    // The 11-pixel font is where titleFont starts shrinking. The bar repaints on
    // Appearance::changed because its colours fall back to the theme's.
    TabBar(TabBarController* owner, QWidget* parent) : QWidget(parent), m_owner(owner) {
        setObjectName(QStringLiteral("ui.tabBar"));
        QFont small = font();
        small.setPixelSize(11);
        setFont(small);
        connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    }

    // Tabs share the width equally and leave the rounding remainder as side margins: 375 pixels
    // and 5 tabs give tabs 75 wide from x 0, so tab 2 starts at 150. An out-of-range index, which
    // covers every index when there are no tabs, gives an empty rect before any division by the
    // count.
    QRect tabRect(int index) const {
        const int count = static_cast<int>(m_owner->viewControllers().size());
        if (index < 0 || index >= count) {
            return {};
        }
        const int tabWidth = std::min(kMaxTabWidth, width() / count);
        const int start = (width() - tabWidth * count) / 2;
        return QRect(start + index * tabWidth, 0, tabWidth, height());
    }

    // Every title in one font, so that none looks smaller than its neighbours: the bar's size, or, when the tabs are
    // narrow (seven on a phone, with German titles), the largest size down to kMinTitlePixels at which all titles
    // fit. A title too long even at that size ends in an ellipsis instead of making the others smaller.
    QFont titleFont() const {
        // Titles that overflow even at the minimum size are left out of the search, so that a
        // single long title cannot drag every other title down to the minimum.
        const int count = static_cast<int>(m_owner->viewControllers().size());
        QFont smallest = font();
        smallest.setPixelSize(kMinTitlePixels);
        QList<int> fitting;
        for (int i = 0; i < count; ++i) {
            if (fits(smallest, i)) {
                fitting.append(i);
            }
        }
        QFont candidate = font();
        // Tries each size from the bar's 11 pixels down to 10 and takes the first at which every
        // fitting title fits. If no title fits even at 9, the list is empty and the bar's size
        // wins. If some need less than 10, the loop ends and 9 is used.
        for (int pixels = font().pixelSize(); pixels > kMinTitlePixels; --pixels) {
            candidate.setPixelSize(pixels);
            if (std::all_of(fitting.begin(), fitting.end(), [&](int i) { return fits(candidate, i); })) {
                return candidate;
            }
        }
        return smallest;
    }

    // Uses the same elision and font as paintEvent, so the string returned is the one drawn.
    QString shownTitle(int index) const {
        if (index < 0 || index >= m_owner->viewControllers().size()) {
            return {};
        }
        return elideWords(title(index), titleFont(), tabRect(index).width() - 4);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // An invalid bar tint means the theme's light background. The one-pixel translucent line
        // drawn next separates the bar from the content above it.
        const QColor background =
            m_owner->barTintColor().isValid() ? m_owner->barTintColor() : Appearance::shared().backgroundColorLight();
        painter.fillRect(rect(), background);
        painter.setPen(QColor(0, 0, 0, 50));
        painter.drawLine(0, 0, width(), 0);

        const QColor selected =
            m_owner->tintColor().isValid() ? m_owner->tintColor() : Appearance::shared().tintColor();
        const QColor unselected =
            m_owner->unselectedItemTintColor().isValid() ? m_owner->unselectedItemTintColor() : QColor(150, 150, 150);
        const auto controllers = m_owner->viewControllers();
        // Computed once per paint because it measures every title at several sizes.
        const QFont titleFont = this->titleFont();
        for (int i = 0; i < controllers.size(); ++i) {
            ViewController* vc = controllers.at(i);
            TabBarItem* item = vc->tabBarItem();
            const QRect tab = tabRect(i);
            const QColor color = i == m_owner->selectedIndex() ? selected : unselected;
            // The icon box is centred on the tab and starts kTopPadding below the bar's top edge.
            const QRect iconRect(tab.center().x() - kIconSide / 2, kTopPadding, kIconSide, kIconSide);
            if (!item->image().isNull()) {
                // The symbol keeps the tint's hue, moved just far enough to stand out from the bar.
                const QImage icon =
                    tintedImage(item->image(), contrast::readableTextColor(color, {background},
                                                                           contrast::kMinimumGraphicContrast + 0.05,
                                                                           contrast::kMinimumGraphicContrast + 0.05));
                // The icon is scaled to fit the box with its aspect ratio kept, then centred in
                // the box, offset by one pixel right and down.
                const QSize size = icon.size().scaled(iconRect.size(), Qt::KeepAspectRatio);
                painter.drawImage(QRect(QPoint(iconRect.center().x() - size.width() / 2 + 1,
                                               iconRect.center().y() - size.height() / 2 + 1),
                                        size),
                                  icon);
            }
            // The title is text on the bar: the tint where it reads there, else the tint moved just far enough to
            // read, so that the selected tab keeps the highlight's hue and the others stay dimmed.
            painter.setPen(contrast::readableTextColor(color, {background}, contrast::kMinimumTextContrast,
                                                       contrast::kMinimumTextContrast));
            // The title area starts 2 pixels under the icon and ends 2 pixels above the bar's
            // bottom.
            const QRect titleRect(tab.left(), iconRect.bottom() + 2, tab.width(), height() - iconRect.bottom() - 4);
            painter.setFont(titleFont);
            painter.drawText(titleRect, Qt::AlignHCenter | Qt::AlignTop,
                             elideWords(title(i), titleFont, tab.width() - 4));
            // Restores the bar's own font so that the badge code and the next tab start from it.
            painter.setFont(font());
            if (!item->badgeValue().isEmpty()) {
                // The badge is anchored 4 pixels inside the icon's right edge, at the icon's top.
                paintBadge(painter, item->badgeValue(), QPoint(iconRect.right() - 4, iconRect.top()));
            }
        }
    }

    // Selection happens on release. A release in the side margins, outside every tab, does
    // nothing.
    void mouseReleaseEvent(QMouseEvent* event) override {
        const int count = static_cast<int>(m_owner->viewControllers().size());
        for (int i = 0; i < count; ++i) {
            if (tabRect(i).contains(event->position().toPoint())) {
                m_owner->selectByUser(i);
                return;
            }
        }
    }

private:
    // Prefers the item's title and falls back to the controller's title when the item's is empty.
    // Callers pass only valid indexes.
    QString title(int index) const {
        ViewController* vc = m_owner->viewControllers().at(index);
        return vc->tabBarItem()->title().isEmpty() ? vc->title() : vc->tabBarItem()->title();
    }

    bool fits(const QFont& font, int index) const {
        // The 4 pixels leave a 2-pixel margin on each side, the same width shownTitle and
        // paintEvent elide to.
        return QFontMetrics(font).horizontalAdvance(title(index)) <= tabRect(index).width() - 4;
    }

    void paintBadge(QPainter& painter, const QString& text, const QPoint& leftTop) {
        QFont badgeFont = font();
        badgeFont.setPixelSize(11);
        badgeFont.setBold(true);
        painter.setFont(badgeFont);
        const int h = 18;
        // The bubble is at least as wide as it is tall, so one character gets a circle. Longer
        // text adds 5 pixels of padding on each side.
        const int w = std::max(h, painter.fontMetrics().horizontalAdvance(text) + 10);
        // The bubble is raised 4 pixels so it overlaps the icon's top edge.
        const QRectF bubble(leftTop.x(), leftTop.y() - 4, w, h);
        QPainterPath path;
        path.addRoundedRect(bubble, h / 2.0, h / 2.0);
        painter.fillPath(path, QColor(230, 40, 40));
        painter.setPen(Qt::white);
        painter.drawText(bubble, Qt::AlignCenter, text);
        painter.setFont(font());
    }

    TabBarController* m_owner;
};

TabBarController::TabBarController(QObject* parent) : ViewController(parent) {}

TabBarController::~TabBarController() = default;

// The bar is created before the view is installed. The selected child's view is then reparented
// into this view, and the bar is raised above it so it is not covered. refreshBar comes last
// because it does nothing until the bar exists.
void TabBarController::loadView() {
    auto* view = new detail::LayoutWidget;
    view->setLayoutFunction([this] { layoutContent(); });
    m_bar = new TabBar(this, view);
    setView(view);
    if (auto* selected = selectedViewController()) {
        selected->view()->setParent(view);
        selected->view()->show();
    }
    m_bar->raise();
    layoutContent();
    refreshBar();
}

QWidget* TabBarController::tabBar() {
    // Loading the view guarantees m_bar is set before it is used. The three queries below rely on
    // the same call.
    loadViewIfNeeded();
    return m_bar;
}

QRect TabBarController::tabRect(int index) {
    loadViewIfNeeded();
    return m_bar->tabRect(index);
}

QString TabBarController::shownTitle(int index) {
    loadViewIfNeeded();
    return m_bar->shownTitle(index);
}

QFont TabBarController::titleFont() {
    loadViewIfNeeded();
    return m_bar->titleFont();
}

ViewController* TabBarController::selectedViewController() const {
    // Returns null both for no selection (-1) and for an index left beyond the list.
    return m_selected >= 0 && m_selected < m_controllers.size() ? m_controllers.at(m_selected) : nullptr;
}

// Only the visible tab takes part in appearance forwarding; hidden tabs get no hooks.
QList<ViewController*> TabBarController::appearanceChildren() const {
    if (auto* selected = selectedViewController()) {
        return {selected};
    }
    return {};
}

// Keeps the same controller selected when an earlier tab goes. With [A, B, C] and C selected (2),
// removing A gives index 1, which is still C. Removing the selected tab selects the first
// remaining tab, or -1 when none remain. The removed child is not passed as from, so it gets no
// disappearance hooks.
void TabBarController::childWillBeRemoved(ViewController* child) {
    const auto index = m_controllers.indexOf(child);
    if (index < 0) {
        return;
    }
    ViewController* selected = selectedViewController();
    m_controllers.removeAt(index);
    if (child == selected) {
        m_selected = m_controllers.isEmpty() ? -1 : 0;
        show(nullptr, selectedViewController());
    } else if (index < m_selected) {
        --m_selected;
    }
    if (m_bar) {
        m_bar->update();
    }
}

void TabBarController::setViewControllers(const QList<ViewController*>& controllers) {
    ViewController* former = selectedViewController();
    const QList<ViewController*> old = m_controllers;
    m_controllers.clear();
    for (auto* vc : controllers) {
        if (vc && !m_controllers.contains(vc)) {
            addChild(vc);
            m_controllers.append(vc);
            connect(vc, &ViewController::titleChanged, this, [this] { refreshBar(); });
        }
    }
    // The former selection stays selected at its new position if it is still listed; otherwise the
    // first tab is selected, or -1 for an empty list. Null and repeated entries were dropped
    // above.
    const auto keep = m_controllers.indexOf(former);
    m_selected = keep >= 0 ? static_cast<int>(keep) : (m_controllers.isEmpty() ? -1 : 0);
    ViewController* now = selectedViewController();
    if (now != former) {
        show(former, now);
    }
    // Dropped controllers are detached only after show, so the former selection's disappearance
    // hooks run while it is still a child.
    for (auto* vc : old) {
        if (!m_controllers.contains(vc)) {
            vc->removeFromParent();
            releaseLater(this, vc);
        }
    }
    refreshBar();
}

void TabBarController::refreshBar() {
    if (!m_bar) {
        return;
    }
    // Titles, icons and badges are drawn from the items, which may be replaced at any time.
    for (auto* vc : std::as_const(m_controllers)) {
        // UniqueConnection stops repeated refreshes from stacking connections to the same item.
        connect(vc->tabBarItem(), &TabBarItem::changed, m_bar, qOverload<>(&QWidget::update), Qt::UniqueConnection);
    }
    m_bar->update();
}

void TabBarController::setSelectedIndex(int index) {
    // Out-of-range and unchanged indexes are ignored. Nothing is emitted here.
    if (index < 0 || index >= m_controllers.size() || index == m_selected) {
        return;
    }
    ViewController* from = selectedViewController();
    m_selected = index;
    show(from, selectedViewController());
    if (m_bar) {
        m_bar->update();
    }
}

void TabBarController::setSelectedViewController(ViewController* controller) {
    // An unknown controller gives -1 from indexOf, which setSelectedIndex rejects.
    setSelectedIndex(static_cast<int>(m_controllers.indexOf(controller)));
}

void TabBarController::selectByUser(int index) {
    if (index < 0 || index >= m_controllers.size()) {
        return;
    }
    ViewController* target = m_controllers.at(index);
    // A false answer from the shouldSelect callback vetoes the tap. A tap on the tab that is
    // already selected passes the check, selects nothing new, and still emits
    // didSelectViewController.
    if (m_shouldSelect && !m_shouldSelect(target)) {
        return;
    }
    setSelectedIndex(index);
    emit didSelectViewController(target);
}

void TabBarController::show(ViewController* from, ViewController* to) {
    // A tab switch has no animation: the hooks come in the same order as for a push, all at once.
    const bool live = isInAppearingHierarchy();
    // Both children begin their transitions before any view changes and end them after, and only
    // while this controller is itself appearing.
    if (live && from) {
        from->beginAppearanceTransition(false, false);
    }
    if (live && to) {
        to->beginAppearanceTransition(true, false);
    }
    if (isViewLoaded()) {
        // The outgoing view is hidden only if it exists, so it is not created just to be hidden.
        // Reading the incoming view creates it if needed.
        if (from && from->isViewLoaded()) {
            from->view()->hide();
        }
        if (to) {
            to->view()->setParent(view());
            to->view()->show();
        }
        m_bar->raise();
        layoutContent();
    }
    if (live && from) {
        from->endAppearanceTransition();
    }
    if (live && to) {
        to->endAppearanceTransition();
    }
}

void TabBarController::layoutContent() {
    if (!isViewLoaded()) {
        return;
    }
    const QRect all = view()->rect();
    // The bar takes the bottom kBarHeight and the selected child takes the rest: a 400x800 view
    // gets the bar at y 744 and the child 400x744.
    m_bar->setGeometry(0, all.height() - kBarHeight, all.width(), kBarHeight);
    if (auto* selected = selectedViewController(); selected && selected->isViewLoaded()) {
        selected->view()->setGeometry(all.adjusted(0, 0, 0, -kBarHeight));
    }
    m_bar->update();
}

// An invalid colour brings back the fallback used in paintEvent. Before the view loads there is no
// bar, so the value is only stored.
void TabBarController::setTintColor(const QColor& color) {
    m_tint = color;
    if (m_bar) {
        m_bar->update();
    }
}

void TabBarController::setUnselectedItemTintColor(const QColor& color) {
    m_unselectedTint = color;
    if (m_bar) {
        m_bar->update();
    }
}

void TabBarController::setBarTintColor(const QColor& color) {
    m_barTint = color;
    if (m_bar) {
        m_bar->update();
    }
}

}  // namespace ui

/*
 * Lays out a primary and a secondary child controller in one view: the primary is hidden, beside
 * the secondary with a hairline between them, or drawn over it. Mode changes all go through
 * applyMode. It runs from the button's action, on view load, from the view's layout function and
 * on a preferred-mode change. It picks the mode, sends the primary's appearance transitions when
 * its visibility flips, and then calls layoutContent to place the views. m_overlayRequested is
 * shared by the button and applyMode and is kept in step with the mode in effect.
 */
#include "platform/ui/SplitViewController.h"

#include "platform/ui/ContainerSupport.h"
#include "platform/ui/Device.h"

#include <QPainter>

namespace ui {

namespace {

// Three 16x2 black bars at y 5, 10 and 15 on a transparent 22x22 image, used as the mode button's
// icon.
QImage sidebarImage() {
    QImage image(22, 22, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    for (int y : {5, 10, 15}) {
        painter.fillRect(QRect(3, y, 16, 2), Qt::black);
    }
    return image;
}

// The two columns sit on a hairline so that equal backgrounds still read as two panes.
class SplitView : public detail::LayoutWidget {
public:
    // -1 means no hairline; layoutContent sets it to the primary width only when the columns are
    // side by side.
    int separatorX = -1;

protected:
    void paintEvent(QPaintEvent*) override {
        if (separatorX >= 0) {
            QPainter painter(this);
            painter.fillRect(QRect(separatorX, 0, 1, height()), QColor(0, 0, 0, 50));
        }
    }
};

}  // namespace

SplitViewController::SplitViewController(QObject* parent)
    : ViewController(parent), m_modeButton(new BarButtonItem(sidebarImage(), true, this)) {
    // The request only matters in Automatic mode on a view that is not wider than tall; otherwise
    // resolvedMode ignores it and applyMode clears it or resets it from the mode.
    m_modeButton->setAction([this] {
        m_overlayRequested = !m_overlayRequested;
        applyMode();
    });
}

SplitViewController::~SplitViewController() = default;

void SplitViewController::loadView() {
    auto* view = new SplitView;
    // Re-resolving on each layout lets a resize across the wide/tall boundary switch between side
    // by side and secondary only.
    view->setLayoutFunction([this] { applyMode(); });
    setView(view);
    // Children set before the view existed were adopted without being reparented, so they join the
    // view here.
    for (auto* vc : {m_primary.data(), m_secondary.data()}) {
        if (vc) {
            vc->view()->setParent(view);
        }
    }
    applyMode();
}

QList<ViewController*> SplitViewController::viewControllers() const {
    QList<ViewController*> result;
    for (auto* vc : {m_primary.data(), m_secondary.data()}) {
        if (vc) {
            result.append(vc);
        }
    }
    return result;
}

void SplitViewController::adopt(ViewController* controller) {
    if (controller == nullptr) {
        return;
    }
    // The view is reparented only once loaded; layoutContent checks the parent widget, so an
    // unparented view is never positioned.
    addChild(controller);
    if (isViewLoaded()) {
        controller->view()->setParent(view());
    }
}

void SplitViewController::setViewControllers(const QList<ViewController*>& controllers) {
    ViewController* primary = controllers.value(0);
    ViewController* secondary = controllers.value(1);
    // Transitions are sent only while this controller is in the appearing hierarchy, but leaving
    // children are removed and released either way.
    const bool live = isInAppearingHierarchy();
    QList<ViewController*> leaving;
    // Leaving is worked out against the old slots before they are replaced; a controller passed
    // again in either slot is not treated as leaving.
    for (auto* old : viewControllers()) {
        if (old != primary && old != secondary) {
            leaving.append(old);
        }
    }
    for (auto* vc : leaving) {
        if (live) {
            vc->beginAppearanceTransition(false, false);
        }
    }
    m_primary = primary;
    m_secondary = secondary;
    adopt(primary);
    adopt(secondary);
    // Taken after the slots change, so a primary hidden in SecondaryOnly gets no appear
    // transition.
    const QList<ViewController*> coming = appearanceChildren();
    for (auto* vc : coming) {
        if (live) {
            vc->beginAppearanceTransition(true, false);
        }
    }
    // Placed between begin and end so the views have their frames when the transitions finish.
    layoutContent();
    for (auto* vc : leaving) {
        if (live) {
            vc->endAppearanceTransition();
        }
        vc->removeFromParent();
        releaseLater(this, vc);
    }
    for (auto* vc : coming) {
        if (live) {
            vc->endAppearanceTransition();
        }
    }
}

// Empties a slot when its child is removed elsewhere, so the slot stops naming a controller that
// is no longer a child.
void SplitViewController::childWillBeRemoved(ViewController* child) {
    if (child == m_primary) {
        m_primary = nullptr;
    }
    if (child == m_secondary) {
        m_secondary = nullptr;
    }
}

QList<ViewController*> SplitViewController::appearanceChildren() const {
    QList<ViewController*> result;
    if (m_primary && isPrimaryVisible()) {
        result.append(m_primary);
    }
    if (m_secondary) {
        result.append(m_secondary);
    }
    return result;
}

void SplitViewController::setPreferredDisplayMode(SplitDisplayMode mode) {
    m_preferred = mode;
    applyMode();
}

void SplitViewController::setPreferredPrimaryColumnWidth(int width) {
    m_primaryWidth = width;
    layoutContent();
}

SplitDisplayMode SplitViewController::resolvedMode() const {
    if (m_preferred != SplitDisplayMode::Automatic) {
        return m_preferred;
    }
    // Before the view is loaded the screen size stands in. For example, 1024x768 gives
    // OneBesideSecondary; 768x1024 gives SecondaryOnly, or OneOverSecondary after a button press.
    // A square size counts as narrow.
    const QSize size = isViewLoaded() ? const_cast<SplitViewController*>(this)->view()->size() : Device::screenSize();
    if (size.width() > size.height()) {
        return SplitDisplayMode::OneBesideSecondary;
    }
    return m_overlayRequested ? SplitDisplayMode::OneOverSecondary : SplitDisplayMode::SecondaryOnly;
}

void SplitViewController::applyMode() {
    const SplitDisplayMode next = resolvedMode();
    if (next == SplitDisplayMode::OneBesideSecondary) {
        // Side by side there is nothing to slide over; the next narrow layout starts closed.
        m_overlayRequested = false;
    }
    if (next != m_mode) {
        // Emitted before m_mode changes, so listeners still read the old displayMode().
        emit willChangeDisplayMode(next);
        if (m_willChange) {
            m_willChange(next);
        }
        const bool wasVisible = isPrimaryVisible();
        const bool live = isInAppearingHierarchy() && m_primary;
        m_mode = next;
        const bool nowVisible = isPrimaryVisible();
        // Only a change into or out of SecondaryOnly changes whether the primary is visible.
        if (live && wasVisible != nowVisible) {
            m_primary->beginAppearanceTransition(nowVisible, false);
            layoutContent();
            m_primary->endAppearanceTransition();
        }
        // Keeps the request in step with what is shown, so the next button press flips from the
        // current state.
        m_overlayRequested = m_mode == SplitDisplayMode::OneOverSecondary;
    }
    // Runs even when the mode is unchanged, because a resize alone moves the columns.
    layoutContent();
}

void SplitViewController::layoutContent() {
    if (!isViewLoaded()) {
        return;
    }
    auto* split = static_cast<SplitView*>(view());
    const QRect all = split->rect();
    // The width is capped to the view. In a 1024-wide view, the primary takes x 0 to 319, the
    // hairline is at 320 and the secondary starts at 321.
    const int primaryWidth = std::min(m_primaryWidth, all.width());
    split->separatorX = -1;
    QRect secondary = all;
    if (m_mode == SplitDisplayMode::OneBesideSecondary) {
        secondary = all.adjusted(primaryWidth + 1, 0, 0, 0);
        split->separatorX = primaryWidth;
    }
    if (m_secondary && m_secondary->view()->parentWidget() == split) {
        m_secondary->view()->setGeometry(secondary);
        m_secondary->view()->show();
    }
    if (m_primary && m_primary->view()->parentWidget() == split) {
        m_primary->view()->setGeometry(QRect(0, 0, primaryWidth, all.height()));
        m_primary->view()->setVisible(isPrimaryVisible());
        // Raised so that in OneOverSecondary the primary draws over the full-size secondary.
        m_primary->view()->raise();
    }
    split->update();
}

}  // namespace ui

/*
 * Base screen controller: loads its view lazily, keeps a parent/child tree, routes presentation
 * and dismissal through the window's presentation host and passes appearance and size callbacks
 * down to children. Window and presenting links live on the root of a child tree, so queries walk
 * up with rootOf. TransitionCoordinator gathers callbacks to run during and after a transition.
 * releaseLater defers deleting a controller that nothing reclaims.
 */
#include "platform/ui/ViewController.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

#include <QTimer>

namespace ui {

void TransitionCoordinator::animateAlongside(std::function<void()> alongside, std::function<void()> completion) {
    if (alongside) {
        m_alongside.push_back(std::move(alongside));
    }
    if (completion) {
        m_completions.push_back(std::move(completion));
    }
}

void TransitionCoordinator::runAlongside() {
    // Callbacks may register more; run until none is left.
    while (!m_alongside.empty()) {
        // The list is moved out and cleared so callbacks added while running land in a fresh list,
        // picked up by the next pass.
        auto pending = std::move(m_alongside);
        m_alongside.clear();
        for (auto& fn : pending) {
            fn();
        }
    }
}

void TransitionCoordinator::runCompletions() {
    while (!m_completions.empty()) {
        auto pending = std::move(m_completions);
        m_completions.clear();
        for (auto& fn : pending) {
            fn();
        }
    }
}

// The navigation item is created eagerly as a QObject child of the controller.
ViewController::ViewController(QObject* parent) : QObject(parent), m_navigationItem(new NavigationItem(this)) {}

ViewController::~ViewController() {
    // Presentations of or by a controller that is being deleted are dropped without hooks: the hooks
    // would reach a half-destroyed object.
    if (m_presented && m_presented->m_window) {
        m_presented->m_window->presentationHost()->forget(m_presented, false);
    }
    if (m_presenting && m_window) {
        m_window->presentationHost()->forget(this, true);
    }
    // Detaching keeps the parent's list free of a dangling pointer and gives the parent its
    // removal hook.
    if (m_parentVC) {
        m_parentVC->childWillBeRemoved(this);
        m_parentVC->m_children.removeAll(this);
        m_parentVC = nullptr;
    }
    // Children lose their back link so they cannot reach this object while it is destroyed.
    for (auto* child : std::as_const(m_children)) {
        child->m_parentVC = nullptr;
    }
    delete m_view;
}

QWidget* ViewController::view() {
    // m_loadingView makes a call to view() from inside loadView return null instead of recursing.
    if (!m_view && !m_loadingView) {
        m_loadingView = true;
        loadView();
        // An override that sets no view still gets an empty widget; viewDidLoad runs once, after
        // the flag is cleared.
        if (!m_view) {
            setView(new QWidget);
        }
        m_loadingView = false;
        viewDidLoad();
    }
    return m_view;
}

void ViewController::loadView() {
    setView(new QWidget);
}

void ViewController::setView(QWidget* view) {
    // Replacing a view deletes the old one; setting the same pointer again keeps it.
    if (m_view && m_view != view) {
        delete m_view;
    }
    m_view = view;
}

void ViewController::setTitle(const QString& title) {
    if (title != m_title) {
        m_title = title;
        emit titleChanged(title);
    }
}

TabBarItem* ViewController::tabBarItem() {
    if (!m_tabBarItem) {
        m_tabBarItem = new TabBarItem(this);
    }
    return m_tabBarItem;
}

void ViewController::setTabBarItem(TabBarItem* item) {
    // Only an unowned item is adopted; one that already has a parent stays owned there.
    if (item && item->parent() == nullptr) {
        item->setParent(this);
    }
    m_tabBarItem = item;
    // The tab bar listens to the controller, not to every item it has ever seen.
    emit titleChanged(m_title);
}

void ViewController::setPreferredContentSize(const QSize& size) {
    if (size != m_preferredContentSize) {
        m_preferredContentSize = size;
        emit preferredContentSizeChanged(size);
    }
}

QList<ViewController*> ViewController::childViewControllers() const {
    return m_children;
}

void ViewController::addChild(ViewController* child) {
    // Null, self and an existing child are ignored; any other child is first taken from its former
    // parent.
    if (child == nullptr || child == this || child->m_parentVC == this) {
        return;
    }
    child->removeFromParent();
    // Takes QObject ownership only of an unowned child.
    if (child->parent() == nullptr) {
        child->setParent(this);
    }
    child->m_parentVC = this;
    m_children.append(child);
}

void ViewController::removeFromParent() {
    if (m_parentVC == nullptr) {
        return;
    }
    ViewController* former = m_parentVC;
    former->childWillBeRemoved(this);
    former->m_children.removeAll(this);
    m_parentVC = nullptr;
    // The view leaves the widget tree but stays owned by this controller.
    if (m_view && m_view->parentWidget()) {
        m_view->hide();
        m_view->setParent(nullptr);
    }
}

namespace {

template <typename T>
T* nearest(const ViewController* start) {
    // The search includes the start controller itself.
    for (auto* vc = const_cast<ViewController*>(start); vc != nullptr; vc = vc->parentViewController()) {
        if (auto* found = qobject_cast<T*>(vc)) {
            return found;
        }
    }
    return nullptr;
}

// Expects a non-null controller.
ViewController* rootOf(const ViewController* vc) {
    auto* root = const_cast<ViewController*>(vc);
    while (root->parentViewController() != nullptr) {
        root = root->parentViewController();
    }
    return root;
}

}  // namespace

NavigationController* ViewController::navigationController() const {
    return nearest<NavigationController>(this);
}
TabBarController* ViewController::tabBarController() const {
    return nearest<TabBarController>(this);
}
SplitViewController* ViewController::splitViewController() const {
    return nearest<SplitViewController>(this);
}

Window* ViewController::window() const {
    // Only the root of a child tree holds the window.
    return rootOf(this)->m_window;
}

void ViewController::present(ViewController* controller, PresentationStyle style, bool animated,
                             std::function<void()> completion) {
    if (controller == nullptr) {
        return;
    }
    // Each controller from this one up may react; the walk stops at the first that returns true.
    for (ViewController* vc = this; vc != nullptr; vc = vc->parentViewController()) {
        if (vc->willPresentOver(controller, style)) {
            break;
        }
    }
    // A controller already showing something forwards the request, so presentations stack on the
    // topmost.
    if (auto* above = presentedViewController()) {
        above->present(controller, style, animated, std::move(completion));
        return;
    }
    // A controller not in any window presents in the key window.
    Window* target = window();
    if (target == nullptr) {
        target = Window::keyWindow();
    }
    if (target == nullptr) {
        qWarning("ui::ViewController::present: no window to present in");
        return;
    }
    target->presentationHost()->present(this, controller, style, animated, std::move(completion));
}

void ViewController::dismiss(bool animated, std::function<void()> completion) {
    // Whatever this controller or an ancestor presents goes first; otherwise the presented ancestor goes.
    for (auto* vc = this; vc != nullptr; vc = vc->parentViewController()) {
        if (vc->m_presented && vc->m_presented->m_window) {
            vc->m_presented->m_window->presentationHost()->dismiss(vc->m_presented, animated, std::move(completion));
            return;
        }
    }
    // With nothing presented above, a presented root dismisses itself.
    ViewController* root = rootOf(this);
    if (root->m_presenting && root->m_window) {
        root->m_window->presentationHost()->dismiss(root, animated, std::move(completion));
        return;
    }
    // With nothing to dismiss the completion still runs, synchronously.
    if (completion) {
        completion();
    }
}

bool ViewController::cancelByEscape() {
    // Left items are checked before right ones; the first that closes the screen is triggered.
    QList<BarButtonItem*> items = m_navigationItem->leftBarButtonItems();
    items += m_navigationItem->rightBarButtonItems();
    for (BarButtonItem* item : items) {
        if (item->closesScreen()) {
            // A disabled Cancel cannot be pressed: Escape does nothing then either, and nothing else in its place.
            item->trigger();
            return true;
        }
    }
    return false;
}

ViewController* ViewController::presentingViewController() const {
    return rootOf(this)->m_presenting;
}

ViewController* ViewController::presentedViewController() const {
    for (auto* vc = this; vc != nullptr; vc = vc->parentViewController()) {
        if (vc->m_presented) {
            return vc->m_presented;
        }
    }
    return nullptr;
}

void ViewController::setPopoverSource(BarButtonItem* item) {
    // Each overload replaces any source set by the other.
    m_popoverSource = PopoverSource{item, nullptr, {}};
}

void ViewController::setPopoverSource(QWidget* view, const QRect& rect) {
    m_popoverSource = PopoverSource{nullptr, view, rect};
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    if (appearing) {
        // A repeated begin does nothing and does not reach the children.
        if (isInAppearingHierarchy()) {
            return;
        }
        m_appearance = AppearanceState::Appearing;
        m_appearanceAnimated = animated;
        // The view is loaded before viewWillAppear so the hook can use it.
        loadViewIfNeeded();
        viewWillAppear(animated);
    } else {
        if (!isInAppearingHierarchy()) {
            return;
        }
        m_appearance = AppearanceState::Disappearing;
        m_appearanceAnimated = animated;
        viewWillDisappear(animated);
    }
    // Children get the call after their parent's own hook.
    for (auto* child : appearanceChildren()) {
        child->beginAppearanceTransition(appearing, animated);
    }
}

void ViewController::endAppearanceTransition() {
    // Uses the animated flag given to the matching begin call.
    const bool animated = m_appearanceAnimated;
    if (m_appearance == AppearanceState::Appearing) {
        m_appearance = AppearanceState::Appeared;
        viewDidAppear(animated);
    } else if (m_appearance == AppearanceState::Disappearing) {
        m_appearance = AppearanceState::Disappeared;
        viewDidDisappear(animated);
    } else {
        // An end with no transition in progress neither calls hooks nor recurses.
        return;
    }
    for (auto* child : appearanceChildren()) {
        child->endAppearanceTransition();
    }
}

void ViewController::viewWillTransitionToSize(const QSize& size, TransitionCoordinator& coordinator) {
    // An override that skips this base stops the size change from reaching children.
    for (auto* child : childViewControllers()) {
        child->viewWillTransitionToSize(size, coordinator);
    }
}

void releaseLater(QObject* formerOwner, ViewController* controller) {
    // Acts only while formerOwner is still the QObject parent.
    if (controller == nullptr || controller->parent() != formerOwner) {
        return;
    }
    controller->setParent(nullptr);
    QPointer<ViewController> guard(controller);
    // The check waits for the next event-loop turn so a new owner can claim the controller first;
    // the guard covers deletion meanwhile, and using the controller as context drops the timer if
    // it is destroyed.
    QTimer::singleShot(0, controller, [guard] {
        if (guard && guard->parent() == nullptr && guard->parentViewController() == nullptr &&
            guard->presentingViewController() == nullptr && guard->window() == nullptr) {
            guard->deleteLater();
        }
    });
}

}  // namespace ui

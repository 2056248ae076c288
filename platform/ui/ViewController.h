#pragma once

#include "platform/ui/NavigationItem.h"
#include "platform/ui/Presentation.h"
#include "platform/ui/TabBarItem.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace ui {

class NavigationController;
class SplitViewController;
class TabBarController;
class Window;

// Handed to viewWillTransitionToSize: callers register work to run alongside the size change and after it.
class TransitionCoordinator {
public:
    explicit TransitionCoordinator(bool animated = false) : m_animated(animated) {}

    bool isAnimated() const { return m_animated; }
    void animateAlongside(std::function<void()> alongside, std::function<void()> completion = {});

    // Called by whoever drives the transition.
    void runAlongside();
    void runCompletions();

private:
    bool m_animated;
    std::vector<std::function<void()>> m_alongside;
    std::vector<std::function<void()>> m_completions;
};

enum class AppearanceState { Disappeared, Appearing, Appeared, Disappearing };

// A screen: owns a lazily made view and receives the lifecycle hooks from its container, its window or
// its presenter. Children added with addChild (and presented controllers) without a QObject parent
// become owned by their container; a container deletes such a controller later once it removes it,
// unless by then someone else has taken it.
class ViewController : public QObject {
    Q_OBJECT

public:
    explicit ViewController(QObject* parent = nullptr);
    ~ViewController() override;

    // The view, made on first use by loadView() and followed by viewDidLoad().
    QWidget* view();
    bool isViewLoaded() const { return !m_view.isNull(); }
    void loadViewIfNeeded() { view(); }

    QString title() const { return m_title; }
    void setTitle(const QString& title);

    NavigationItem* navigationItem() { return m_navigationItem; }
    TabBarItem* tabBarItem();
    // Items made elsewhere (kept by their maker to re-title them) are shared, not taken.
    void setTabBarItem(TabBarItem* item);

    QSize preferredContentSize() const { return m_preferredContentSize; }
    void setPreferredContentSize(const QSize& size);

    // Containment.
    ViewController* parentViewController() const { return m_parentVC; }
    QList<ViewController*> childViewControllers() const;
    void addChild(ViewController* child);
    void removeFromParent();

    // The nearest container of each kind among the ancestors (this one included for its own kind).
    NavigationController* navigationController() const;
    TabBarController* tabBarController() const;
    SplitViewController* splitViewController() const;

    // Presentation. A controller that already presents forwards the request to what it presents.
    void present(ViewController* controller, PresentationStyle style, bool animated,
                 std::function<void()> completion = {});
    // Dismisses what this controller (or its nearest presenting ancestor) presents, or this controller
    // itself when it was presented; the completion runs after the transition.
    void dismiss(bool animated, std::function<void()> completion = {});
    ViewController* presentingViewController() const;
    ViewController* presentedViewController() const;
    // How a full-screen presentation enters; page and form sheets and popovers fade.
    TransitionStyle modalTransitionStyle() const { return m_transitionStyle; }
    void setModalTransitionStyle(TransitionStyle style) { m_transitionStyle = style; }
    // Where a popover presentation of this controller points.
    void setPopoverSource(BarButtonItem* item);
    void setPopoverSource(QWidget* view, const QRect& rect);
    PopoverSource popoverSource() const { return m_popoverSource; }

    // The window whose hierarchy holds this controller, if any.
    Window* window() const;

    AppearanceState appearanceState() const { return m_appearance; }
    bool isInAppearingHierarchy() const {
        return m_appearance == AppearanceState::Appearing || m_appearance == AppearanceState::Appeared;
    }
    // Drives the hooks: containers, the window and presentations call these, always in pairs. Repeated
    // calls in the same direction are ignored, so a controller never sees two willAppear in a row.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

    virtual void viewWillTransitionToSize(const QSize& size, TransitionCoordinator& coordinator);

    // What Escape does while this controller is the top presentation: what the screen's own Cancel or Close does, so
    // that a question about unsaved work comes exactly as there. The default presses the navigation item's bar button
    // item that closes the screen (BarButtonItem::closesScreen), unless it is disabled; screens whose Cancel is no bar
    // item override this. False: the screen has no such way out, and Escape does nothing.
    virtual bool cancelByEscape();

signals:
    void titleChanged(const QString& title);
    void preferredContentSizeChanged(const QSize& size);

protected:
    // Makes the view; the default is an empty widget. Overrides call setView.
    virtual void loadView();
    void setView(QWidget* view);
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) { Q_UNUSED(animated); }
    virtual void viewDidAppear(bool animated) { Q_UNUSED(animated); }
    virtual void viewWillDisappear(bool animated) { Q_UNUSED(animated); }
    virtual void viewDidDisappear(bool animated) { Q_UNUSED(animated); }
    // The children that follow this controller's appearance; containers narrow it to what they show.
    virtual QList<ViewController*> appearanceChildren() const { return childViewControllers(); }
    // Every presentation this controller or a controller inside it (a child, a child's child) makes passes here
    // first, asked from the presenter outwards; the first that answers true has handled it. A screen that must
    // prepare for what covers it (keep its document, save its work) does so in this one place, whoever of its parts
    // presents. The default answers false.
    virtual bool willPresentOver(ViewController* controller, PresentationStyle style) {
        Q_UNUSED(controller);
        Q_UNUSED(style);
        return false;
    }
    // A container forgets a child that leaves by removeFromParent or deletion.
    virtual void childWillBeRemoved(ViewController* child) { Q_UNUSED(child); }

private:
    friend class PresentationHost;
    friend class Window;

    QPointer<QWidget> m_view;
    bool m_loadingView = false;
    QString m_title;
    NavigationItem* m_navigationItem;
    QPointer<TabBarItem> m_tabBarItem;
    QSize m_preferredContentSize;
    ViewController* m_parentVC = nullptr;
    QList<ViewController*> m_children;
    AppearanceState m_appearance = AppearanceState::Disappeared;
    bool m_appearanceAnimated = false;
    TransitionStyle m_transitionStyle = TransitionStyle::CoverVertical;
    PopoverSource m_popoverSource;
    // Set by the window for its root and by the presentation host for presented controllers.
    QPointer<Window> m_window;
    QPointer<ViewController> m_presenting;
    QPointer<ViewController> m_presented;
};

// A container that took a controller over (it is the controller's QObject parent) lets go of it: the
// controller is deleted later unless by the next turn of the event loop it has a parent or a place again.
void releaseLater(QObject* formerOwner, ViewController* controller);

}  // namespace ui

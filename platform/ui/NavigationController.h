#pragma once

#include "platform/ui/ViewController.h"

#include <QColor>

namespace ui {

class NavigationBar;

// A stack of controllers under a bar that we paint: the top controller's title, its bar button items,
// and a back button to the controller below unless the top one hides it or has left items of its own.
class NavigationController : public ViewController {
    Q_OBJECT

public:
    explicit NavigationController(ViewController* root = nullptr, QObject* parent = nullptr);
    ~NavigationController() override;

    QList<ViewController*> viewControllers() const { return m_stack; }
    void setViewControllers(const QList<ViewController*>& controllers, bool animated);
    ViewController* topViewController() const { return m_stack.isEmpty() ? nullptr : m_stack.last(); }
    // The top controller, or what it presents.
    ViewController* visibleViewController() const;
    // Escape leaves the way the top controller's own Cancel or Close does.
    bool cancelByEscape() override;

    void pushViewController(ViewController* controller, bool animated);
    // Answers the popped controller; it is deleted later unless kept (see ViewController).
    ViewController* popViewController(bool animated);
    QList<ViewController*> popToRootViewController(bool animated);
    QList<ViewController*> popToViewController(ViewController* controller, bool animated);

    bool isNavigationBarHidden() const { return m_barHidden; }
    // The bar hides and shows at once for now; `animated` is accepted so screens can state their intent.
    void setNavigationBarHidden(bool hidden, bool animated = false);
    // A translucent bar floats over the content, which then starts at the top of the view; an opaque bar
    // pushes the content below it.
    bool isTranslucent() const { return m_translucent; }
    void setTranslucent(bool translucent);
    // How far down the shown bar reaches over `widget`, in the widget's coordinates: 0 unless a translucent bar lies
    // over its top. Screens under a translucent bar keep what must stay reachable (a search bar, a list's first
    // row) below this.
    int barOverlap(const QWidget* widget) const;
    // Invalid: the appearance's tint.
    QColor tintColor() const { return m_tint; }
    void setTintColor(const QColor& color);
    QColor barTintColor() const { return m_barTint; }
    void setBarTintColor(const QColor& color);

    QWidget* navigationBar();
    // The back button as the bar shows it: its text without the chevron, shortened to its room, and its frame in
    // the bar; empty when there is none.
    QString shownBackButtonTitle();
    // The top controller's title as the bar shows it, made smaller or elided by words when the room is short.
    QString shownTitle();
    QRect backButtonFrame();
    // The room the title has in the bar, between the items on either side.
    QRect titleFrame();
    static constexpr int kBarHeight = 44;

    // The shown top controller's preferred size plus the bar, so a popover fits both.
    void updatePreferredContentSize();

protected:
    void loadView() override;
    QList<ViewController*> appearanceChildren() const override;
    void childWillBeRemoved(ViewController* child) override;

private:
    void transition(ViewController* from, ViewController* to, bool forward, bool animated,
                    const QList<ViewController*>& released);
    void layoutContent();
    void watchTop();
    void refreshBar();

    QList<ViewController*> m_stack;
    NavigationBar* m_bar = nullptr;
    QWidget* m_content = nullptr;
    bool m_barHidden = false;
    bool m_translucent = true;
    QColor m_tint;
    QColor m_barTint;
    QMetaObject::Connection m_topSizeConnection;
};

}  // namespace ui

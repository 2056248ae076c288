#pragma once

#include "platform/ui/ViewController.h"

#include <QColor>
#include <QFont>

#include <functional>

namespace ui {

class TabBar;

// Controllers side by side behind a bar of their tab bar items, one shown at a time.
class TabBarController : public ViewController {
    Q_OBJECT

public:
    explicit TabBarController(QObject* parent = nullptr);
    ~TabBarController() override;

    QList<ViewController*> viewControllers() const { return m_controllers; }
    void setViewControllers(const QList<ViewController*>& controllers);
    int selectedIndex() const { return m_selected; }
    ViewController* selectedViewController() const;
    // Selection by code: no delegate question and no didSelect signal, as with a tap on nothing.
    void setSelectedIndex(int index);
    void setSelectedViewController(ViewController* controller);
    // What a tap on a tab does: asks shouldSelect, selects, then emits didSelectViewController.
    void selectByUser(int index);

    // Asked before a tap selects a tab; answering false keeps the current tab.
    void setShouldSelect(std::function<bool(ViewController*)> shouldSelect) {
        m_shouldSelect = std::move(shouldSelect);
    }

    // Selected items; invalid: the appearance's tint.
    QColor tintColor() const { return m_tint; }
    void setTintColor(const QColor& color);
    QColor unselectedItemTintColor() const { return m_unselectedTint; }
    void setUnselectedItemTintColor(const QColor& color);
    QColor barTintColor() const { return m_barTint; }
    void setBarTintColor(const QColor& color);

    QWidget* tabBar();
    // The frame of a tab in the bar's coordinates, for tests and for anchoring.
    QRect tabRect(int index);
    // A tab's title as the bar draws it, shortened to the tab's width, and the one font all titles are drawn in.
    QString shownTitle(int index);
    QFont titleFont();
    static constexpr int kBarHeight = 56;

signals:
    void didSelectViewController(ui::ViewController* controller);

protected:
    void loadView() override;
    QList<ViewController*> appearanceChildren() const override;
    void childWillBeRemoved(ViewController* child) override;

private:
    void show(ViewController* from, ViewController* to);
    void layoutContent();
    void refreshBar();

    QList<ViewController*> m_controllers;
    int m_selected = -1;
    TabBar* m_bar = nullptr;
    std::function<bool(ViewController*)> m_shouldSelect;
    QColor m_tint;
    QColor m_unselectedTint;
    QColor m_barTint;
};

}  // namespace ui

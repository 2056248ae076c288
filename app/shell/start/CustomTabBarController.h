#pragma once

#include "app/backend/SyncManager.h"
#include "platform/ui/TabBarController.h"

#include <QColor>
#include <QString>

class TabBarItems;

// The root of the logged-in app: the tabs of the library, sync, settings and the neighbouring subsystems, in
// navigation stacks and, on tablets, list-and-detail split views. Phones have fewer tabs than tablets, so code
// that needs a tab finds it by the class name of a screen inside it (tabWithScreen), never by its position.
//
// It shows the number of queued downloads on the tab that holds the sync screen.
class CustomTabBarController final : public ui::TabBarController, public SyncTabBadge {
    Q_OBJECT

public:
    explicit CustomTabBarController(QObject* parent = nullptr);
    ~CustomTabBarController() override;

    // Builds the tabs for the device idiom, in their fixed order, gives them `items` (which the caller keeps, to
    // re-title them) and the active theme's tints.
    static CustomTabBarController* makeWithItems(TabBarItems& items, QObject* parent = nullptr);

    // The tab whose controller is, or holds, a screen of class `screenName` (a screen's class name, or the object
    // name a container carries, as the video channel's stack); the first in tab order, nullptr when there is none.
    ui::ViewController* tabWithScreen(const QString& screenName) const;
    // That screen itself.
    ui::ViewController* screenNamed(const QString& screenName) const;
    // `root` itself or the first controller below it (depth first, in child order) of class `screenName`.
    static ui::ViewController* findScreen(ui::ViewController* root, const QString& screenName);

    // Every orientation on tablets; portrait only on phones.
    Qt::ScreenOrientations supportedInterfaceOrientations() const;

    // The tint of the controls in the view; the tab bar's own tints are tintColor and unselectedItemTintColor.
    QColor viewTintColor() const { return m_viewTint; }
    void setViewTintColor(const QColor& color);

    // How many times the view has been laid out on purpose (after loading, after appearing, and twice per size
    // transition): a rotation must not leave the tabs in the old frame until the next resize event.
    int layoutPasses() const { return m_layoutPasses; }

    void setSyncBadgeValue(const QString& value) override;

    void viewWillTransitionToSize(const QSize& size, ui::TransitionCoordinator& coordinator) override;

protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

private:
    void layoutNow();
    void applyViewTint();

    QColor m_viewTint;
    int m_layoutPasses = 0;
};

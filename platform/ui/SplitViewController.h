#pragma once

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ViewController.h"

#include <functional>

namespace ui {

enum class SplitDisplayMode { Automatic, SecondaryOnly, OneBesideSecondary, OneOverSecondary };

// A primary column (a list) and a secondary one (its detail). Automatic mode shows both side by side
// when the view is wider than tall, else only the secondary, with the display-mode button item sliding
// the primary over it.
class SplitViewController : public ViewController {
    Q_OBJECT

public:
    explicit SplitViewController(QObject* parent = nullptr);
    ~SplitViewController() override;

    // [primary, secondary]; a missing secondary leaves the detail side empty.
    void setViewControllers(const QList<ViewController*>& controllers);
    QList<ViewController*> viewControllers() const;
    ViewController* primaryViewController() const { return m_primary; }
    ViewController* secondaryViewController() const { return m_secondary; }

    SplitDisplayMode preferredDisplayMode() const { return m_preferred; }
    void setPreferredDisplayMode(SplitDisplayMode mode);
    // The mode in effect, never Automatic.
    SplitDisplayMode displayMode() const { return m_mode; }
    bool isPrimaryVisible() const { return m_mode != SplitDisplayMode::SecondaryOnly; }

    // A button for the secondary's bar that shows or hides the primary when it is not always visible.
    BarButtonItem* displayModeButtonItem() const { return m_modeButton; }

    int preferredPrimaryColumnWidth() const { return m_primaryWidth; }
    void setPreferredPrimaryColumnWidth(int width);

    // Called before the mode changes, like the willChangeDisplayMode signal.
    void setWillChangeDisplayMode(std::function<void(SplitDisplayMode)> callback) {
        m_willChange = std::move(callback);
    }

signals:
    void willChangeDisplayMode(ui::SplitDisplayMode mode);

protected:
    void loadView() override;
    QList<ViewController*> appearanceChildren() const override;
    void childWillBeRemoved(ViewController* child) override;

private:
    SplitDisplayMode resolvedMode() const;
    void applyMode();
    void layoutContent();
    void adopt(ViewController* controller);

    QPointer<ViewController> m_primary;
    QPointer<ViewController> m_secondary;
    SplitDisplayMode m_preferred = SplitDisplayMode::Automatic;
    SplitDisplayMode m_mode = SplitDisplayMode::SecondaryOnly;
    bool m_overlayRequested = false;
    int m_primaryWidth = 320;
    BarButtonItem* m_modeButton;
    std::function<void(SplitDisplayMode)> m_willChange;
};

}  // namespace ui

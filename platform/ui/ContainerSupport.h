#pragma once

#include <QObject>
#include <QWidget>

#include <functional>

namespace ui::detail {

// A plain widget that hands its resizes to its owner, so containers lay out their children without a
// QLayout fighting the frames they set by hand.
class LayoutWidget : public QWidget {
public:
    explicit LayoutWidget(QWidget* parent = nullptr) : QWidget(parent) {}
    void setLayoutFunction(std::function<void()> layout) { m_layout = std::move(layout); }
    // Also lays out each time the widget is shown: a screen under a translucent navigation bar learns how far the
    // bar reaches over it only once it is in the bar's stack, which may be after its last resize.
    void setRelayoutOnShow(bool relayout) { m_relayoutOnShow = relayout; }
    void relayout() {
        if (m_layout) {
            m_layout();
        }
    }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::function<void()> m_layout;
    bool m_relayoutOnShow = false;
};

// Runs one transition: `step` sees progress from 0 to 1, then `done` runs once. Without animation both
// run at once, before this returns, so offscreen tests see the final state immediately; with animation a
// short Clock-driven animation owned by `context` drives them (dropped, without `done`, if `context` dies).
void runTransition(QObject* context, bool animated, const std::function<void(qreal)>& step,
                   const std::function<void()>& done);

// Milliseconds of an animated transition.
inline constexpr int kTransitionMs = 250;

}  // namespace ui::detail

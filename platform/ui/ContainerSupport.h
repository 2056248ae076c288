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
    void relayout() {
        if (m_layout) {
            m_layout();
        }
    }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::function<void()> m_layout;
};

// Runs one transition: `step` sees progress from 0 to 1, then `done` runs once. Without animation both
// run at once, before this returns, so offscreen tests see the final state immediately; with animation a
// short Clock-driven animation owned by `context` drives them (dropped, without `done`, if `context` dies).
void runTransition(QObject* context, bool animated, const std::function<void(qreal)>& step,
                   const std::function<void()>& done);

// Milliseconds of an animated transition.
inline constexpr int kTransitionMs = 250;

}  // namespace ui::detail

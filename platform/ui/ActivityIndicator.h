#pragma once

#include "platform/core/Clock.h"
#include "platform/core/Timer.h"

#include <QColor>
#include <QWidget>

#include <memory>

class QPainter;

namespace ui {

// A ring of spokes whose bright spoke steps round while animating. The steps come from a timer on
// the given clock, so a test can advance a ManualClock and watch `frame()` move.
class ActivityIndicator : public QWidget {
    Q_OBJECT

public:
    enum class Style { Medium, Large };

    static constexpr int kSpokes = 12;
    static constexpr dispatch::Clock::Duration kStepInterval{80};

    explicit ActivityIndicator(QWidget* parent = nullptr, dispatch::Clock& clock = dispatch::Clock::system());
    ~ActivityIndicator() override;

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }

    // Hidden whenever it is not animating (the default), so a finished load leaves no trace. Only
    // an indicator inside another widget is shown by starting; a top-level one is never opened as
    // a window behind the caller's back.
    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    void setHidesWhenStopped(bool hides);

    Style style() const { return m_style; }
    void setStyle(Style style);

    // An invalid colour (the default) means a neutral grey.
    QColor color() const { return m_color.isValid() ? m_color : QColor(Qt::gray); }
    void setColor(const QColor& color);

    // Which spoke is brightest, 0 to kSpokes - 1.
    int frame() const { return m_frame; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The spokes of the current frame, around the centre of a painter whose device has this view's size.
    void drawSpokes(QPainter& painter) const;
    void step();

    dispatch::Clock& m_clock;
    std::unique_ptr<dispatch::Timer> m_timer;
    Style m_style = Style::Medium;
    QColor m_color;
    int m_frame = 0;
    bool m_animating = false;
    bool m_hidesWhenStopped = true;
};

}  // namespace ui

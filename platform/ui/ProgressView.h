#pragma once

#include "platform/core/Clock.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

namespace ui {

class Animation;

// A thin bar filled to a fraction. Colours left unset follow the Appearance (the fill takes the
// tint colour, the track the dark background colour).
class ProgressView : public QWidget {
    Q_OBJECT

public:
    static constexpr dispatch::Clock::Duration kAnimationDuration{250};

    explicit ProgressView(QWidget* parent = nullptr, dispatch::Clock& clock = dispatch::Clock::system());

    // The value asked for, 0 to 1; while animating the bar may still be drawn short of it.
    qreal progress() const { return m_progress; }
    void setProgress(qreal progress, bool animated = false);
    // What the bar shows right now.
    qreal displayedProgress() const { return m_displayed; }

    QColor progressTintColor() const;
    void setProgressTintColor(const QColor& color);
    QColor trackTintColor() const;
    void setTrackTintColor(const QColor& color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    dispatch::Clock& m_clock;
    QPointer<Animation> m_animation;
    qreal m_progress = 0.0;
    qreal m_displayed = 0.0;
    QColor m_progressTint;
    QColor m_trackTint;
};

}  // namespace ui

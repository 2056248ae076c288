#pragma once

#include "platform/core/Clock.h"
#include "platform/core/Timer.h"

#include <QEasingCurve>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>

class QWidget;

namespace ui {

// A value moving from one number to another over a duration on a Clock. Each frame samples the
// clock, so a test that advances a ManualClock by the whole duration sees the end value without
// waiting, and `settle()` can jump every running animation to its end at once.
//
// The animation belongs to its parent (usually the animated widget): destroying the parent stops
// it without running the completion, because there is nothing left to complete.
class Animation : public QObject {
    Q_OBJECT

public:
    using Apply = std::function<void(qreal value)>;
    // `finished` is true when the animation reached its end (also by settling), false when stopped.
    using Completion = std::function<void(bool finished)>;

    static constexpr dispatch::Clock::Duration kFrameInterval{16};

    Animation(qreal from, qreal to, dispatch::Clock::Duration duration, Apply apply, QObject* parent = nullptr,
              dispatch::Clock& clock = dispatch::Clock::system());
    ~Animation() override;

    void setEasing(const QEasingCurve& easing) { m_easing = easing; }
    void setCompletion(Completion completion) { m_completion = std::move(completion); }
    // Deletes the animation (later) once it has finished or stopped; the facade sets this.
    void setDeleteWhenDone(bool deleteWhenDone) { m_deleteWhenDone = deleteWhenDone; }

    void start();
    // Leaves the value where it is and runs the completion with `false`.
    void stop();
    // Jumps to the end value and runs the completion with `true`.
    void finish();

    bool isRunning() const { return m_running; }
    qreal currentValue() const { return m_value; }
    dispatch::Clock::Duration duration() const { return m_duration; }

    // Finishes every running animation, including ones started by completions on the way.
    static void settleAll();
    static int runningCount();

signals:
    void done(bool finished);

private:
    void tick();
    void complete(bool finished);

    dispatch::Clock& m_clock;
    qreal m_from;
    qreal m_to;
    dispatch::Clock::Duration m_duration;
    Apply m_apply;
    Completion m_completion;
    QEasingCurve m_easing{QEasingCurve::InOutQuad};
    dispatch::Clock::TimePoint m_startTime;
    std::unique_ptr<dispatch::Timer> m_frames;
    qreal m_value;
    bool m_running = false;
    bool m_deleteWhenDone = false;
};

// Starts the common property animations. Each call returns the animation, already running and set
// to delete itself when done. A new opacity or geometry animation of a widget stops the one
// already running on it, so two animations never fight over one property.
class Animator {
public:
    explicit Animator(dispatch::Clock& clock = dispatch::Clock::system()) : m_clock(clock) {}

    Animation* opacity(QWidget* widget, qreal to, dispatch::Clock::Duration duration,
                       Animation::Completion completion = {}, const QEasingCurve& easing = QEasingCurve::InOutQuad);
    Animation* geometry(QWidget* widget, const QRect& to, dispatch::Clock::Duration duration,
                        Animation::Completion completion = {}, const QEasingCurve& easing = QEasingCurve::InOutQuad);
    // Any number-valued property: `apply` receives each value from `from` to `to`.
    Animation* value(QObject* owner, qreal from, qreal to, dispatch::Clock::Duration duration, Animation::Apply apply,
                     Animation::Completion completion = {}, const QEasingCurve& easing = QEasingCurve::InOutQuad);

    // The widget's current opacity as the opacity animations see it (1 when never animated).
    static qreal opacityOf(const QWidget* widget);
    // Jumps all running animations to their end; the test kit calls this before it looks.
    static void settle() { Animation::settleAll(); }

private:
    Animation* startKind(QObject* owner, const char* kind, qreal from, qreal to, dispatch::Clock::Duration duration,
                         Animation::Apply apply, Animation::Completion completion, const QEasingCurve& easing);

    dispatch::Clock& m_clock;
};

}  // namespace ui

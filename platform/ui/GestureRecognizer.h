#pragma once

#include "platform/core/Clock.h"

#include <QEvent>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <vector>

class QNativeGestureEvent;

namespace ui {

enum class GestureState { Possible, Began, Changed, Ended, Cancelled, Failed, Recognized };

// One finger (or the mouse) as a recogniser sees it, in the coordinates of the recogniser's view.
struct Touch {
    int id = 0;
    QPointF position;
    QPointF startPosition;
};
using Touches = std::vector<Touch>;

// Base of the recognisers. A recogniser watches one view: mouse, touch and touchpad events reach it
// through a single filter per view that hands each event to every recogniser of the view, so that
// several recognisers (a single and a double tap, a pan and a pinch) see the same fingers.
//
// A sequence starts when the first finger goes down and ends when the last one lifts. Recognisers
// that finished (recognised, ended, cancelled or failed) are returned to `Possible` when the next
// sequence starts, which leaves their final state readable until then.
//
// The mouse only acts as one finger; fingers from a touch screen are consumed by the filter (the
// view does not also get mouse events synthesised from them), while mouse events pass on to the
// view so that its own controls still work.
class GestureRecognizer : public QObject {
    Q_OBJECT

public:
    using Action = std::function<void(GestureRecognizer&)>;

    // Attaches to `view` (which also becomes the parent) and takes its time from `clock`.
    explicit GestureRecognizer(QWidget* view, dispatch::Clock& clock = dispatch::Clock::system());
    ~GestureRecognizer() override;

    QWidget* view() const { return m_view; }
    GestureState state() const { return m_state; }

    // Runs when the recogniser begins, changes, ends, is recognised or is cancelled.
    void setAction(Action action) { m_action = std::move(action); }

    bool isEnabled() const { return m_enabled; }
    // Disabling cancels a gesture in progress.
    void setEnabled(bool enabled);

    // This recogniser does not begin or fire until `other` has failed; if `other` succeeds, this
    // one fails. Used so that a single tap waits for a double tap to be ruled out.
    void requireToFail(GestureRecognizer* other);

    // Where the gesture is: the single finger, or the centre of several, in view coordinates.
    QPointF location() const { return m_location; }
    int numberOfTouches() const { return static_cast<int>(m_touches.size()); }

signals:
    void stateChanged(ui::GestureState state);

protected:
    dispatch::Clock& clock() const { return m_clock; }

    // Subclasses see the current fingers after each change. `touchesEnded` gets the fingers that
    // are still down (empty when the sequence is over) and the last position of the lifted one.
    virtual void touchesBegan(const Touches& touches) = 0;
    virtual void touchesMoved(const Touches& touches) = 0;
    virtual void touchesEnded(const Touches& touches, QPointF liftedAt) = 0;
    virtual void touchesCancelled();
    // Touchpad gestures; a recogniser that does not understand them ignores them.
    virtual void nativeGesture(const QNativeGestureEvent& event);
    // The mouse's secondary button pressed (MouseButtonPress), moved with (MouseMove) and let go (MouseButtonRelease):
    // a desktop's way to a long press. The location is the pointer's. Answers whether this recogniser takes the
    // press; only a long press does, so a right click is never a tap or a drag.
    virtual bool secondaryPress(QEvent::Type type);
    // Forgets the per-sequence state; called when the recogniser returns to `Possible`.
    virtual void reset();

    // Moves to `state`, holding it back while a recogniser this one waits for is undecided.
    void setState(GestureState state);

    // Schedules `work` on the clock; a pending call is dropped by cancelScheduled() or on destruction.
    void scheduleAfter(dispatch::Clock::Duration delay, std::function<void()> work);
    void cancelScheduled();

    // The state including any held back: what the recogniser has decided, whether or not it may
    // show it yet. Subclasses test this, not state(), to know whether they already began.
    GestureState logicalState() const { return m_deferred.empty() ? m_state : m_deferred.back(); }
    static bool isInProgress(GestureState state) {
        return state == GestureState::Began || state == GestureState::Changed;
    }

    void setLocation(QPointF location) { m_location = location; }
    static QPointF centroid(const Touches& touches);
    // For two-finger gestures after a finger lifts: ends a gesture in progress when fewer than two
    // fingers remain, fails when none remain; false when the gesture goes on with the fingers left.
    bool endsTwoFingerGesture(const Touches& touches);

private:
    friend class GestureHub;

    static bool isFinished(GestureState state);
    static bool isSuccess(GestureState state);
    bool isUndecided() const;
    bool waitsForOthers() const;
    void applyState(GestureState state);
    void dependencyResolved();
    void notifyDependents();

    void deliverBegin(const Touches& touches);
    void deliverMove(const Touches& touches);
    void deliverEnd(const Touches& touches, QPointF liftedAt);
    void deliverCancel();
    void deliverNative(const QNativeGestureEvent& event);
    void deliverSecondary(QEvent::Type type, QPointF position);
    void prepareForSequence();

    QPointer<QWidget> m_view;
    QPointer<QObject> m_hub;
    dispatch::Clock& m_clock;
    Action m_action;
    GestureState m_state = GestureState::Possible;
    bool m_enabled = true;
    // Has seen fingers since it was last reset: only then can it still succeed, so only then do
    // recognisers that require it to fail have to wait for it.
    bool m_engaged = false;
    std::vector<QPointer<GestureRecognizer>> m_required;
    std::vector<QPointer<GestureRecognizer>> m_dependents;
    // States reached while waiting for another recogniser, replayed once that one fails.
    std::vector<GestureState> m_deferred;
    Touches m_touches;
    QPointF m_location;
    dispatch::Clock::TaskId m_timer = 0;
    quint64 m_timerGeneration = 0;
};

}  // namespace ui

/*
 * Recognises a press held still by the required number of touches. touchesBegan arms a timer once
 * exactly that many touches are down, and the timer's callback moves the state to Began. Before
 * that point, too many touches, movement past the allowance, or any lift fails the gesture. After
 * it, moves report Changed and a lift ends it. secondaryPress drives the same states from mouse
 * press, move and release events, but only when one touch is required.
 */
#include "platform/ui/LongPressGestureRecognizer.h"

#include <QLineF>

namespace ui {

void LongPressGestureRecognizer::touchesBegan(const Touches& touches) {
    if (logicalState() != GestureState::Possible)
        return;
    const int count = static_cast<int>(touches.size());
    // Extra touches can never become this gesture, so it fails at once. With one touch required, a
    // second finger landing fails it.
    if (count > m_touchesRequired) {
        setState(GestureState::Failed);
        return;
    }
    // Fewer touches than required just wait for more; Began comes only after the minimum duration
    // has passed.
    if (count == m_touchesRequired)
        scheduleAfter(m_minimumDuration, [this] { setState(GestureState::Began); });
}

void LongPressGestureRecognizer::touchesMoved(const Touches& touches) {
    const GestureState state = logicalState();
    if (isInProgress(state)) {
        setState(GestureState::Changed);
        return;
    }
    for (const Touch& t : touches) {
        // Distance is measured from where each touch started. At the default of 10, a move of 6
        // across and 8 down is exactly 10 and is still allowed.
        if (QLineF(t.startPosition, t.position).length() > m_allowableMovement) {
            setState(GestureState::Failed);
            return;
        }
    }
}

void LongPressGestureRecognizer::touchesEnded(const Touches& touches, QPointF) {
    const GestureState state = logicalState();
    if (isInProgress(state)) {
        // The touch list passed in decides when it ends: only once it holds fewer than the
        // required count.
        if (static_cast<int>(touches.size()) < m_touchesRequired)
            setState(GestureState::Ended);
        return;
    }
    // Lifting any finger before the press was long enough rules it out.
    setState(GestureState::Failed);
}

bool LongPressGestureRecognizer::secondaryPress(QEvent::Type type) {
    const GestureState state = logicalState();
    switch (type) {
        case QEvent::MouseButtonPress:
            // Returning false leaves the press unclaimed, so a multi-touch recogniser never starts
            // from the mouse.
            if (state != GestureState::Possible || m_touchesRequired != 1)
                return false;
            setState(GestureState::Began);
            return true;
        case QEvent::MouseMove:
            if (isInProgress(state))
                setState(GestureState::Changed);
            // Moves and releases are claimed even when no gesture is in progress.
            return true;
        case QEvent::MouseButtonRelease:
            if (isInProgress(state))
                setState(GestureState::Ended);
            return true;
        default:
            return false;
    }
}

}  // namespace ui

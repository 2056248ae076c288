/*
 * Drives each gesture recognizer with synthetic mouse, touch and touchpad events sent straight to
 * a view. A manual clock means time-based decisions happen only when a test advances it. Small
 * helpers build left-button mouse events, touch events from fingers with ids and states, and
 * touchpad gestures at the view's centre. A Recorder set as a recognizer's action keeps every
 * state the action saw, so tests can compare sequences such as Began, Changed, Ended. The cases
 * cover recognizers waiting on one another, disabling, deletion with timers pending, lost
 * releases, delivery through the window, and which events the view itself still receives.
 */
#include "platform/core/Clock.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/PinchGestureRecognizer.h"
#include "platform/ui/RotationGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/testkit/TestKit.h"

#include <QApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTest>
#include <QTouchEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A view that takes the mouse, as a real content view does, so events stop at it.
class View : public QWidget {
public:
    View() { resize(300, 300); }

protected:
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
    void mouseMoveEvent(QMouseEvent* e) override { e->accept(); }
};

// The button that caused the event is the left one for a press or release and none for a move, as
// Qt reports it. `buttons` is the set held after the event, so a release passes none.
void sendMouse(QWidget& view, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(view.mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&view, &event);
}
void pressOn(QWidget& view, QPoint at) {
    sendMouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton);
}
void moveOn(QWidget& view, QPoint at) {
    sendMouse(view, QEvent::MouseMove, at, Qt::LeftButton);
}
void releaseOn(QWidget& view, QPoint at) {
    sendMouse(view, QEvent::MouseButtonRelease, at, Qt::NoButton);
}
void tapOn(QWidget& view, QPoint at) {
    pressOn(view, at);
    releaseOn(view, at);
}

// Created on first use and kept for the rest of the run, so every synthetic touch event names the
// same device.
const QPointingDevice* touchScreen() {
    static QPointingDevice* device = QTest::createTouchDevice();
    return device;
}

struct Finger {
    int id;
    QPointF at;
    QEventPoint::State state;
};

// Puts all fingers into one touch event. Each finger's id and state (pressed, updated, stationary,
// released) is what a recognizer uses to follow it from event to event.
void touch(QWidget& view, QEvent::Type type, const std::vector<Finger>& fingers) {
    QList<QEventPoint> points;
    for (const Finger& f : fingers)
        points.append(QEventPoint(f.id, f.state, f.at, view.mapToGlobal(f.at)));
    QTouchEvent event(type, touchScreen(), Qt::NoModifier, points);
    QApplication::sendEvent(&view, &event);
}

// Every touchpad gesture is reported at the view's centre (150, 150) with a finger count of two.
// `value` carries the zoom or rotation amount, and `delta` carries the pan offset.
void native(QWidget& view, Qt::NativeGestureType type, qreal value, QPointF delta = {}) {
    const QPointF at(150, 150);
    QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, at, at, view.mapToGlobal(at), value,
                              delta);
    QApplication::sendEvent(&view, &event);
}

// Set as a recognizer's action, it appends the state at each call. A test can then compare the
// whole sequence or count one state.
struct Recorder {
    std::vector<ui::GestureState> states;
    void attach(ui::GestureRecognizer& r) {
        r.setAction([this](ui::GestureRecognizer& g) { states.push_back(g.state()); });
    }
    int count(ui::GestureState s) const { return static_cast<int>(std::count(states.begin(), states.end(), s)); }
};

}  // namespace

class TapGestures : public ::testing::Test {
protected:
    // The single tap waits for the double tap to fail before it can succeed.
    TapGestures() : single(&view, clock), twice(&view, clock) {
        twice.setNumberOfTapsRequired(2);
        single.requireToFail(&twice);
        singles.attach(single);
        doubles.attach(twice);
    }

    // Declared before the recognizers, the clock and view are constructed before them and
    // destroyed after them.
    dispatch::ManualClock clock;
    View view;
    ui::TapGestureRecognizer single;
    ui::TapGestureRecognizer twice;
    Recorder singles;
    Recorder doubles;
};

// A second tap 100 ms later and about 2 pixels away completes the double tap. The waiting single
// tap fails then, and advancing the clock afterwards does not bring it back.
TEST_F(TapGestures, DoubleTapSuppressesTheSingleTapThatWaitsForIt) {
    tapOn(view, {50, 50});
    clock.advance(100ms);
    tapOn(view, {52, 51});
    EXPECT_EQ(doubles.count(ui::GestureState::Recognized), 1);
    EXPECT_EQ(twice.state(), ui::GestureState::Recognized);
    EXPECT_EQ(single.state(), ui::GestureState::Failed);
    clock.advance(2s);
    EXPECT_TRUE(singles.states.empty());
}

TEST_F(TapGestures, AWindowSystemDoubleClickIsADoubleTap) {
    // A window system reports the second press of a quick double click as a double-click event, not a press.
    ui::testkit::doubleTap(&view, {50, 50});
    EXPECT_EQ(doubles.count(ui::GestureState::Recognized), 1);
    EXPECT_EQ(single.state(), ui::GestureState::Failed);
    clock.advance(2s);
    EXPECT_TRUE(singles.states.empty());
}

// 1 ms short of the tap interval the single tap is still waiting. 2 ms more passes the interval by
// 1 ms: the double tap fails and the single tap is recognized at the press point.
TEST_F(TapGestures, SingleTapFiresOnceTheDoubleTapWindowHasPassed) {
    tapOn(view, {50, 50});
    EXPECT_TRUE(singles.states.empty()) << "the single tap must wait for the double tap to be ruled out";
    clock.advance(ui::TapGestureRecognizer::kDefaultTapInterval - 1ms);
    EXPECT_TRUE(singles.states.empty());
    clock.advance(2ms);
    EXPECT_EQ(singles.count(ui::GestureState::Recognized), 1);
    EXPECT_EQ(single.location(), QPointF(50, 50));
    EXPECT_EQ(twice.state(), ui::GestureState::Failed);
    EXPECT_TRUE(doubles.states.empty());

    // The next sequence starts afresh for both.
    tapOn(view, {80, 80});
    clock.advance(1s);
    EXPECT_EQ(singles.count(ui::GestureState::Recognized), 2);
}

// A 40-pixel drag between press and release rules out both taps, even after the interval passes.
TEST_F(TapGestures, MovingTooFarIsNotATap) {
    pressOn(view, {50, 50});
    moveOn(view, {90, 50});
    releaseOn(view, {90, 50});
    clock.advance(1s);
    EXPECT_TRUE(singles.states.empty());
    EXPECT_TRUE(doubles.states.empty());
}

// Both fingers go down and up in the same events. The two-touch recognizer fires and reports (60,
// 40), the second finger's point. The default one-touch recognizer fails rather than taking it as
// a tap.
TEST(TapGesture, TwoFingerTapFromTheTouchScreen) {
    dispatch::ManualClock clock;
    View view;
    ui::TapGestureRecognizer twoFingers(&view, clock);
    twoFingers.setNumberOfTouchesRequired(2);
    ui::TapGestureRecognizer oneFinger(&view, clock);
    Recorder two;
    Recorder one;
    two.attach(twoFingers);
    one.attach(oneFinger);
    touch(view, QEvent::TouchBegin,
          {{1, {40, 40}, QEventPoint::State::Pressed}, {2, {60, 40}, QEventPoint::State::Pressed}});
    touch(view, QEvent::TouchEnd,
          {{1, {40, 40}, QEventPoint::State::Released}, {2, {60, 40}, QEventPoint::State::Released}});
    EXPECT_EQ(two.count(ui::GestureState::Recognized), 1);
    EXPECT_EQ(twoFingers.location(), QPointF(60, 40));
    EXPECT_TRUE(one.states.empty());
    EXPECT_EQ(oneFinger.state(), ui::GestureState::Failed);
}

// The clock alone begins the gesture. 1 ms short of the minimum nothing has happened; reaching it
// exactly begins the long press with no new input. Once begun, a 30-pixel move changes it instead
// of failing it, and the location follows the pointer.
TEST(LongPressGesture, BeginsOnlyAfterTheClockPassesTheMinimumDuration) {
    dispatch::ManualClock clock;
    View view;
    ui::LongPressGestureRecognizer longPress(&view, clock);
    Recorder recorder;
    recorder.attach(longPress);
    pressOn(view, {100, 100});
    clock.advance(ui::LongPressGestureRecognizer::kDefaultMinimumPressDuration - 1ms);
    EXPECT_EQ(longPress.state(), ui::GestureState::Possible);
    EXPECT_TRUE(recorder.states.empty());
    clock.advance(1ms);
    EXPECT_EQ(longPress.state(), ui::GestureState::Began);
    moveOn(view, {130, 100});
    releaseOn(view, {130, 100});
    EXPECT_EQ(recorder.states,
              (std::vector{ui::GestureState::Began, ui::GestureState::Changed, ui::GestureState::Ended}));
    EXPECT_EQ(longPress.location(), QPointF(130, 100));
}

// A desktop's long press: the secondary button begins it at once, a move with it down changes it, letting go ends
// it; a tap or a pan on the same view never sees the right button.
TEST(LongPressGesture, ARightPressIsALongPressAndNothingElse) {
    dispatch::ManualClock clock;
    View view;
    ui::LongPressGestureRecognizer longPress(&view, clock);
    ui::TapGestureRecognizer tapRecognizer(&view, clock);
    ui::PanGestureRecognizer pan(&view, clock);
    Recorder pressed;
    pressed.attach(longPress);
    Recorder tapped;
    tapped.attach(tapRecognizer);
    Recorder panned;
    panned.attach(pan);
    // Sends a right-button event. As in the left-button helper, a move names no button and a
    // release holds none.
    const auto right = [&view](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), QPointF(view.mapToGlobal(at)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::RightButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
    };
    right(QEvent::MouseButtonPress, {100, 100}, Qt::RightButton);
    EXPECT_EQ(longPress.state(), ui::GestureState::Began);
    EXPECT_EQ(longPress.location(), QPointF(100, 100));
    right(QEvent::MouseMove, {160, 120}, Qt::RightButton);
    right(QEvent::MouseButtonRelease, {160, 120}, Qt::NoButton);
    // The clock moves a full second on before the checks, so nothing time-based can still arrive
    // after them.
    clock.advance(1s);
    EXPECT_EQ(pressed.states,
              (std::vector{ui::GestureState::Began, ui::GestureState::Changed, ui::GestureState::Ended}));
    EXPECT_EQ(longPress.location(), QPointF(160, 120));
    EXPECT_TRUE(tapped.states.empty());
    EXPECT_TRUE(panned.states.empty());

    // The next left press is an ordinary one again: too short for a long press, a tap.
    pressed.states.clear();
    tapOn(view, {50, 50});
    clock.advance(1s);
    EXPECT_TRUE(pressed.states.empty());
    EXPECT_EQ(tapped.states, std::vector{ui::GestureState::Recognized});
}

// With the minimum set to 300 ms, a release at 200 ms fails the long press. A 40-pixel move before
// the minimum fails it too, even once the clock passes the minimum. Neither failure calls the
// action.
TEST(LongPressGesture, FailsWhenReleasedOrMovedTooSoon) {
    dispatch::ManualClock clock;
    View view;
    ui::LongPressGestureRecognizer longPress(&view, clock);
    longPress.setMinimumPressDuration(300ms);
    Recorder recorder;
    recorder.attach(longPress);
    pressOn(view, {100, 100});
    clock.advance(200ms);
    releaseOn(view, {100, 100});
    clock.advance(1s);
    EXPECT_EQ(longPress.state(), ui::GestureState::Failed);

    pressOn(view, {100, 100});
    moveOn(view, {100, 140});
    clock.advance(1s);
    EXPECT_EQ(longPress.state(), ui::GestureState::Failed);
    releaseOn(view, {100, 140});
    EXPECT_TRUE(recorder.states.empty());
}

// The 5-pixel move stays below the pan threshold. The next move reports translation from the press
// point: (40, 30) − (10, 10) = (30, 20). Velocity comes from the latest move: 20 pixels in 100 ms
// is 200 px/s along x and none along y.
TEST(PanGesture, TracksTranslationAndVelocityOfTheMouse) {
    dispatch::ManualClock clock;
    View view;
    ui::PanGestureRecognizer pan(&view, clock);
    Recorder recorder;
    recorder.attach(pan);
    pressOn(view, {10, 10});
    moveOn(view, {15, 10});
    EXPECT_EQ(pan.state(), ui::GestureState::Possible) << "below the threshold a drag is still a tap";
    clock.advance(100ms);
    moveOn(view, {40, 30});
    EXPECT_EQ(pan.state(), ui::GestureState::Began);
    EXPECT_EQ(pan.translation(), QPointF(30, 20));
    clock.advance(100ms);
    moveOn(view, {60, 30});
    EXPECT_EQ(pan.state(), ui::GestureState::Changed);
    EXPECT_EQ(pan.translation(), QPointF(50, 20));
    EXPECT_NEAR(pan.velocity().x(), 200.0, 0.01);
    EXPECT_NEAR(pan.velocity().y(), 0.0, 0.01);

    // Zeroing the translation makes later moves count from the current point: (70, 35) − (60, 30)
    // = (10, 5).
    pan.setTranslation({});
    moveOn(view, {70, 35});
    EXPECT_EQ(pan.translation(), QPointF(10, 5));
    releaseOn(view, {70, 35});
    EXPECT_EQ(pan.state(), ui::GestureState::Ended);
    EXPECT_EQ(recorder.states.front(), ui::GestureState::Began);
    EXPECT_EQ(recorder.states.back(), ui::GestureState::Ended);
}

// A press and release without movement fails the pan. The touchpad's begin puts it back to
// Possible, and the two pan deltas add up to (10, −6).
TEST(PanGesture, FollowsTouchpadPanAndIgnoresAPlainTap) {
    dispatch::ManualClock clock;
    View view;
    ui::PanGestureRecognizer pan(&view, clock);
    tapOn(view, {20, 20});
    EXPECT_EQ(pan.state(), ui::GestureState::Failed);

    native(view, Qt::BeginNativeGesture, 0);
    EXPECT_EQ(pan.state(), ui::GestureState::Possible);
    native(view, Qt::PanNativeGesture, 0, {5, -3});
    native(view, Qt::PanNativeGesture, 0, {5, -3});
    EXPECT_EQ(pan.translation(), QPointF(10, -6));
    native(view, Qt::EndNativeGesture, 0);
    EXPECT_EQ(pan.state(), ui::GestureState::Ended);
}

// Scale is the current distance between the fingers over their distance at touch-down: 20 apart
// growing to 40 gives 2.0, and 60 gives 3.0. The location is their midpoint, (110, 100).
TEST(PinchGesture, ScalesWithTheDistanceOfTwoFingers) {
    dispatch::ManualClock clock;
    View view;
    ui::PinchGestureRecognizer pinch(&view, clock);
    Recorder recorder;
    recorder.attach(pinch);
    touch(view, QEvent::TouchBegin,
          {{1, {100, 100}, QEventPoint::State::Pressed}, {2, {120, 100}, QEventPoint::State::Pressed}});
    EXPECT_EQ(pinch.numberOfTouches(), 2);
    touch(view, QEvent::TouchUpdate,
          {{1, {90, 100}, QEventPoint::State::Updated}, {2, {130, 100}, QEventPoint::State::Updated}});
    EXPECT_EQ(pinch.state(), ui::GestureState::Began);
    EXPECT_DOUBLE_EQ(pinch.scale(), 2.0);
    EXPECT_EQ(pinch.location(), QPointF(110, 100));
    touch(view, QEvent::TouchUpdate,
          {{1, {80, 100}, QEventPoint::State::Updated}, {2, {140, 100}, QEventPoint::State::Updated}});
    EXPECT_EQ(pinch.state(), ui::GestureState::Changed);
    EXPECT_DOUBLE_EQ(pinch.scale(), 3.0);
    touch(view, QEvent::TouchEnd,
          {{1, {80, 100}, QEventPoint::State::Released}, {2, {140, 100}, QEventPoint::State::Released}});
    EXPECT_EQ(pinch.state(), ui::GestureState::Ended);
    EXPECT_EQ(recorder.states,
              (std::vector{ui::GestureState::Began, ui::GestureState::Changed, ui::GestureState::Ended}));
}

// Each zoom value multiplies the scale by 1 + value: 1.5 × 2.0 = 3.0. A new begin sets it back to
// 1.
TEST(PinchGesture, FollowsTouchpadZoom) {
    dispatch::ManualClock clock;
    View view;
    ui::PinchGestureRecognizer pinch(&view, clock);
    native(view, Qt::BeginNativeGesture, 0);
    native(view, Qt::ZoomNativeGesture, 0.5);
    EXPECT_EQ(pinch.state(), ui::GestureState::Began);
    native(view, Qt::ZoomNativeGesture, 1.0);
    EXPECT_DOUBLE_EQ(pinch.scale(), 3.0);
    native(view, Qt::EndNativeGesture, 0);
    EXPECT_EQ(pinch.state(), ui::GestureState::Ended);
    // The next gesture starts from 1 again.
    native(view, Qt::BeginNativeGesture, 0);
    EXPECT_DOUBLE_EQ(pinch.scale(), 1.0);
}

// Rotation is the turn, in degrees, of the line from finger 1 to finger 2, clockwise on screen
// since y grows downwards. An offset of (28.28, 28.28) is 45° and (0, 40) is 90°. Stepping through
// 180° to 270°, rather than jumping to −90°, shows the turns are summed. Touchpad rotation values
// add: 20 + 10 = 30.
TEST(RotationGesture, TurnsWithTwoFingersAndWithTheTouchpad) {
    dispatch::ManualClock clock;
    View view;
    ui::RotationGestureRecognizer rotation(&view, clock);
    touch(view, QEvent::TouchBegin,
          {{1, {100, 100}, QEventPoint::State::Pressed}, {2, {140, 100}, QEventPoint::State::Pressed}});
    touch(view, QEvent::TouchUpdate,
          {{1, {100, 100}, QEventPoint::State::Stationary},
           {2, {128.2842712, 128.2842712}, QEventPoint::State::Updated}});
    EXPECT_EQ(rotation.state(), ui::GestureState::Began);
    EXPECT_NEAR(rotation.rotation(), 45.0, 1e-6);
    touch(view, QEvent::TouchUpdate,
          {{1, {100, 100}, QEventPoint::State::Stationary}, {2, {100, 140}, QEventPoint::State::Updated}});
    EXPECT_NEAR(rotation.rotation(), 90.0, 1e-6);
    touch(view, QEvent::TouchUpdate,
          {{1, {100, 100}, QEventPoint::State::Stationary}, {2, {60, 100}, QEventPoint::State::Updated}});
    touch(view, QEvent::TouchUpdate,
          {{1, {100, 100}, QEventPoint::State::Stationary}, {2, {100, 60}, QEventPoint::State::Updated}});
    EXPECT_NEAR(rotation.rotation(), 270.0, 1e-6) << "turns past half a revolution keep counting";
    touch(view, QEvent::TouchEnd,
          {{1, {100, 100}, QEventPoint::State::Released}, {2, {100, 60}, QEventPoint::State::Released}});
    EXPECT_EQ(rotation.state(), ui::GestureState::Ended);

    native(view, Qt::BeginNativeGesture, 0);
    native(view, Qt::RotateNativeGesture, 20);
    native(view, Qt::RotateNativeGesture, 10);
    EXPECT_DOUBLE_EQ(rotation.rotation(), 30.0);
    native(view, Qt::EndNativeGesture, 0);
    EXPECT_EQ(rotation.state(), ui::GestureState::Ended);
}

// A 40-pixel move begins the pan, and disabling it then cancels it. The later move and the release
// are ignored, so exactly two state changes are signalled.
TEST(GestureRecognizer, DisablingCancelsAGestureInProgressAndStopsListening) {
    dispatch::ManualClock clock;
    View view;
    ui::PanGestureRecognizer pan(&view, clock);
    QSignalSpy spy(&pan, &ui::GestureRecognizer::stateChanged);
    pressOn(view, {10, 10});
    moveOn(view, {50, 10});
    pan.setEnabled(false);
    EXPECT_EQ(pan.state(), ui::GestureState::Cancelled);
    moveOn(view, {90, 10});
    releaseOn(view, {90, 10});
    EXPECT_EQ(pan.state(), ui::GestureState::Cancelled);
    EXPECT_EQ(spy.count(), 2);
}

// Two recognizers share one view. Deleting one mid-gesture leaves the other working.
TEST(GestureRecognizer, SeveralRecognisersShareOneViewAndOutliveNothing) {
    dispatch::ManualClock clock;
    View view;
    auto* longPress = new ui::LongPressGestureRecognizer(&view, clock);
    ui::PanGestureRecognizer pan(&view, clock);
    pressOn(view, {10, 10});
    delete longPress;
    // The deleted recogniser's pending timer must not fire into freed memory.
    clock.advance(1s);
    moveOn(view, {60, 10});
    EXPECT_EQ(pan.state(), ui::GestureState::Began);
    releaseOn(view, {60, 10});
}

// Deleting the recognizer that the single tap waits for ends the wait at once. The tap is
// recognized without the clock advancing.
TEST(GestureRecognizer, ASingleTapStopsWaitingWhenTheDoubleTapGoesAway) {
    dispatch::ManualClock clock;
    View view;
    ui::TapGestureRecognizer single(&view, clock);
    auto* twice = new ui::TapGestureRecognizer(&view, clock);
    twice->setNumberOfTapsRequired(2);
    single.requireToFail(twice);
    Recorder recorder;
    recorder.attach(single);
    tapOn(view, {50, 50});
    EXPECT_TRUE(recorder.states.empty());
    delete twice;
    EXPECT_EQ(recorder.count(ui::GestureState::Recognized), 1);
}

// The pan has begun and no release comes. The next press restarts it, so the translation counts
// from (100, 100).
TEST(GestureRecognizer, ALostReleaseDoesNotBlockTheNextGesture) {
    dispatch::ManualClock clock;
    View view;
    ui::PanGestureRecognizer pan(&view, clock);
    pressOn(view, {10, 10});
    moveOn(view, {60, 10});
    // The release went to a popup; the next press starts over.
    pressOn(view, {100, 100});
    EXPECT_EQ(pan.state(), ui::GestureState::Possible);
    moveOn(view, {150, 100});
    EXPECT_EQ(pan.state(), ui::GestureState::Began);
    EXPECT_EQ(pan.translation(), QPointF(50, 0));
    releaseOn(view, {150, 100});
    EXPECT_EQ(pan.state(), ui::GestureState::Ended);
}

// The events go through Qt's window touch delivery instead of straight to the view. Both a pinch
// and a later one-finger tap (touch id 3) are recognized.
TEST(GestureRecognizer, WorksWithTouchesDeliveredThroughTheWindow) {
    dispatch::ManualClock clock;
    View view;
    view.show();
    ui::PinchGestureRecognizer pinch(&view, clock);
    ui::TapGestureRecognizer tapRecognizer(&view, clock);
    // The test makes the device and so deletes it; that also takes it off the system's device list.
    const std::unique_ptr<QPointingDevice> touch(QTest::createTouchDevice());
    QPointingDevice* device = touch.get();
    QTest::touchEvent(&view, device).press(1, {100, 100}).press(2, {120, 100});
    QTest::touchEvent(&view, device).move(1, {90, 100}).move(2, {130, 100});
    EXPECT_EQ(pinch.state(), ui::GestureState::Began);
    EXPECT_DOUBLE_EQ(pinch.scale(), 2.0);
    QTest::touchEvent(&view, device).release(1, {90, 100}).release(2, {130, 100});
    EXPECT_EQ(pinch.state(), ui::GestureState::Ended);

    QTest::touchEvent(&view, device).press(3, {50, 50});
    QTest::touchEvent(&view, device).release(3, {50, 50});
    EXPECT_EQ(tapRecognizer.state(), ui::GestureState::Recognized);
    EXPECT_EQ(tapRecognizer.location(), QPointF(50, 50));
}

// A view that notes the touches and touchpad gestures that reach it.
class TouchView : public View {
public:
    int touches = 0;
    int gestures = 0;

protected:
    // Accepting and returning true marks each touch event and touchpad gesture as handled by the
    // view, and each is counted.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::TouchBegin || e->type() == QEvent::TouchUpdate || e->type() == QEvent::TouchEnd) {
            ++touches;
            e->accept();
            return true;
        }
        if (e->type() == QEvent::NativeGesture) {
            ++gestures;
            e->accept();
            return true;
        }
        return View::event(e);
    }
};

// While enabled, the pinch recognizer takes the touches and the touchpad gesture, even a
// one-finger touch it cannot use. None of them reach the view's own handler.
TEST(GestureRecognizer, AViewWhoseRecognisersAreDisabledGetsItsTouchesItself) {
    dispatch::ManualClock clock;
    TouchView view;
    ui::PinchGestureRecognizer pinch(&view, clock);
    const std::vector<Finger> down{{1, {100, 100}, QEventPoint::State::Pressed}};
    const std::vector<Finger> up{{1, {100, 100}, QEventPoint::State::Released}};
    touch(view, QEvent::TouchBegin, down);
    touch(view, QEvent::TouchEnd, up);
    native(view, Qt::ZoomNativeGesture, 0.5);
    EXPECT_EQ(view.touches, 0);
    EXPECT_EQ(view.gestures, 0);

    // Disabled, the recogniser leaves the fingers to the view (which lets a scroll view under a switched-off
    // drawing layer scroll by touch again).
    pinch.setEnabled(false);
    touch(view, QEvent::TouchBegin, down);
    touch(view, QEvent::TouchEnd, up);
    native(view, Qt::ZoomNativeGesture, 0.5);
    EXPECT_EQ(view.touches, 2);
    EXPECT_EQ(view.gestures, 1);

    // Enabled again in the middle of a sequence, the rest of that sequence still goes to the view.
    touch(view, QEvent::TouchBegin, down);
    pinch.setEnabled(true);
    // The end of the sequence that began while disabled still reaches the view, making 4. A fresh
    // sequence goes to the recognizer again, so the count stays at 4.
    touch(view, QEvent::TouchEnd, up);
    EXPECT_EQ(view.touches, 4);
    touch(view, QEvent::TouchBegin, down);
    touch(view, QEvent::TouchEnd, up);
    EXPECT_EQ(view.touches, 4);
}

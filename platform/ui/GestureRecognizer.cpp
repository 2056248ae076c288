/*
 * Routes one view's mouse and touch input to its gesture recognisers and runs each recogniser's
 * state machine. A single hub per view keeps the open touch sequence, with the left mouse button
 * counted as one more touch, resets finished recognisers when a new sequence opens, and hands
 * begin, move, end, cancel, native gesture and secondary button input to the enabled ones. A
 * recogniser reports its result through setState, which holds back a Began or Recognized while a
 * recogniser it must wait for is still undecided, and replays or discards those held states once
 * that recogniser resolves. Delayed work goes through the injected clock and is invalidated by a
 * generation counter.
 */
#include "platform/ui/GestureRecognizer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTouchEvent>

#include <algorithm>

namespace ui {

namespace {
// The left button reaches recognisers as a touch with this id, and lift removes it again by the
// same id.
constexpr int kMouseTouchId = -1;
// The hub is found again through this property, so every recogniser on the same view shares it.
constexpr const char* kHubProperty = "_ui_gesture_hub";
}  // namespace

// The one event filter of a view. Having one filter per view, not one per recogniser, matters: a
// filter that consumes a touch hides it from filters installed after it, and a touch sequence must
// be accepted once at its start for the rest of it to arrive at all.
class GestureHub final : public QObject {
public:
    // As the view's child the hub lives as long as the view.
    explicit GestureHub(QWidget* view) : QObject(view), m_view(view) {
        view->setAttribute(Qt::WA_AcceptTouchEvents);
        view->installEventFilter(this);
        view->setProperty(kHubProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    }

    // The first recogniser on a view creates the hub; later ones reuse it.
    static GestureHub* attach(QWidget* view) {
        auto* existing = qvariant_cast<QObject*>(view->property(kHubProperty));
        if (existing)
            return static_cast<GestureHub*>(existing);
        return new GestureHub(view);
    }

    void add(GestureRecognizer* recognizer) { m_recognizers.emplace_back(recognizer); }
    void remove(GestureRecognizer* recognizer) {
        // Entries whose recogniser is already gone are dropped too.
        std::erase_if(m_recognizers, [recognizer](const auto& r) { return r.isNull() || r == recognizer; });
    }

protected:
    // Mouse events always go on to the view; touch events are consumed only while recognisers take
    // the sequence.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_view)
            return false;
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
            case QEvent::MouseButtonRelease:
                handleMouse(static_cast<QMouseEvent*>(event));
                return false;
            case QEvent::Hide:
                // A hidden view gets no release; a sequence left open would block the next one.
                cancelSequence();
                return false;
            case QEvent::TouchBegin:
                // A new sequence while one is still open means its end was lost (say, to a popup).
                if (!m_touches.empty())
                    cancelSequence();
                // With every recogniser disabled the view takes its fingers itself, as it would without any,
                // for the whole sequence.
                m_passingTouches = !hasEnabledRecognizer();
                if (m_passingTouches)
                    return false;
                handleTouch(static_cast<QTouchEvent*>(event));
                event->accept();
                return true;
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
                if (m_passingTouches) {
                    // The view keeps the fingers until the sequence's TouchEnd.
                    m_passingTouches = event->type() != QEvent::TouchEnd;
                    return false;
                }
                handleTouch(static_cast<QTouchEvent*>(event));
                event->accept();
                return true;
            case QEvent::TouchCancel:
                if (m_passingTouches) {
                    m_passingTouches = false;
                    return false;
                }
                cancelSequence();
                event->accept();
                return true;
            case QEvent::NativeGesture: {
                // With no open sequence and nothing enabled, native gestures stay with the view.
                if (m_touches.empty() && !hasEnabledRecognizer())
                    return false;
                const auto* gesture = static_cast<QNativeGestureEvent*>(event);
                // A native gesture's start opens a sequence as a first touch does, resetting
                // finished recognisers, disabled ones included.
                if (gesture->gestureType() == Qt::BeginNativeGesture && m_touches.empty())
                    forEach([](GestureRecognizer& r) { r.prepareForSequence(); }, true);
                forEach([gesture](GestureRecognizer& r) { r.deliverNative(*gesture); });
                event->accept();
                return true;
            }
            default:
                return false;
        }
    }

private:
    bool hasEnabledRecognizer() const {
        return std::any_of(m_recognizers.begin(), m_recognizers.end(),
                           [](const auto& r) { return r && r->isEnabled(); });
    }

    template <typename F>
    void forEach(F f, bool includeDisabled = false) {
        // A recogniser's action may add or remove recognisers; work on a snapshot.
        const auto snapshot = m_recognizers;
        for (const auto& r : snapshot) {
            if (r && (includeDisabled || r->isEnabled()))
                f(*r);
        }
    }

    void cancelSequence() {
        // Nothing is open: no recogniser hears a cancel.
        if (m_touches.empty() && !m_secondaryDown)
            return;
        m_touches.clear();
        m_mouseDown = false;
        m_secondaryDown = false;
        forEach([](GestureRecognizer& r) { r.deliverCancel(); });
    }

    static bool fromTouchScreen(const QMouseEvent* event) {
        const auto* device = event->pointingDevice();
        return device && device->type() == QInputDevice::DeviceType::TouchScreen;
    }

    // Only the first touch of a sequence resets recognisers; each enabled one then receives every
    // current touch, earlier ones included.
    void press(const Touches& added) {
        if (m_touches.empty())
            forEach([](GestureRecognizer& r) { r.prepareForSequence(); }, true);
        m_touches.insert(m_touches.end(), added.begin(), added.end());
        // A copy is delivered, so m_touches may change while recognisers run without altering the
        // list they were given.
        const Touches current = m_touches;
        forEach([&current](GestureRecognizer& r) { r.deliverBegin(current); });
    }

    void lift(int id, QPointF at) {
        std::erase_if(m_touches, [id](const Touch& t) { return t.id == id; });
        const Touches current = m_touches;
        forEach([&current, at](GestureRecognizer& r) { r.deliverEnd(current, at); });
    }

    void handleMouse(QMouseEvent* event) {
        // Mouse events made up from touches would count the same finger twice.
        if (fromTouchScreen(event))
            return;
        const QPointF pos = event->position();
        switch (event->type()) {
            // The window system reports the second press of a quick double click as a double click; for the
            // recognisers it is a press like any other, or double taps with a mouse would never be seen.
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
                // A right press opens a secondary sequence only when no touch, mouse or secondary
                // sequence is open.
                if (event->button() == Qt::RightButton && m_touches.empty() && !m_secondaryDown) {
                    m_secondaryDown = true;
                    forEach([](GestureRecognizer& r) { r.prepareForSequence(); }, true);
                    forEach([pos](GestureRecognizer& r) { r.deliverSecondary(QEvent::MouseButtonPress, pos); });
                }
                if (event->button() != Qt::LeftButton)
                    break;
                // A press while the mouse is still down means the release went elsewhere.
                if (m_mouseDown)
                    cancelSequence();
                // A left press during a touch sequence is ignored.
                if (m_touches.empty()) {
                    m_mouseDown = true;
                    press({Touch{kMouseTouchId, pos, pos}});
                }
                break;
            case QEvent::MouseMove:
                if (m_secondaryDown)
                    forEach([pos](GestureRecognizer& r) { r.deliverSecondary(QEvent::MouseMove, pos); });
                // The mouse touch stays first in the list, since it was added when the list was
                // empty and erasing keeps the order.
                if (m_mouseDown && !m_touches.empty()) {
                    m_touches.front().position = pos;
                    const Touches current = m_touches;
                    forEach([&current](GestureRecognizer& r) { r.deliverMove(current); });
                }
                break;
            case QEvent::MouseButtonRelease:
                if (m_secondaryDown && event->button() == Qt::RightButton) {
                    m_secondaryDown = false;
                    forEach([pos](GestureRecognizer& r) { r.deliverSecondary(QEvent::MouseButtonRelease, pos); });
                }
                if (m_mouseDown && event->button() == Qt::LeftButton) {
                    m_mouseDown = false;
                    lift(kMouseTouchId, pos);
                }
                break;
            default:
                break;
        }
    }

    // Presses are delivered first, then moves, then releases, so a finger pressed and lifted in
    // the same event is still seen beginning before it ends.
    void handleTouch(QTouchEvent* event) {
        Touches added;
        bool moved = false;
        std::vector<std::pair<int, QPointF>> released;
        for (const QEventPoint& point : event->points()) {
            // Points are mapped from the screen so that the result does not depend on which
            // widget the event was first addressed to.
            const QPointF pos = m_view->mapFromGlobal(point.globalPosition());
            switch (point.state()) {
                case QEventPoint::State::Pressed:
                    added.push_back(Touch{point.id(), pos, pos});
                    break;
                case QEventPoint::State::Released:
                    released.emplace_back(point.id(), pos);
                    break;
                default:
                    // Stationary points and points that did not change position produce no move
                    // delivery.
                    for (Touch& t : m_touches) {
                        if (t.id == point.id() && t.position != pos) {
                            t.position = pos;
                            moved = true;
                        }
                    }
                    break;
            }
        }
        if (!added.empty())
            press(added);
        if (moved) {
            const Touches current = m_touches;
            forEach([&current](GestureRecognizer& r) { r.deliverMove(current); });
        }
        // Each released finger gets its own deliverEnd, with the touches still down after it.
        for (const auto& [id, pos] : released)
            lift(id, pos);
    }

    QPointer<QWidget> m_view;
    std::vector<QPointer<GestureRecognizer>> m_recognizers;
    Touches m_touches;
    bool m_mouseDown = false;
    bool m_secondaryDown = false;   // the secondary button is down: a long press for those that take it
    bool m_passingTouches = false;  // the running touch sequence belongs to the view
};

GestureRecognizer::GestureRecognizer(QWidget* view, dispatch::Clock& clock)
    : QObject(view), m_view(view), m_clock(clock) {
    Q_ASSERT(view);
    // Registering with the hub is what makes this recogniser receive input at all.
    auto* hub = GestureHub::attach(view);
    hub->add(this);
    m_hub = hub;
}

GestureRecognizer::~GestureRecognizer() {
    cancelScheduled();
    // Recognisers waiting for this one would otherwise wait forever: going away counts as failing.
    m_deferred.clear();
    m_engaged = false;
    m_state = GestureState::Failed;
    notifyDependents();
    // The hub may already be gone together with its view.
    if (m_hub)
        static_cast<GestureHub*>(m_hub.data())->remove(this);
}

// Disabling cancels a gesture in progress and fails an undecided or held one, so recognisers
// waiting on it can go on.
void GestureRecognizer::setEnabled(bool enabled) {
    if (m_enabled == enabled)
        return;
    if (!enabled) {
        cancelScheduled();
        const bool wasDeferred = !m_deferred.empty();
        m_deferred.clear();
        if (isInProgress(m_state))
            applyState(GestureState::Cancelled);
        else if (m_state == GestureState::Possible && (m_engaged || wasDeferred))
            applyState(GestureState::Failed);
    }
    m_enabled = enabled;
}

void GestureRecognizer::requireToFail(GestureRecognizer* other) {
    if (!other || other == this)
        return;
    // Both sides are linked, so this recogniser learns when the other resolves.
    m_required.emplace_back(other);
    other->m_dependents.emplace_back(this);
}

void GestureRecognizer::touchesCancelled() {
    cancelScheduled();
    // A gesture already under way is cancelled; one not yet recognised fails.
    setState(isInProgress(logicalState()) ? GestureState::Cancelled : GestureState::Failed);
}

void GestureRecognizer::nativeGesture(const QNativeGestureEvent&) {}

bool GestureRecognizer::secondaryPress(QEvent::Type) {
    return false;
}

void GestureRecognizer::reset() {}

// Possible, Began and Changed are the states still open.
bool GestureRecognizer::isFinished(GestureState state) {
    return state == GestureState::Ended || state == GestureState::Cancelled || state == GestureState::Failed ||
           state == GestureState::Recognized;
}

// Every state reached only after recognition counts as success.
bool GestureRecognizer::isSuccess(GestureState state) {
    return state == GestureState::Began || state == GestureState::Changed || state == GestureState::Ended ||
           state == GestureState::Recognized;
}

// A Possible recogniser that has had no input in this sequence holds back no one.
bool GestureRecognizer::isUndecided() const {
    return m_state == GestureState::Possible && m_engaged;
}

bool GestureRecognizer::waitsForOthers() const {
    return std::any_of(m_required.begin(), m_required.end(), [](const auto& r) { return r && r->isUndecided(); });
}

// A single tap that requires a double tap to fail: its Recognized is held while the double tap is
// undecided; if the double tap then fails, the held Recognized is applied, and if the double tap
// succeeds, the single tap fails instead.
void GestureRecognizer::setState(GestureState state) {
    const bool requiredSucceeded =
        std::any_of(m_required.begin(), m_required.end(), [](const auto& r) { return r && isSuccess(r->m_state); });
    // Once a required recogniser has succeeded, any success, or any state arriving while others
    // are held, becomes Failed.
    if (requiredSucceeded && (isSuccess(state) || !m_deferred.empty())) {
        m_deferred.clear();
        applyState(GestureState::Failed);
        return;
    }
    if (m_deferred.empty()) {
        if ((state == GestureState::Began || state == GestureState::Recognized) && waitsForOthers()) {
            m_deferred.push_back(state);
            return;
        }
        applyState(state);
        return;
    }
    // Ending while held means the held states never apply; dependents see a plain failure.
    if (state == GestureState::Failed || state == GestureState::Cancelled) {
        m_deferred.clear();
        applyState(GestureState::Failed);
        return;
    }
    // Consecutive Changed states collapse into one while held.
    if (state == GestureState::Changed && m_deferred.back() == GestureState::Changed)
        return;
    m_deferred.push_back(state);
}

void GestureRecognizer::applyState(GestureState state) {
    // Repeated states are ignored except Changed, which runs the action again for each change.
    if (state == m_state && state != GestureState::Changed)
        return;
    m_state = state;
    if (isFinished(state))
        cancelScheduled();
    // Neither Failed nor Possible runs the action; both still emit stateChanged.
    if (state != GestureState::Failed && state != GestureState::Possible && m_action) {
        // The action may replace itself; run a copy.
        const Action action = m_action;
        action(*this);
    }
    emit stateChanged(state);
    // These states decide a dependent's wait: a failure lets it proceed, a success makes it fail.
    if (state == GestureState::Failed || state == GestureState::Began || state == GestureState::Recognized)
        notifyDependents();
}

void GestureRecognizer::notifyDependents() {
    const auto dependents = m_dependents;
    for (const auto& d : dependents) {
        if (d)
            d->dependencyResolved();
    }
}

void GestureRecognizer::dependencyResolved() {
    if (m_deferred.empty())
        return;
    const bool requiredSucceeded =
        std::any_of(m_required.begin(), m_required.end(), [](const auto& r) { return r && isSuccess(r->m_state); });
    if (requiredSucceeded) {
        m_deferred.clear();
        applyState(GestureState::Failed);
        return;
    }
    if (waitsForOthers())
        return;
    // The held list is moved out and cleared before replaying, so the replay starts from an empty
    // list; states replay in their order, such as Began, Changed, Ended.
    const auto states = std::move(m_deferred);
    m_deferred.clear();
    for (GestureState s : states)
        applyState(s);
}

// Only finished recognisers are reset, and none with held states, so a gesture still running
// carries over into the next sequence.
void GestureRecognizer::prepareForSequence() {
    if (!m_deferred.empty())
        return;
    if (!isFinished(m_state))
        return;
    cancelScheduled();
    m_engaged = false;
    m_touches.clear();
    reset();
    applyState(GestureState::Possible);
}

void GestureRecognizer::deliverBegin(const Touches& touches) {
    // A finished recogniser hears no touches until the next sequence resets it.
    if (isFinished(logicalState()))
        return;
    m_engaged = true;
    m_touches = touches;
    m_location = centroid(touches);
    touchesBegan(touches);
}

void GestureRecognizer::deliverMove(const Touches& touches) {
    if (isFinished(logicalState()))
        return;
    m_touches = touches;
    m_location = centroid(touches);
    touchesMoved(touches);
}

void GestureRecognizer::deliverEnd(const Touches& touches, QPointF liftedAt) {
    if (isFinished(logicalState()))
        return;
    m_touches = touches;
    // With the last finger lifted, the location becomes the lift point instead of the centroid of
    // no touches.
    m_location = touches.empty() ? liftedAt : centroid(touches);
    touchesEnded(touches, liftedAt);
}

void GestureRecognizer::deliverCancel() {
    // The touches are cleared even for a finished recogniser; only an engaged, unfinished one
    // hears touchesCancelled.
    m_touches.clear();
    if (isFinished(logicalState()) || !m_engaged)
        return;
    touchesCancelled();
}

void GestureRecognizer::deliverNative(const QNativeGestureEvent& event) {
    if (isFinished(logicalState()))
        return;
    m_engaged = true;
    m_location = event.position();
    nativeGesture(event);
}

void GestureRecognizer::deliverSecondary(QEvent::Type type, QPointF position) {
    // Moves and releases reach only a recogniser that took the press; a declined press leaves the
    // location as it was.
    if (isFinished(logicalState()) || (type != QEvent::MouseButtonPress && !m_engaged))
        return;
    const QPointF before = m_location;
    m_location = position;
    if (secondaryPress(type)) {
        m_engaged = true;
    } else if (type == QEvent::MouseButtonPress) {
        m_location = before;
    }
}

void GestureRecognizer::scheduleAfter(dispatch::Clock::Duration delay, std::function<void()> work) {
    // One timer per recogniser: scheduling replaces any pending one.
    cancelScheduled();
    const quint64 generation = m_timerGeneration;
    QPointer<GestureRecognizer> self(this);
    m_timer = m_clock.callAfter(delay, [self, generation, work = std::move(work)] {
        // The system clock runs this later on the main queue; by then the recogniser may be gone
        // or may have moved on to another timer.
        if (!self || self->m_timerGeneration != generation)
            return;
        self->m_timer = 0;
        work();
    });
}

void GestureRecognizer::cancelScheduled() {
    // The generation changes even without a timer id, so a callback already queued sees the
    // mismatch and does nothing.
    ++m_timerGeneration;
    if (m_timer != 0) {
        m_clock.cancel(m_timer);
        m_timer = 0;
    }
}

// Touches at (0, 0) and (10, 20) give (5, 10); no touches give the origin.
QPointF GestureRecognizer::centroid(const Touches& touches) {
    if (touches.empty())
        return {};
    QPointF sum;
    for (const Touch& t : touches)
        sum += t.position;
    return sum / static_cast<qreal>(touches.size());
}

// A running gesture ends when fewer than two fingers remain; one that never began fails when the
// last finger lifts. Returns true when it settled the state, so a caller stops there.
bool GestureRecognizer::endsTwoFingerGesture(const Touches& touches) {
    if (touches.size() < 2 && isInProgress(logicalState())) {
        setState(GestureState::Ended);
        return true;
    }
    if (touches.empty()) {
        setState(GestureState::Failed);
        return true;
    }
    return false;
}

}  // namespace ui

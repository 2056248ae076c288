/*
 * Animates a number over time by sampling a Clock on each frame of a timer, and keeps a file-wide
 * list of running animations so that settleAll can push every one to its end. start applies the
 * start value and begins the frames, and tick applies eased values. finish or stop then goes
 * through complete, which halts the frames, leaves the list, runs the completion once, emits done
 * and may delete the object later. Animator makes animations owned by the animated object, and
 * stops an older one of the same kind first.
 */
#include "platform/ui/Animation.h"

#include <QGraphicsOpacityEffect>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace ui {

namespace {
// Animations live on the GUI thread only, so a plain list is enough.
std::vector<Animation*>& running() {
    // Holds raw pointers; the destructor erases its own entry, so an animation destroyed with its
    // parent never stays listed.
    static std::vector<Animation*> list;
    return list;
}

QGraphicsOpacityEffect* opacityEffect(QWidget* widget, bool create) {
    // Null both when the widget has no effect and when it has some other kind of effect.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect && create) {
        // A widget shows one graphics effect at a time; fading takes precedence while it runs.
        effect = new QGraphicsOpacityEffect(widget);
        effect->setOpacity(1.0);
        widget->setGraphicsEffect(effect);
    }
    return effect;
}
}  // namespace

Animation::Animation(qreal from, qreal to, dispatch::Clock::Duration duration, Apply apply, QObject* parent,
                     dispatch::Clock& clock)
    : QObject(parent),
      m_clock(clock),
      m_from(from),
      m_to(to),
      m_duration(duration),
      m_apply(std::move(apply)),
      m_value(from) {}

Animation::~Animation() {
    std::erase(running(), this);
}

void Animation::start() {
    // A second start while running is ignored and does not reset the start time.
    if (m_running)
        return;
    m_running = true;
    running().push_back(this);
    m_startTime = m_clock.now();
    // Restarting after a stop begins again at `from`, not where the stopped run left off.
    m_value = m_from;
    if (m_apply)
        m_apply(m_value);
    // With a zero or negative duration, `from` and then `to` are applied at once and the
    // completion gets true; no timer is made.
    if (m_duration <= dispatch::Clock::Duration::zero()) {
        finish();
        return;
    }
    // The timer runs on the animation's own clock, so advancing a manual clock drives the frames.
    m_frames = std::make_unique<dispatch::Timer>(m_clock, kFrameInterval, true, [this] { tick(); });
    m_frames->start();
}

void Animation::tick() {
    if (!m_running)
        return;
    const auto elapsed = m_clock.now() - m_startTime;
    // Reaching the end goes through finish, so the last value is exactly `to` rather than an eased
    // sample taken just short of it.
    if (elapsed >= m_duration) {
        finish();
        return;
    }
    // Example: duration 200 ms, elapsed 50 ms gives linear 0.25; InOutQuad maps that to 0.125, so
    // from 0 to 10 the value is 1.25.
    const qreal linear = std::chrono::duration<qreal>(elapsed) / std::chrono::duration<qreal>(m_duration);
    m_value = m_from + (m_to - m_from) * m_easing.valueForProgress(std::clamp(linear, 0.0, 1.0));
    if (m_apply)
        m_apply(m_value);
}

void Animation::stop() {
    if (!m_running)
        return;
    // The value stays at the last frame applied.
    complete(false);
}

void Animation::finish() {
    if (!m_running)
        return;
    m_value = m_to;
    if (m_apply)
        m_apply(m_value);
    complete(true);
}

void Animation::complete(bool finished) {
    m_running = false;
    // The timer is running this very call when a frame finishes the animation; invalidating it
    // (rather than destroying it) keeps it alive until the call returns.
    if (m_frames)
        m_frames->invalidate();
    std::erase(running(), this);
    if (m_completion) {
        // The completion is moved out and cleared before the call, so it runs at most once, even
        // if it stops or finishes this animation again.
        const Completion completion = std::move(m_completion);
        m_completion = nullptr;
        completion(finished);
    }
    emit done(finished);
    // Deletion is deferred so that completion and done handlers still touching this object see it
    // alive.
    if (m_deleteWhenDone)
        deleteLater();
}

void Animation::settleAll() {
    // Completions may start follow-up animations; they settle too, up to a bound that stops a
    // completion that restarts itself forever.
    for (int round = 0; round < 100 && !running().empty(); ++round) {
        // A copy is needed because finish removes entries and completions may add new ones while
        // the loop runs.
        const auto snapshot = running();
        for (Animation* animation : snapshot) {
            // An earlier completion may have stopped or destroyed this animation; only those still
            // listed are finished, so a destroyed one is never touched.
            if (std::find(running().begin(), running().end(), animation) != running().end())
                animation->finish();
        }
    }
}

int Animation::runningCount() {
    return static_cast<int>(running().size());
}

Animation* Animator::startKind(QObject* owner, const char* kind, qreal from, qreal to,
                               dispatch::Clock::Duration duration, Animation::Apply apply,
                               Animation::Completion completion, const QEasingCurve& easing) {
    if (kind) {
        // Stopping the older animation runs its completion with false before the new one applies
        // its first value.
        for (Animation* previous : owner->findChildren<Animation*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (previous->isRunning() && previous->objectName() == QLatin1String(kind))
                previous->stop();
        }
    }
    auto* animation = new Animation(from, to, duration, std::move(apply), owner, m_clock);
    if (kind)
        animation->setObjectName(QLatin1String(kind));
    animation->setEasing(easing);
    animation->setCompletion(std::move(completion));
    animation->setDeleteWhenDone(true);
    animation->start();
    return animation;
}

Animation* Animator::opacity(QWidget* widget, qreal to, dispatch::Clock::Duration duration,
                             Animation::Completion completion, const QEasingCurve& easing) {
    QPointer<QWidget> target(widget);
    return startKind(
        widget, "ui.opacity", opacityOf(widget), to, duration,
        [target](qreal value) {
            if (target)
                opacityEffect(target, true)->setOpacity(value);
        },
        std::move(completion), easing);
}

Animation* Animator::geometry(QWidget* widget, const QRect& to, dispatch::Clock::Duration duration,
                              Animation::Completion completion, const QEasingCurve& easing) {
    QPointer<QWidget> target(widget);
    // The start rectangle is captured once here; later moves of the widget made by other code are
    // overwritten by each frame.
    const QRectF from = widget->geometry();
    const QRectF end = to;
    return startKind(
        widget, "ui.geometry", 0.0, 1.0, duration,
        [target, from, end](qreal t) {
            if (!target)
                return;
            // Example: from (0,0 100x100) to (100,0 200x100) at t 0.5 gives (50,0 150x100),
            // rounded to whole pixels by toRect.
            const QRectF r(from.topLeft() + (end.topLeft() - from.topLeft()) * t,
                           from.size() + (end.size() - from.size()) * t);
            target->setGeometry(r.toRect());
        },
        std::move(completion), easing);
}

Animation* Animator::value(QObject* owner, qreal from, qreal to, dispatch::Clock::Duration duration,
                           Animation::Apply apply, Animation::Completion completion, const QEasingCurve& easing) {
    // Without a kind, value animations never stop each other.
    return startKind(owner, nullptr, from, to, duration, std::move(apply), std::move(completion), easing);
}

qreal Animator::opacityOf(const QWidget* widget) {
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(widget->graphicsEffect());
    // Reports 1 when the widget has no effect or an effect of another type.
    return effect ? effect->opacity() : 1.0;
}

}  // namespace ui

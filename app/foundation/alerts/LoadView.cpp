/*
 * Draws a dimmed overlay with a twelve-spoke spinner and fades its opacity, timed by single-shot
 * tasks on the injected Clock. The static helpers make overlays as children of a widget after
 * removing earlier ones. The view then filters its parent's resize events to stay centred or keep
 * its margins. Spin and fade each run as a chain of tasks whose ids sit in m_spinTask and
 * m_fadeTask, where a nonzero id means the chain runs. Each task holds a QPointer, so a task that
 * fires after deletion does nothing.
 */
#include "app/foundation/alerts/LoadView.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// At 16 ms per frame a fade is redrawn about 60 times a second.
constexpr dispatch::Clock::Duration kFadeFrame{16};

}  // namespace

LoadView::LoadView(QWidget* parent, const QRect& frame, dispatch::Clock& clock) : QWidget(parent), m_clock(&clock) {
    setObjectName(QStringLiteral("loadView"));
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(frame);
    if (parent) {
        // Stretching keeps the distances to the parent's edges that the frame had when made.
        const QRect bounds = parent->rect();
        // QRect::right() is left + width - 1, hence the -1. A parent 800 wide with a frame at x
        // 100 and width 200 gives right 299 and a right margin of 800 - 299 - 1 = 500.
        m_stretchMargins = QMargins(frame.left(), frame.top(), bounds.width() - frame.right() - 1,
                                    bounds.height() - frame.bottom() - 1);
        // Gives the view its parent's resize events, which eventFilter passes on to followParent.
        parent->installEventFilter(this);
    }
    // The spinner runs from construction until stopAnimating.
    startAnimating();
}

LoadView::~LoadView() {
    // A pending turn or fade step must never reach a destroyed view.
    stopAnimating();
    // Cancelling the fade drops its done callback unrun.
    if (m_fadeTask != 0) {
        m_clock->cancel(m_fadeTask);
    }
}

LoadView* LoadView::initWithFrame(QWidget* parent, const QRect& frame, dispatch::Clock& clock) {
    return new LoadView(parent, frame, clock);
}

LoadView* LoadView::showCentredIn(QWidget* view, dispatch::Clock& clock) {
    removeFrom(view);
    // Integer division centres the square: a 375 x 667 view puts it at (137, 283).
    const QRect frame((view->width() - kSmallSide) / 2, (view->height() - kSmallSide) / 2, kSmallSide, kSmallSide);
    auto* overlay = new LoadView(view, frame, clock);
    // Set after construction, so the stretch margins computed there go unused for this overlay.
    overlay->m_centred = true;
    // Starts invisible and fades in to kSmallAlpha.
    overlay->setAlpha(0);
    overlay->setCornerRadius(kSmallCornerRadius);
    overlay->show();
    overlay->raise();
    overlay->animateAlpha(kSmallAlpha, kFadeDuration);
    return overlay;
}

LoadView* LoadView::coverWhole(QWidget* window, dispatch::Clock& clock) {
    removeFrom(window);
    // The parent's full rect gives zero margins, so the overlay tracks the window's size exactly;
    // alpha stays at the default 1.0.
    auto* overlay = new LoadView(window, window->rect(), clock);
    overlay->show();
    overlay->raise();
    return overlay;
}

void LoadView::hideAndRemove(LoadView* view) {
    if (!view) {
        return;
    }
    QPointer<LoadView> guard(view);
    // The view is hidden and deleted only after the fade reaches 0; the guard skips this if the
    // view is gone by then.
    view->animateAlpha(0, kFadeDuration, [guard] {
        if (guard) {
            guard->hide();
            guard->deleteLater();
        }
    });
}

void LoadView::removeFrom(QWidget* view) {
    if (!view) {
        return;
    }
    for (LoadView* overlay : view->findChildren<LoadView*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Hidden at once so a screen never shows two overlays while the old one waits for deletion.
        overlay->hide();
        // Unparenting at once takes the overlay out of the next findChildren, and makes
        // eventFilter's parent check fail, so followParent never runs without a parent.
        overlay->setParent(nullptr);
        overlay->deleteLater();
    }
}

void LoadView::setAlpha(qreal alpha) {
    // Opacity is kept within 0 to 1 whatever the caller passes.
    m_alpha = std::clamp(alpha, 0.0, 1.0);
    update();
}

void LoadView::animateAlpha(qreal target, dispatch::Clock::Duration duration, std::function<void()> done) {
    // A new fade replaces a running one; the old done callback is overwritten below and never
    // runs.
    if (m_fadeTask != 0) {
        m_clock->cancel(m_fadeTask);
        m_fadeTask = 0;
    }
    // Starting from the current alpha lets a reversed fade continue smoothly from where the old
    // one stopped.
    m_fadeFrom = m_alpha;
    m_fadeTo = std::clamp(target, 0.0, 1.0);
    m_fadeStart = m_clock->now();
    m_fadeDuration = duration;
    m_fadeDone = std::move(done);
    // The first step runs synchronously, so a zero duration finishes, and runs done, before
    // animateAlpha returns.
    fadeStep();
}

void LoadView::fadeStep() {
    // Cleared first so isFading() is false while finishing, and any new fade started from done
    // keeps its own task id.
    m_fadeTask = 0;
    const auto elapsed = std::chrono::duration_cast<dispatch::Clock::Duration>(m_clock->now() - m_fadeStart);
    // With a duration of 300 and 150 elapsed, progress is 0.5, so a fade from 0 to 0.6 paints 0.3.
    const double progress =
        m_fadeDuration.count() <= 0 ? 1.0 : std::min(1.0, double(elapsed.count()) / double(m_fadeDuration.count()));
    setAlpha(m_fadeFrom + (m_fadeTo - m_fadeFrom) * progress);
    if (progress >= 1.0) {
        // Lands on the exact target rather than on a value with floating-point error.
        setAlpha(m_fadeTo);
        if (m_fadeDone) {
            // Moved out and cleared before the call, so a done that starts another fade keeps that
            // fade's callback.
            const std::function<void()> done = std::move(m_fadeDone);
            m_fadeDone = nullptr;
            done();
        }
        return;
    }
    // The last frame lands exactly on the end so that the fade finishes at its stated time.
    const auto left = m_fadeDuration - elapsed;
    QPointer<LoadView> guard(this);
    // With 290 ms of 300 elapsed, the next step waits 10 ms rather than 16, so the fade ends on
    // time.
    m_fadeTask = m_clock->callAfter(std::min(kFadeFrame, left), [guard] {
        if (guard) {
            guard->fadeStep();
        }
    });
}

void LoadView::setCornerRadius(int radius) {
    // Negative radii become 0, which paints square corners.
    m_cornerRadius = std::max(0, radius);
    update();
}

void LoadView::setIndicatorColor(const QColor& color) {
    m_indicatorColor = color;
    update();
}

void LoadView::startAnimating() {
    // Prevents a second spin chain running alongside the first.
    if (m_spinTask == 0) {
        scheduleSpin();
    }
}

void LoadView::stopAnimating() {
    if (m_spinTask != 0) {
        m_clock->cancel(m_spinTask);
        m_spinTask = 0;
        // Repaints so the spokes disappear, since paintEvent draws them only while animating.
        update();
    }
}

void LoadView::scheduleSpin() {
    QPointer<LoadView> guard(this);
    m_spinTask = m_clock->callAfter(kSpinnerStep, [guard] {
        // A task that fires after stopAnimating does nothing and schedules nothing.
        if (guard && guard->m_spinTask != 0) {
            // Steps run 0 to 11 and wrap; at 83 ms per step a full turn takes 996 ms.
            guard->m_step = (guard->m_step + 1) % kSpinnerSpokes;
            guard->update();
            guard->scheduleSpin();
        }
    });
}

QRect LoadView::indicatorRect() const {
    QRect indicator(0, 0, kIndicatorSize, kIndicatorSize);
    indicator.moveCenter(rect().center());
    return indicator;
}

bool LoadView::eventFilter(QObject* watched, QEvent* event) {
    // Reacts only to its parent's resizes and returns the base result, so events are not consumed.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        followParent();
    }
    return QWidget::eventFilter(watched, event);
}

void LoadView::followParent() {
    const QRect bounds = parentWidget()->rect();
    // The small overlay keeps its size and is re-centred; the others keep their margins.
    if (m_centred) {
        QRect frame = geometry();
        frame.moveCenter(bounds.center());
        setGeometry(frame);
    } else {
        // With margins (100, 50, 500, 50), a parent resized to 1000 x 600 gives a frame at (100,
        // 50) that is 400 wide and 500 high.
        setGeometry(bounds.marginsRemoved(m_stretchMargins));
    }
}

void LoadView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // View opacity multiplies the background's 0.6: at alpha 1 the veil is 0.6 black, and the
    // small overlay at 0.6 paints 0.36.
    painter.setOpacity(m_alpha);
    QColor background(Qt::black);
    background.setAlphaF(kBackgroundOpacity);
    if (m_cornerRadius > 0) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
        painter.fillPath(path, background);
    } else {
        painter.fillRect(rect(), background);
    }
    if (!isAnimating()) {
        return;  // a stopped indicator hides itself
    }
    // Twelve spokes; the one at the current step is brightest and the trail behind it fades out.
    const QRectF indicator(indicatorRect());
    const QPointF centre = indicator.center();
    const qreal outer = indicator.width() / 2.0;
    const qreal inner = outer * 0.45;
    QPen pen(m_indicatorColor);
    pen.setWidthF(outer * 0.2);
    pen.setCapStyle(Qt::RoundCap);
    for (int spoke = 0; spoke < kSpinnerSpokes; ++spoke) {
        // Age is how many steps ago a spoke was current. At step 3, spoke 1 has age 2 and spoke 4
        // has age (3 - 4 + 12) % 12 = 11.
        const int age = (m_step - spoke + kSpinnerSpokes) % kSpinnerSpokes;
        QColor colour = m_indicatorColor;
        // Alpha falls linearly from 1.0 at age 0 to 0.3 at age 11.
        colour.setAlphaF(1.0 - 0.7 * age / double(kSpinnerSpokes - 1));
        pen.setColor(colour);
        painter.setPen(pen);
        // The -π/2 offset puts spoke 0 at the top; with y pointing down, increasing angles go
        // clockwise.
        const double angle = 2.0 * M_PI * spoke / kSpinnerSpokes - M_PI / 2.0;
        const QPointF direction(std::cos(angle), std::sin(angle));
        // The outer end is pulled in by half the pen width, so the round cap stays inside the
        // indicator rectangle.
        painter.drawLine(centre + direction * inner, centre + direction * (outer - pen.widthF() / 2.0));
    }
}

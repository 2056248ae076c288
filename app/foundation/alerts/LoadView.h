#pragma once

#include "platform/core/Clock.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>

// The dimmed busy overlay: black at opacity 0.6 with a large white spinning activity indicator in its centre.
// Screens put it over themselves during long operations. Alpha is the whole view's opacity on top of the
// background's own; fades and the spinner's turns are driven by the Clock, so tests step them with a manual clock.
class LoadView : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kBackgroundOpacity = 0.6;
    static constexpr int kIndicatorSize = 37;
    static constexpr int kSmallSide = 100;
    static constexpr int kSmallCornerRadius = 15;
    static constexpr qreal kSmallAlpha = 0.6;
    static constexpr dispatch::Clock::Duration kFadeDuration{300};
    static constexpr dispatch::Clock::Duration kSpinnerStep{83};
    static constexpr int kSpinnerSpokes = 12;

    // Made for `frame` inside `parent`; it stretches with the parent in width and height.
    LoadView(QWidget* parent, const QRect& frame, dispatch::Clock& clock = dispatch::Clock::system());
    ~LoadView() override;

    static LoadView* initWithFrame(QWidget* parent, const QRect& frame,
                                   dispatch::Clock& clock = dispatch::Clock::system());

    // The small busy overlay of a screen: any LoadView already on `view` is removed, a 100 x 100 one with corner
    // radius 15 is centred on it (and stays centred when `view` is resized), starting at alpha 0 and fading to 0.6
    // in 0.3 seconds.
    static LoadView* showCentredIn(QWidget* view, dispatch::Clock& clock = dispatch::Clock::system());
    // The overlay over a whole window (no fade, no rounding); any LoadView already on `window` is removed.
    static LoadView* coverWhole(QWidget* window, dispatch::Clock& clock = dispatch::Clock::system());
    // Fades `view` to alpha 0 in 0.3 seconds, then removes it. Nothing for a null view.
    static void hideAndRemove(LoadView* view);
    // Removes every LoadView that is a direct child of `view`, at once.
    static void removeFrom(QWidget* view);

    qreal alpha() const { return m_alpha; }
    void setAlpha(qreal alpha);
    // Changes alpha linearly from its current value to `target` over `duration`; `done` runs at the end (not when
    // another fade or the view's destruction cuts it short).
    void animateAlpha(qreal target, dispatch::Clock::Duration duration, std::function<void()> done = {});
    bool isFading() const { return m_fadeTask != 0; }

    int cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(int radius);

    // The spinner's colour, white unless a screen whose own background is not the veil's asks for another.
    QColor indicatorColor() const { return m_indicatorColor; }
    void setIndicatorColor(const QColor& color);

    bool isAnimating() const { return m_spinTask != 0; }
    void startAnimating();
    void stopAnimating();
    // The spinner's current step (0 to 11) and its rectangle, which stays centred in the view.
    int spinnerStep() const { return m_step; }
    QRect indicatorRect() const;

    // Whether the view keeps its size and stays centred in its parent (the small overlay), rather than stretching.
    bool keepsCentred() const { return m_centred; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void followParent();
    void scheduleSpin();
    void fadeStep();

    dispatch::Clock* m_clock;
    qreal m_alpha = 1.0;
    int m_cornerRadius = 0;
    QColor m_indicatorColor = Qt::white;
    bool m_centred = false;
    QMargins m_stretchMargins;
    int m_step = 0;
    dispatch::Clock::TaskId m_spinTask = 0;

    dispatch::Clock::TaskId m_fadeTask = 0;
    qreal m_fadeFrom = 0;
    qreal m_fadeTo = 0;
    dispatch::Clock::TimePoint m_fadeStart;
    dispatch::Clock::Duration m_fadeDuration{0};
    std::function<void()> m_fadeDone;
};

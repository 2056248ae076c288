#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QPainterPath>
#include <QPoint>
#include <QRectF>
#include <QTimer>
#include <QWidget>

#include "bench/ThreadTime.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// What the benchmarks share: their options, reporting a figure against its goal, running the event loop until
// something happened, noting a widget's first paint, the median of a run's figures, freehand strokes to draw with,
// the frames of a scroll and the GUI loop's gaps.
namespace bench {

// Reads "--name N" pairs into the given counters; every value must be a positive whole number and every name one of
// those given. False for anything else.
bool parsePositiveOptions(int argc, char** argv, std::initializer_list<std::pair<const char*, int*>> options);

// `value` with `decimals` places, for the notes of a figure.
std::string fixed(double value, int decimals);

// Which side of its goal a figure must be on.
enum class Goal { Below, AtMost, Above, AtLeast };

// "<", "<=", ">" or ">=".
const char* comparisonSign(Goal comparison);

// Whether `value` is on the right side of `goal`; never for a value that is not a number.
bool holds(double value, Goal comparison, double goal);

// What starts the lines that ./dev bench gathers into its table.
inline constexpr const char* kFigurePrefix = "BENCH-FIGURE";

// Reports one figure with its goal, as two lines on standard output: one to read,
//   <name>: <value> <unit> (goal <comparison> <goal> <unit>[, not met])[; <detail>][; <note>]
// and one for ./dev bench's table, the prefix and then, tab-separated: this program's name, the figure's name, the
// value, the unit, the comparison, the goal, "yes" or "no" and the detail (what the value was worked out from, shown
// in the table; may be empty). The value is written with `decimals` places; a unit "x" (a ratio) follows the number
// directly. Standard output is flushed, so that the figures a benchmark reported before it crashed are not lost. True
// when the figure holds its goal.
bool figure(const std::string& name, double value, const std::string& unit, Goal comparison, double goal,
            int decimals = 1, const std::string& note = {}, const std::string& detail = {});

// Reports a frame or a gap of the GUI thread judged by its wall time less the thread's run-queue wait (ThreadTime.h),
// in ms, with its wall time and its wait as the detail; without a known wait it is judged by its wall time, and the
// detail says so.
bool stretchFigure(const std::string& name, const Stretch& stretch, Goal comparison, double goal, int decimals = 1,
                   const std::string& note = {});

// Runs the event loop until `done` answers true; false when `limitMs` passed first.
bool spin(const std::function<bool()>& done, qint64 limitMs = 600000);

// 0 for no values.
double median(std::vector<double> values);

// A freehand-like stroke of `points` points from the left to the right side of `band`, waving up and down within it;
// each `index` waves differently.
QPainterPath wavyStroke(const QRectF& band, int index, int points);

// The gaps of the GUI loop, measured on the GUI thread by whoever ticks it on each turn (a timer): the worst gap
// judged by its wall time less the thread's run-queue wait, and the most CPU time the thread spent in one gap.
class GapMeter {
public:
    GapMeter() : m_atTick(ThreadClocks::now()) {}
    // Ends the gap now and starts the next. True when the gap that ended is the worst so far.
    bool tick() {
        const ThreadClocks now = ThreadClocks::now();
        const Stretch gap = between(m_atTick, now);
        m_atTick = now;
        m_worstCpuMs = std::max(m_worstCpuMs, gap.cpuMs);
        const bool worst = m_gaps++ == 0 || gap.judgedMs() > m_worst.judgedMs();
        if (worst) {
            m_worst = gap;
        }
        return worst;
    }
    // Starts the next gap now without counting the time since the last tick (work measured on its own).
    void restart() { m_atTick = ThreadClocks::now(); }
    // The gap with the longest judged time; an empty one before the first tick.
    const Stretch& worst() const { return m_worst; }
    double worstCpuMs() const { return m_worstCpuMs; }

private:
    ThreadClocks m_atTick;
    Stretch m_worst;
    double m_worstCpuMs = 0;
    long m_gaps = 0;
};

// While it lives, a timer of `intervalMs` (0: every turn of the event loop) ticks a GapMeter. tick() counts the last
// stretch too, which may end before the timer's next tick.
class GapWatch : public GapMeter {
public:
    explicit GapWatch(int intervalMs = 10, Qt::TimerType type = Qt::CoarseTimer) {
        m_ticker.setInterval(intervalMs);
        m_ticker.setTimerType(type);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { tick(); });
        m_ticker.start();
        restart();
    }
    void stop() { m_ticker.stop(); }

private:
    QTimer m_ticker;
};

// The value below which `fraction` of `values` lie (0.99: the 99th percentile); 0 for no values.
double percentile(std::vector<double> values, double fraction);

// The frames of a scroll: each frame whole (its wall time, run-queue wait and the GUI thread's CPU time), and the wall
// time of its placing and configuring of the cells before the paint, in ms.
struct ScrollFrames {
    std::vector<Stretch> frames;
    std::vector<double> placing;
    std::size_t size() const { return frames.size(); }
};

// Reports a scroll's frames against the frame goals (median under 8 ms, worst and 99th percentile under 16 ms), each
// frame judged by its wall time less the GUI thread's run-queue wait, and in the GUI thread's CPU time; each figure's
// name starts with `scroll` ("scrolling, ...").
void reportScroll(const std::string& scroll, const ScrollFrames& frames);

// Scrolls a collection or table view from its top to its end, a third of the viewport each frame, painting every
// frame. What arrived meanwhile (pictures, covers) is handled between the frames, as on a device.
template <class ScrollingView>
ScrollFrames scrollEndToEnd(ScrollingView* view) {
    ScrollFrames frames;
    const int step = std::max(1, view->viewport()->height() / 3);
    const int end = view->contentSize().height() - view->viewport()->height();
    for (int y = 0; y <= end; y += step) {
        const ThreadClocks start = ThreadClocks::now();
        QElapsedTimer placing;
        placing.start();
        view->setContentOffset(QPoint(0, y));
        view->layoutIfNeeded();
        frames.placing.push_back(placing.nsecsElapsed() / 1e6);
        view->viewport()->repaint();
        frames.frames.push_back(between(start, ThreadClocks::now()));
        QCoreApplication::processEvents();
    }
    return frames;
}

// Notes the first paint of a widget, or with `Inside` of the widget or any widget in it. A view whose rows cover it
// with opaque cells gets no paint event of its own: Qt paints only the cells, so a watch on the view alone would never
// fire and a wait for it would run to its limit.
class PaintWatch final : public QObject {
public:
    enum Scope { Widget, Inside };
    explicit PaintWatch(QWidget* widget, Scope scope = Widget);
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_widget;
    Scope m_scope;
};

}  // namespace bench

#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QPainterPath>
#include <QPoint>
#include <QRectF>
#include <QTimer>
#include <QWidget>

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
//   <name>: <value> <unit> (goal <comparison> <goal> <unit>[, not met])[; <note>]
// and one for ./dev bench's table, the prefix and then, tab-separated: this program's name, the figure's name, the
// value, the unit, the comparison, the goal and "yes" or "no". The value is written with `decimals` places; a unit
// "x" (a ratio) follows the number directly. Standard output is flushed, so that the figures a benchmark reported
// before it crashed are not lost. True when the figure holds its goal.
bool figure(const std::string& name, double value, const std::string& unit, Goal comparison, double goal,
            int decimals = 1, const std::string& note = {});

// Runs the event loop until `done` answers true; false when `limitMs` passed first.
bool spin(const std::function<bool()>& done, qint64 limitMs = 600000);

// 0 for no values.
double median(std::vector<double> values);

// A freehand-like stroke of `points` points from the left to the right side of `band`, waving up and down within it;
// each `index` waves differently.
QPainterPath wavyStroke(const QRectF& band, int index, int points);

// The CPU time the calling thread has used, in ms. Unlike the wall clock it does not count the time the thread
// waited for a core, which on a loaded machine can make any one frame of a run the slowest.
double threadCpuMs();
// The CPU time the whole process (every thread) has used, in ms.
double processCpuMs();

// While it lives, notes the GUI loop's worst gap between two ticks of a 10 ms timer, and the most CPU time the GUI
// thread spent between two ticks (the gap less what a loaded machine adds by not giving the thread a core). tick()
// counts the last stretch too, which may end before the timer's next tick.
class GapWatch {
public:
    GapWatch() {
        m_ticker.setInterval(10);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { tick(); });
        m_ticker.start();
        m_sinceTick.start();
        m_cpuAtTick = threadCpuMs();
    }
    void tick() {
        m_worstGapMs = std::max(m_worstGapMs, double(m_sinceTick.nsecsElapsed()) / 1e6);
        const double cpu = threadCpuMs();
        m_worstGapCpuMs = std::max(m_worstGapCpuMs, cpu - m_cpuAtTick);
        m_cpuAtTick = cpu;
        m_sinceTick.restart();
    }
    double worstGapMs() const { return m_worstGapMs; }
    double worstGapCpuMs() const { return m_worstGapCpuMs; }

private:
    QTimer m_ticker;
    QElapsedTimer m_sinceTick;
    double m_cpuAtTick = 0;
    double m_worstGapMs = 0;
    double m_worstGapCpuMs = 0;
};

// The value below which `fraction` of `values` lie (0.99: the 99th percentile); 0 for no values.
double percentile(std::vector<double> values, double fraction);

// The frames of a scroll, in ms: each frame whole, its placing and configuring of the cells before the paint, and
// the GUI thread's CPU time in the frame.
struct ScrollFrames {
    std::vector<double> times;
    std::vector<double> placing;
    std::vector<double> cpu;
    // 0 for no frames.
    double worst() const { return times.empty() ? 0.0 : *std::max_element(times.begin(), times.end()); }
    double worstCpu() const { return cpu.empty() ? 0.0 : *std::max_element(cpu.begin(), cpu.end()); }
};

// Reports a scroll's frames against the frame goals (median under 8 ms, worst and 99th percentile under 16 ms), in
// wall time and in the GUI thread's CPU time; each figure's name starts with `scroll` ("scrolling, ...").
void reportScroll(const std::string& scroll, const ScrollFrames& frames);

// Scrolls a collection or table view from its top to its end, a third of the viewport each frame, painting every
// frame. What arrived meanwhile (pictures, covers) is handled between the frames, as on a device.
template <class ScrollingView>
ScrollFrames scrollEndToEnd(ScrollingView* view) {
    ScrollFrames frames;
    const int step = std::max(1, view->viewport()->height() / 3);
    const int end = view->contentSize().height() - view->viewport()->height();
    for (int y = 0; y <= end; y += step) {
        QElapsedTimer frame;
        const double cpuStart = threadCpuMs();
        frame.start();
        view->setContentOffset(QPoint(0, y));
        view->layoutIfNeeded();
        frames.placing.push_back(frame.nsecsElapsed() / 1e6);
        view->viewport()->repaint();
        frames.times.push_back(frame.nsecsElapsed() / 1e6);
        frames.cpu.push_back(threadCpuMs() - cpuStart);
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

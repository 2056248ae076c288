/*
 * Implements the benchmarks' shared helpers: option parsing, reporting figures against goals,
 * waiting on the event loop, order statistics, test strokes and paint detection. A figure is
 * judged by holds and formatted by fixed. figure then prints one readable line and one
 * tab-separated line that starts with kFigurePrefix, and flushes. reportScroll turns a scroll's
 * frames into five such figures through stretchFigure and figure. PaintWatch sets its public
 * painted flag from an event filter, installed either on the widget or on the whole application.
 */
#include "bench/BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <cerrno>  // program_invocation_short_name: the name the table files a figure under
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {

bool parsePositiveOptions(int argc, char** argv, std::initializer_list<std::pair<const char*, int*>> options) {
    // An odd argc means the program name followed by whole name–value pairs, e.g. "--docs 5" gives
    // 3; an even count leaves a name without a value.
    if (argc % 2 == 0) {
        return false;
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        // atoi yields 0 for non-numeric text, so such a value fails the positive check below; a
        // repeated name simply overwrites the earlier value.
        const int value = std::atoi(argv[i + 1]);
        const auto option = std::find_if(options.begin(), options.end(),
                                         [&](const auto& known) { return std::strcmp(argv[i], known.first) == 0; });
        if (value <= 0 || option == options.end()) {
            return false;
        }
        *option->second = value;
    }
    return true;
}

std::string fixed(double value, int decimals) {
    char text[64];
    // Places are clamped to 0..9, e.g. fixed(12.345, 1) gives "12.3".
    std::snprintf(text, sizeof text, "%.*f", std::clamp(decimals, 0, 9), value);
    return text;
}

const char* comparisonSign(Goal comparison) {
    switch (comparison) {
        case Goal::Below:
            return "<";
        case Goal::AtMost:
            return "<=";
        case Goal::Above:
            return ">";
        case Goal::AtLeast:
            return ">=";
    }
    return "?";
}

bool holds(double value, Goal comparison, double goal) {
    switch (comparison) {
        case Goal::Below:
            // Every comparison with NaN is false, so a NaN value never holds and is reported as
            // not met.
            return value < goal;
        case Goal::AtMost:
            return value <= goal;
        case Goal::Above:
            return value > goal;
        case Goal::AtLeast:
            return value >= goal;
    }
    return false;
}

namespace {

// A field of the table's line: tabs and line breaks would split it.
std::string field(const std::string& text) {
    // Tabs and line breaks become spaces, so the field adds no extra column or line to the table
    // row.
    std::string out = text;
    std::replace_if(
        out.begin(), out.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    return out;
}

// "12.5 ms", "1.87x", "300" (no unit).
std::string withUnit(const std::string& number, const std::string& unit) {
    if (unit.empty()) {
        return number;
    }
    return unit == "x" ? number + unit : number + ' ' + unit;
}

std::string formattedGoal(double goal) {
    char text[64];
    // %g drops trailing zeros, so goals read as "8" or "1.2".
    std::snprintf(text, sizeof text, "%g", goal);
    return text;
}

}  // namespace

bool figure(const std::string& name, double value, const std::string& unit, Goal comparison, double goal, int decimals,
            const std::string& note, const std::string& detail) {
    const bool held = holds(value, comparison, goal);
    const std::string number = fixed(value, decimals);
    const std::string goalNumber = formattedGoal(goal);
    // E.g. a ratio prints as "1.05x (goal <= 1.2x)"; other units get a space, as in "7.10 ms".
    std::printf("%s: %s (goal %s %s%s)%s%s%s%s\n", name.c_str(), withUnit(number, unit).c_str(),
                comparisonSign(comparison), withUnit(goalNumber, unit).c_str(), held ? "" : ", not met",
                detail.empty() ? "" : "; ", detail.c_str(), note.empty() ? "" : "; ", note.c_str());
    // program_invocation_short_name is glibc's short program name, the table's first column after
    // the prefix.
    std::printf("%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", kFigurePrefix, field(program_invocation_short_name).c_str(),
                field(name).c_str(), number.c_str(), field(unit).c_str(), comparisonSign(comparison),
                goalNumber.c_str(), held ? "yes" : "no", field(detail).c_str());
    std::fflush(stdout);
    return held;
}

bool stretchFigure(const std::string& name, const Stretch& stretch, Goal comparison, double goal, int decimals,
                   const std::string& note) {
    return figure(name, stretch.judgedMs(), "ms", comparison, goal, decimals, note, stretchDetail(stretch, decimals));
}

bool spin(const std::function<bool()>& done, qint64 limitMs) {
    QElapsedTimer timer;
    timer.start();
    // The loop sleeps until the next event, as the app's own loop does. Polling took a whole core away from the
    // measured code's workers, the emulator's threads and the rest of a loaded machine, so that figures grew with
    // the load for want of the core the wait itself held. The tick bounds how late a condition that changes on
    // another thread without posting an event is seen, and lets the limit end a wait where nothing happens.
    QTimer tick;
    // The 1 ms precise tick wakes the WaitForMoreEvents wait at least about every millisecond, so
    // done and the limit are rechecked even without other events.
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(1);
    while (!done()) {
        // The limit is only checked between event batches, so a long batch can overrun it.
        if (timer.elapsed() > limitMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    // Nearest rank with rounding: 5 values at 0.99 give 0.99·4+0.5 = 4.46, index 4; min keeps
    // fractions above 1 on the last value.
    const auto index = static_cast<std::size_t>(fraction * double(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    // For an even count this takes the upper middle without averaging: 4 values give index 2.
    return values[values.size() / 2];
}

QPainterPath wavyStroke(const QRectF& band, int index, int points) {
    QPainterPath path;
    const double phase = index * 0.37;
    for (int i = 0; i < points; ++i) {
        // t stops at (points−1)/points, so the stroke ends just short of the right edge; sin·cos
        // stays within ±1, keeping y inside the band.
        const double t = double(i) / points;
        const QPointF point(
            band.left() + band.width() * t,
            band.center().y() + band.height() / 2 * std::sin(phase + 9 * t) * std::cos(phase * 0.5 + 3 * t));
        i == 0 ? path.moveTo(point) : path.lineTo(point);
    }
    return path;
}

PaintWatch::PaintWatch(QWidget* widget, Scope scope) : m_widget(widget), m_scope(scope) {
    // Inside filters every object's events application-wide, since child cells can paint without
    // the watched widget getting a paint event.
    if (scope == Inside) {
        QCoreApplication::instance()->installEventFilter(this);
    } else {
        widget->installEventFilter(this);
    }
}

bool PaintWatch::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        if (m_scope == Widget) {
            // With Widget scope the filter only sees the watched widget's events, so any paint is
            // its own.
            painted = true;
        } else if (watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            // painted only ever turns true; later paints never clear it.
            painted = painted || widget == m_widget || m_widget->isAncestorOf(widget);
        }
    }
    // Never consumes the event, so painting proceeds as without the watch.
    return QObject::eventFilter(watched, event);
}

void reportScroll(const std::string& scroll, const ScrollFrames& frames) {
    std::vector<double> cpu;
    for (const Stretch& frame : frames.frames) {
        cpu.push_back(frame.cpuMs);
    }
    // The fractions 0.5, 1.0 and 0.99 map to the 8, 16 and 16 ms goals; the CPU figures use the
    // frames' cpuMs alone.
    stretchFigure(scroll + ", median frame", stretchAt(frames.frames, 0.5), Goal::Below, 8, 2);
    stretchFigure(scroll + ", worst frame", stretchAt(frames.frames, 1.0), Goal::Below, 16, 2);
    figure(scroll + ", GUI thread's CPU, median frame", median(cpu), "ms", Goal::Below, 8, 2);
    figure(scroll + ", GUI thread's CPU, worst frame", percentile(cpu, 1.0), "ms", Goal::Below, 16, 2);
    stretchFigure(scroll + ", 99th percentile frame", stretchAt(frames.frames, 0.99), Goal::Below, 16, 2);
}

}  // namespace bench

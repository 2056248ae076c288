#pragma once

#include "platform/core/Clock.h"

#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <chrono>

// Drives the UI layer offscreen the way a user would: synthesised mouse input, answers to alerts, time moved on a
// manual clock, and screenshots. Linked only by tests.
namespace ui::testkit {

using Duration = dispatch::Clock::Duration;

// Fusion style, its standard palette and the bundled DejaVu Sans as application font, so that screenshots come out
// the same on every machine. Call once per test binary before making widgets; later calls do nothing.
void useStableRendering();

// A press and release at `pos` (widget coordinates; the centre when omitted), delivered to the deepest child there.
void tap(QWidget* widget, QPoint pos = QPoint(-1, -1));
// The same at a point of the window that `widget` belongs to.
void tapAt(QWidget* window, QPoint windowPos);
// Press, release, double-click press, release: the sequence a window system gives for two quick taps.
void doubleTap(QWidget* widget, QPoint pos = QPoint(-1, -1));
// Press, `hold` of time on `clock` (so recognisers driven by the clock fire), release.
void longPress(QWidget* widget, dispatch::ManualClock& clock, Duration hold = Duration(800),
               QPoint pos = QPoint(-1, -1));
// Press at `from`, `steps` moves to `to`, release at `to`; `clock` (when given) moves on by `perStep` each move.
void drag(QWidget* widget, QPoint from, QPoint to, int steps = 8, dispatch::ManualClock* clock = nullptr,
          Duration perStep = Duration(16));

// A turn of the wheel over `pos` of `widget` (the centre when omitted), delivered to the deepest child there and
// passed on to its parents as a real one is: `angle` in eighths of a degree, 120 a notch, negative towards the end
// of a list. `pixels` adds a touchpad's pixel delta.
void wheel(QWidget* widget, int angle, QPoint pos = QPoint(-1, -1), QPoint pixels = QPoint());
// A press and release of `key` with `modifiers`, sent to the widget with the keyboard focus, as a keyboard does.
// False when no widget has the focus.
bool pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Presses the button titled `title` of the visible alert or action sheet: a tap on its widget when the alert is
// drawn, else the host's own answer. False when there is no such enabled button.
bool pressAlertButton(const QString& title);
// The visible alert's title, "(untitled)" for one without; empty when none is up.
QStringList visibleAlerts();
// One line per thing shown over the key window's screens, bottom to top: "presented: <title or class>" for each
// presented controller, then "alert: <title>" or "sheet: <title>".
QStringList presented();

// Moves the clock on, then delivers the deletions that fades and dismissals left behind.
void advance(dispatch::ManualClock& clock, Duration by);
// Runs every clock-driven animation to its end: moves the clock by `atMost`, then jumps whatever still runs.
void settle(dispatch::ManualClock& clock, Duration atMost = Duration(2000));

// The folder for screenshots: $FOLIORO_TEST_ARTIFACTS, else "test-artifacts" in the build tree; made on demand.
QString artifactsDir();
// Saves `widget` as "<name>.png" in the artifacts folder; answers the file's path, empty on failure.
QString grabPng(QWidget* widget, const QString& name);

}  // namespace ui::testkit

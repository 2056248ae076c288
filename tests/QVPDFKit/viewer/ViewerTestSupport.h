#pragma once

#include "platform/core/Clock.h"

#include <QPoint>
#include <QWidget>

namespace viewertest {

// A finger moving across `strip` from `from` to `to` (strip coordinates), as a window system delivers it: every
// event goes to the widget pressed first (the grab), with positions measured from the screen, so the content moving
// under the finger does not feed back into the drag. `clock` moves on `perStepMs` each move.
void swipe(QWidget* strip, QPoint from, QPoint to, int steps, dispatch::ManualClock& clock, int perStepMs = 16);

// Runs the event loop until the kit's render scheduler and every page image under `root` are idle, then settles
// the fades on `clock`; false when that did not happen in time.
bool waitForRenders(QWidget* root, dispatch::ManualClock& clock);

}  // namespace viewertest

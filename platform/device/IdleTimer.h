#pragma once

namespace device {

// Whether the screen may dim and lock while the user is idle. Long transfers switch the idle timer off so that the
// device does not lock under them. On a Linux desktop this holds an inhibition of the session's screen saver
// (org.freedesktop.ScreenSaver) while switched off; where that service is missing the switch is only remembered.
// Thread-safe; switching to the state already set does nothing.
void setIdleTimerDisabled(bool disabled);
bool isIdleTimerDisabled();

}  // namespace device

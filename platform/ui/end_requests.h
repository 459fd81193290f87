// What asks a window program to end from outside: SIGINT (Ctrl+C), SIGTERM (a logout,
// `systemctl --user stop`, a phone's app switcher, a shutdown), SIGHUP (the terminal closed) and
// the session manager's end of the session. Each arrives as a message to the program's main window,
// which ends the way its own exit does.
//
// The signals are caught (not blocked), so that the programs this one starts (the help viewer's
// handler) get the usual dispositions and mask.
//
// Thread contract: user-interface thread, once, after the Application exists.
#pragma once

#include <cstdint>

#include "platform/ui/window.h"

namespace platform::ui {

// Posts `message` to `window` for every request to end. False when the signals cannot be caught
// (they then end the program as before).
bool WatchEndRequests(Window& window, uint32_t message);

}  // namespace platform::ui

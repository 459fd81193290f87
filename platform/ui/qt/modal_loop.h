// The modal run of a top-level window, the same for a dialog and a property sheet: the window is
// shown application-modal and a loop of its own runs until the window ends it; the window is
// hidden again after.
//
// Thread contract: user-interface thread.
#pragma once

#include "platform/ui/window.h"

namespace platform::ui {

// Runs the loop; returns the result EndModalLoop gave it.
int RunModalLoop(Window& window);
// Ends the window's loop with `result`; false when no loop runs (nothing is done then).
bool EndModalLoop(Window& window, int result);
// Whether the window's loop is running.
bool InModalLoop(const Window& window);

}  // namespace platform::ui

// A touch screen has no right button: a finger held still on a control for the platform's
// press-and-hold time asks that control for its context menu, as a right click does. Qt Widgets
// does not make that request from touch by itself on Linux.
//
// Thread contract: user-interface thread.
#pragma once

namespace platform::ui {

// Watches every widget of the application from now on; once is enough, again does nothing.
void InstallTouchHoldContextMenu();

}  // namespace platform::ui

// Keeping the machine awake while the server runs: one step counts as user activity for the
// desktop, so that its screen saver and idle suspend start their countdown again. No key or other
// input reaches any program.
//
// On X11 the step resets the X server's idle time (XResetScreenSaver, through libX11 loaded at
// the first step), which screen savers and power managers follow; where the session bus has
// org.freedesktop.ScreenSaver it also calls its SimulateUserActivity (not waiting for an answer).
// Where neither exists the step does nothing.
//
// On Wayland nothing counts as activity from outside: the first step takes an inhibition of the
// idle time through the desktop portal (org.freedesktop.portal.Inhibit, flag idle), else through
// org.freedesktop.ScreenSaver's Inhibit, and holds it until ReleaseKeepAwake. The steps and the
// release do not wait for the desktop's answers (a slow or hung portal cannot stop the window);
// only ReleaseKeepAwakeAtEnd waits, a few seconds at most.
//
// Thread contract: user-interface thread.
#pragma once

#include <functional>

namespace platform::ui {

void KeepAwakeStep();
// Ends an inhibition the steps hold, or one still asked for once its answer comes (nothing when
// none is held): when the serving stops and when the setting is turned off.
void ReleaseKeepAwake();
// The same at the program's end, waiting until the desktop has the release.
void ReleaseKeepAwakeAtEnd();

// Stands in for the step (tests count the calls). An empty hook restores the real step.
using KeepAwakeHook = std::function<void()>;
void SetKeepAwakeHook(KeepAwakeHook hook);

}  // namespace platform::ui

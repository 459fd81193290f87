// The system's low-memory warning as a window message: the freedesktop low-memory monitor's
// LowMemoryWarning signal on the system bus (object /org/freedesktop/LowMemoryMonitor, interface
// org.freedesktop.LowMemoryMonitor) posts `message` to the window. Without a system bus, or
// without the monitor, nothing is ever posted and nothing is reported.
//
// Thread contract: user-interface thread. The watch ends with the window.
#pragma once

#include <cstdint>

namespace platform::ui {

class Window;

void WatchLowMemory(Window& window, uint32_t message);

}  // namespace platform::ui

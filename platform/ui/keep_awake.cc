#include "platform/ui/keep_awake.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <cstdlib>
#include <string>

namespace platform::ui {
namespace {

KeepAwakeHook& Hook() {
  static KeepAwakeHook hook;
  return hook;
}

// libX11, loaded at the first step where an X display is named. The program links no X library:
// on Wayland without Xwayland, and headless, it is never loaded.
class XScreenSaverReset {
 public:
  XScreenSaverReset() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return;
    library_ = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!library_) return;
    auto open = reinterpret_cast<void* (*)(const char*)>(dlsym(library_, "XOpenDisplay"));
    reset_ = reinterpret_cast<int (*)(void*)>(dlsym(library_, "XResetScreenSaver"));
    flush_ = reinterpret_cast<int (*)(void*)>(dlsym(library_, "XFlush"));
    if (open && reset_ && flush_) display_ = open(nullptr);
  }
  XScreenSaverReset(const XScreenSaverReset&) = delete;
  XScreenSaverReset& operator=(const XScreenSaverReset&) = delete;

  // The connection stays open for the rest of the program; the X server drops it at the exit.
  void Reset() {
    if (!display_) return;
    reset_(display_);
    flush_(display_);
  }

 private:
  void* library_ = nullptr;
  void* display_ = nullptr;
  int (*reset_)(void*) = nullptr;
  int (*flush_)(void*) = nullptr;
};

// Only a session bus that is really there: asking for one that is not would make libdbus try to
// start one (autolaunch).
bool HasSessionBus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat st;
  return stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

void SimulateUserActivity() {
  if (!HasSessionBus()) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
      QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("SimulateUserActivity"));
  // A desktop without a screen saver service answers with an error, which nobody waits for.
  call.setAutoStartService(false);
  bus.send(call);
}

}  // namespace

void KeepAwakeStep() {
  if (Hook()) {
    Hook()();
    return;
  }
  static XScreenSaverReset x11;
  x11.Reset();
  SimulateUserActivity();
}

void SetKeepAwakeHook(KeepAwakeHook hook) { Hook() = std::move(hook); }

}  // namespace platform::ui

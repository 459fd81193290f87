#include "platform/ui/keep_awake.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QGuiApplication>
#include <QVariantMap>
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

// The inhibition held on Wayland: the portal's request object, or the screen saver's cookie.
struct Inhibition {
  QDBusObjectPath request;
  uint cookie = 0;
  bool held() const { return !request.path().isEmpty() || cookie != 0; }
};

Inhibition& Held() {
  static Inhibition inhibition;
  return inhibition;
}

const QString kReason = QStringLiteral("vorsend is serving FTP clients");
constexpr int kCallMs = 3000;
constexpr uint kInhibitIdle = 8;

void HoldInhibition() {
  Inhibition& held = Held();
  if (held.held() || !HasSessionBus()) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage inhibit = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.portal.Desktop"),
      QStringLiteral("/org/freedesktop/portal/desktop"),
      QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
  // The window is not named: Qt exports no Wayland handle for it, and the portal takes "".
  inhibit << QString() << kInhibitIdle << QVariantMap{{QStringLiteral("reason"), kReason}};
  QDBusMessage reply = bus.call(inhibit, QDBus::Block, kCallMs);
  if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
    held.request = qvariant_cast<QDBusObjectPath>(reply.arguments().first());
    if (held.held()) return;
  }
  QDBusMessage screen_saver = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
      QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Inhibit"));
  screen_saver << QStringLiteral("vorsend") << kReason;
  reply = bus.call(screen_saver, QDBus::Block, kCallMs);
  if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
    held.cookie = reply.arguments().first().toUInt();
  }
}

bool OnWayland() { return QGuiApplication::platformName().startsWith(QStringLiteral("wayland")); }

}  // namespace

void KeepAwakeStep() {
  if (Hook()) {
    Hook()();
    return;
  }
  if (OnWayland()) {
    HoldInhibition();
    return;
  }
  static XScreenSaverReset x11;
  x11.Reset();
  SimulateUserActivity();
}

void ReleaseKeepAwake() {
  Inhibition& held = Held();
  if (!held.held()) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  QDBusMessage release =
      held.cookie != 0
          ? QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                           QStringLiteral("/org/freedesktop/ScreenSaver"),
                                           QStringLiteral("org.freedesktop.ScreenSaver"),
                                           QStringLiteral("UnInhibit"))
          : QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.portal.Desktop"), held.request.path(),
                QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Close"));
  if (held.cookie != 0) release << held.cookie;
  // Waited for: at the end the process may be gone before a message only queued is sent.
  bus.call(release, QDBus::Block, kCallMs);
  held = {};
}

void SetKeepAwakeHook(KeepAwakeHook hook) { Hook() = std::move(hook); }

}  // namespace platform::ui

#include "platform/ui/keep_awake.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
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

// The inhibition held on Wayland: the portal's request object, or the screen saver's cookie. The
// desktop is never waited for while the window runs: a call is sent, and its answer taken when it
// comes, so a portal that is slow or hung cannot stop the window.
struct Inhibition {
  QDBusObjectPath request;
  uint cookie = 0;
  bool asking = false;  // an Inhibit call is on its way
  bool wanted = false;  // false once released: an answer still to come is closed when it comes
  bool held() const { return !request.path().isEmpty() || cookie != 0; }
};

Inhibition& Held() {
  static Inhibition inhibition;
  return inhibition;
}

const QString kReason = QStringLiteral("vorsend is serving FTP clients");
// For the release at the end, which is waited for.
constexpr int kCallMs = 3000;
constexpr uint kInhibitIdle = 8;

// Sends the call; `then` gets the answer (a reply, or the error of a call the bus gave up on) on
// this thread, from its event loop. A call still unanswered at the end goes with the application.
template <typename Then>
void CallThen(QDBusConnection bus, const QDBusMessage& call, Then then) {
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [then](QDBusPendingCallWatcher* answered) {
                     answered->deleteLater();
                     then(answered->reply());
                   });
}

bool Answered(const QDBusMessage& reply) {
  return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
}

QDBusMessage ReleaseCall(const Inhibition& held) {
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
  return release;
}

// The answer to an Inhibit: kept, or released at once when the serving ended meanwhile.
void Took(QDBusConnection bus) {
  Inhibition& held = Held();
  held.asking = false;
  if (held.held() && !held.wanted) {
    bus.send(ReleaseCall(held));
    held = {};
  }
}

void AskScreenSaver(QDBusConnection bus) {
  QDBusMessage inhibit = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
      QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Inhibit"));
  inhibit << QStringLiteral("vorsend") << kReason;
  CallThen(bus, inhibit, [bus](const QDBusMessage& reply) {
    if (Answered(reply)) Held().cookie = reply.arguments().first().toUInt();
    Took(bus);
  });
}

void HoldInhibition() {
  Inhibition& held = Held();
  held.wanted = true;
  if (held.held() || held.asking || !HasSessionBus()) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage inhibit = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.portal.Desktop"),
      QStringLiteral("/org/freedesktop/portal/desktop"),
      QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
  // The window is not named: Qt exports no Wayland handle for it, and the portal takes "".
  inhibit << QString() << kInhibitIdle << QVariantMap{{QStringLiteral("reason"), kReason}};
  held.asking = true;
  CallThen(bus, inhibit, [bus](const QDBusMessage& reply) {
    if (Answered(reply)) {
      Held().request = qvariant_cast<QDBusObjectPath>(reply.arguments().first());
    }
    if (Held().held()) {
      Took(bus);
    } else {
      AskScreenSaver(bus);
    }
  });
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
  held.wanted = false;
  if (!held.held()) return;
  QDBusConnection::sessionBus().send(ReleaseCall(held));
  held = {};
}

void ReleaseKeepAwakeAtEnd() {
  Inhibition& held = Held();
  held.wanted = false;
  if (!held.held()) return;
  // Waited for: the process may be gone before a message only queued is sent.
  QDBusConnection::sessionBus().call(ReleaseCall(held), QDBus::Block, kCallMs);
  held = {};
}

void SetKeepAwakeHook(KeepAwakeHook hook) { Hook() = std::move(hook); }

}  // namespace platform::ui

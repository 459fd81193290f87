#include "platform/ui/end_requests.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <cerrno>

#include "platform/interrupted_calls.h"

namespace platform::ui {
namespace {

// The handler's only work: a byte into the pipe, which the user-interface thread watches.
int g_signal_pipe[2] = {-1, -1};

void OnEndSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] ssize_t ignored = write(g_signal_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

bool WatchEndRequests(Window& window, uint32_t message) {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return false;
  std::shared_ptr<MessageTarget> target = window.message_target();
  // The session manager asks the program to save its data before the session ends: the window
  // ends, which saves the settings.
  QObject::connect(app, &QGuiApplication::commitDataRequest, app,
                   [target, message](QSessionManager&) { target->Post(message, 0, 0); });

  if (g_signal_pipe[0] >= 0) return true;
  if (pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  auto* notifier = new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, app);
  QObject::connect(notifier, &QSocketNotifier::activated, app, [target, message] {
    char bytes[16];
    while (internal::RetryInterrupted([&] { return read(g_signal_pipe[0], bytes, sizeof bytes); }) >
           0) {
    }
    target->Post(message, 0, 0);
  });
  struct sigaction action = {};
  action.sa_handler = &OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  bool caught = true;
  for (int number : {SIGINT, SIGTERM, SIGHUP}) caught &= sigaction(number, &action, nullptr) == 0;
  return caught;
}

}  // namespace platform::ui

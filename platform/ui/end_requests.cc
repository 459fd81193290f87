#include "platform/ui/end_requests.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QEvent>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <memory>
#include <utility>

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

// The session manager's Die, at the end of the session, reaches the application object as a Quit
// event. The window ends as its Exit does instead of Qt closing the windows and leaving the loops.
// (The save the session manager asks for first comes at a checkpoint of a session that goes on
// too, so it ends nothing.)
class SessionEndFilter : public QObject {
 public:
  SessionEndFilter(std::shared_ptr<MessageTarget> target, uint32_t message, QObject* parent)
      : QObject(parent), target_(std::move(target)), message_(message) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Quit || watched != QCoreApplication::instance()) return false;
    target_->Post(message_, 0, 0);
    return true;
  }

 private:
  std::shared_ptr<MessageTarget> target_;
  uint32_t message_;
};

}  // namespace

bool WatchEndRequests(Window& window, uint32_t message) {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return false;
  std::shared_ptr<MessageTarget> target = window.message_target();
  app->installEventFilter(new SessionEndFilter(target, message, app));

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

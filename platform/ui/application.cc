#include "platform/ui/application.h"

#include <QApplication>
#include <cstdlib>

#include "platform/ui/window_system.h"

namespace platform::ui {

struct Application::State {
  State(int& argc, char** argv) : app(argc, argv) {}
  QApplication app;
};

Application::Application(int& argc, char** argv) : state_(std::make_unique<State>(argc, argv)) {
  InitWindowSystem();
}

Application::~Application() = default;

bool Application::CanOpenWindows(std::string* why) {
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  if (set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY")) return true;
  if (why) *why = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
  return false;
}

void Application::ProcessPendingEvents() { QCoreApplication::processEvents(); }

}  // namespace platform::ui

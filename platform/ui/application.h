// The window system of one program: made once in main before the first window, gone after the
// last. It also tells beforehand whether windows can be shown at all.
//
// Thread contract: the user-interface thread (the one that runs main).
#pragma once

#include <memory>
#include <string>

namespace platform::ui {

class Application {
 public:
  // `argc` and `argv` must outlive the application. When the window system cannot start (the
  // display named cannot be reached, no platform plugin can open it), the program ends with status
  // 1 after one line on standard error: "NAME: cannot open a window: WHY", NAME being argv[0]'s
  // last component and WHY what the window system said.
  Application(int& argc, char** argv);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // False, with the reason, when there is no display to open windows on: neither an X display
  // nor a Wayland one, and no other window platform chosen.
  static bool CanOpenWindows(std::string* why);

  // Lets the window system handle what is waiting (posted messages, repaints) and returns.
  static void ProcessPendingEvents();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform::ui

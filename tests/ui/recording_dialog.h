// A dialog of the program's resources that writes down every command it receives, for the tests
// of what a screen reader's actions send; and a wait for what an action has queued.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/ui/dialog.h"
#include "tests/ui/ui_test_support.h"

namespace ui_test {

using Command = std::pair<int, int>;  // id, notification code

class RecordingDialog final : public platform::ui::Dialog {
 public:
  explicit RecordingDialog(uint16_t id) : Dialog(ProgramModule(), id) {}
  std::vector<Command> commands;

 protected:
  void OnCommand(int id, int code) override { commands.emplace_back(id, code); }
};

// Lets the window run until a command has arrived, then a while longer, so that a second one
// (Qt's animated click comes 100 ms after the action) would be there too.
inline void HandleWhatTheActionStarted(const RecordingDialog& dialog) {
  QElapsedTimer clock;
  clock.start();
  while (dialog.commands.empty() && clock.elapsed() < 5000) QCoreApplication::processEvents();
  clock.restart();
  while (clock.elapsed() < 300) QCoreApplication::processEvents();
}

}  // namespace ui_test

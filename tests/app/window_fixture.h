// What the control window's tests share: a device directory with a hive of the test's settings,
// the control window opened on it over the real engine (on a free loopback port), message boxes
// recorded instead of shown, waiting while the window handles its messages, and real FTP clients
// (Python's ftplib) held open by the test.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/ftp_app.h"
#include "app/ftp_dlg.h"
#include "settingsui/link_sheet.h"
#include "tests/support/temp_dir.h"

namespace window_test {

// A TCP port nobody listens on now.
int FreePort();

// Lets the window handle what is waiting until `done` holds or `timeout_ms` pass.
bool WaitFor(const std::function<bool()>& done, int timeout_ms = 10000);

struct Shown {
  std::u16string text;
  std::u16string caption;
  unsigned type = 0;
};

class ControlWindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the hive with these settings (and port = port_ unless given), loads the settings and
  // opens the window (shown), as the program's start does.
  void Open(std::map<std::string, int> values = {}, std::map<std::string, std::string> texts = {},
            const platform::ui::ResourceModule* module = nullptr);
  // The same without writing a hive first: whatever registry.reg holds now.
  void OpenOnHive(const platform::ui::ResourceModule* module = nullptr);
  // Lets the window handle the posted log notifications of what has happened so far.
  void Drain();
  std::string hive_path() const { return dir_ / "registry.reg"; }
  std::string storage(const std::string& name) const { return dir_ / ("storage/" + name); }

  std::vector<std::u16string> LogLines() const;
  std::u16string Text(int id) const { return dialog_->GetDlgItemText(id); }

  TempDir dir_;
  int port_ = 0;
  // Opened filling the screen, as the program opens it on a handheld-sized screen.
  bool full_screen_ = false;
  std::unique_ptr<CftpDlg> dialog_;
  std::unique_ptr<CftpApp> app_;
  std::vector<Shown> boxes_;
};

// The settings sheet on the screen now (the modal one the window opened), or null.
CLinkSheet* ShownSettingsSheet();
// Runs `operate` on the settings sheet as soon as the window has opened it; the test sends the
// command that opens it next. `operate` closes the sheet (or the sheet stays open).
void WhenSettingsOpen(std::function<void(CLinkSheet&)> operate);

// One ftplib client in a process of its own.
class FtpPeer {
 public:
  explicit FtpPeer(int port);
  ~FtpPeer();
  // Sends one command line ("connect", "login bob secret", "retr NAME", "cmd NOOP", "quit") and
  // returns the answer line, handling the window's messages meanwhile.
  std::string Do(const std::string& line);
  // The same in two halves, for commands that run while the test does something else: Send
  // returns at once, Answer waits for the next answer line.
  void Send(const std::string& line);
  std::string Answer();

 private:
  QProcess process_;
};

}  // namespace window_test

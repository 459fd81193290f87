/*
 * Runs the control window inside the test process over a hive file that each test fills, with a
 * Python FTP client as a child process. SetUp prepares the device, the port and the message box
 * hook. Open writes the hive and passes on to OpenOnHive, which builds the dialog and the app from
 * whatever the hive holds, so a test can also call it alone for a second run. Waiting goes through
 * WaitFor, which keeps the Qt event loop turning so that the window works on while a test waits.
 */
#include "tests/app/window_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <fstream>
#include <random>

#include "app/window_settings.h"
#include "app/window_values.h"
#include "fileservice/transfers.h"
#include "platform/codepage.h"
#include "platform/device.h"
#include "platform/registry.h"
#include "platform/ui/message_box.h"
#include "resources/program_resources.h"
#include "server/listener.h"
#include "server/server_shutdown.h"
#include "server/settings.h"
#include "tests/ui/ui_test_support.h"

namespace window_test {
namespace {

// Each try asks again a little later, until the sheet is there (or a few seconds have passed).
void TryOperate(std::shared_ptr<std::function<void(CLinkSheet&)>> operate, int tries) {
  if (CLinkSheet* sheet = ShownSettingsSheet()) {
    (*operate)(*sheet);
    return;
  }
  if (tries <= 0) {
    ADD_FAILURE() << "the settings sheet did not open";
    return;
  }
  // A new timer instead of a loop gives control back to the event loop, which has to open the
  // sheet. The 500 tries, 10 ms apart, come to about five seconds.
  QTimer::singleShot(10, [operate, tries] { TryOperate(operate, tries - 1); });
}

}  // namespace

CLinkSheet* ShownSettingsSheet() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* window = dynamic_cast<platform::ui::WindowWidget*>(widget);
    if (!window || !window->isVisible()) continue;
    if (auto* sheet = dynamic_cast<CLinkSheet*>(window->owner())) return sheet;
  }
  return nullptr;
}

void WhenSettingsOpen(std::function<void(CLinkSheet&)> operate) {
  auto shared = std::make_shared<std::function<void(CLinkSheet&)>>(std::move(operate));
  // Nothing is tried before the event loop runs, so this is called ahead of the command that opens
  // the sheet. The retries share one callable instead of copying it and its captures.
  QTimer::singleShot(0, [shared] { TryOperate(shared, 500); });
}

// A free port below the kernel's ephemeral range (32768 and up), so that no client socket of a test
// running in parallel can take it between this check and the server's bind.
int FreePort() {
  static std::mt19937 random_ports{std::random_device{}()};
  std::uniform_int_distribution<int> below_ephemeral(10000, 31999);
  for (;;) {
    int port = below_ephemeral(random_ports);
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // The bind is only a probe: the socket never listens and is closed at once, which leaves the
    // port to the server.
    bool free = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(s);
    if (free) return port;
  }
}

bool WaitFor(const std::function<bool()>& done, int timeout_ms) {
  QElapsedTimer timer;
  timer.start();
  // The condition is asked before the clock, so one that already holds succeeds without handling
  // any event.
  while (!done()) {
    if (timer.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

void ControlWindowTest::SetUp() {
  platform::SetDeviceDirectoryForTesting(dir_.path());
  platform::RegistryReloadForTesting();
  std::string error;
  ASSERT_TRUE(platform::DeviceStartup(&error)) << error;
  // The window tests' texts are written for the GBK device.
  platform::SetAnsiCodePageForTesting(platform::kGbkCodePage);
  port_ = FreePort();
  platform::ui::SetMessageBoxHook(
      [this](std::u16string_view text, std::u16string_view caption, unsigned type) {
        boxes_.push_back({std::u16string(text), std::u16string(caption), type});
        return 1;
      });
}

void ControlWindowTest::TearDown() {
  ShutdownServer();
  dialog_.reset();
  app_.reset();
  // The hook captures this fixture, so it must be gone before the fixture is.
  platform::ui::SetMessageBoxHook(nullptr);
  platform::SetAnsiCodePageForTesting(0);
  // This value and the screen size are process-wide and would otherwise carry over into the next
  // test.
  LowMemory.store(0);
  ui_test::SetScreenSize(240, 320);
}

void ControlWindowTest::Open(std::map<std::string, int> values,
                             std::map<std::string, std::string> texts,
                             const platform::ui::ResourceModule* module) {
  if (!values.count("port")) values["port"] = port_;
  // The window's tests of plain FTP run without TLS; those of TLS ask for it.
  if (!values.count("tls")) values["tls"] = 0;
  std::ofstream hive(hive_path(), std::ios::binary);
  hive << "Windows Registry Editor Version 5.00\r\n\r\n"
       << "[HKEY_LOCAL_MACHINE\\Software\\BRIVOWARE\\FTPD]\r\n";
  char line[80];
  for (const auto& [name, value] : values) {
    // A port of 21000 becomes "port"=dword:00005208. The buffer holds names of up to 60
    // characters; a longer one would lose the end of its line.
    std::snprintf(line, sizeof line, "\"%s\"=dword:%08x\r\n", name.c_str(), value);
    hive << line;
  }
  // Texts are written as they stand, so a backslash or quote must come already escaped.
  for (const auto& [name, value] : texts) hive << "\"" << name << "\"=\"" << value << "\"\r\n";
  // Closed before the reload, which would otherwise miss what is still buffered.
  hive.close();
  OpenOnHive(module);
}

void ControlWindowTest::OpenOnHive(const platform::ui::ResourceModule* module) {
  platform::RegistryReloadForTesting();
  dialog_ = std::make_unique<CftpDlg>(module ? *module : ui_test::ProgramModule());
  app_ = std::make_unique<CftpApp>(*dialog_);
  StatusText = u"离线";
  LoadWindowSettings();
  dialog_->SetFullScreen(full_screen_);
  ASSERT_TRUE(dialog_->Create());
  dialog_->ShowWindow(true);
  ui_test::Settle();
}

void ControlWindowTest::Drain() {
  dialog_->PostMessage(CftpDlg::kLogNotice, 0, 0);
  // The condition never holds, so this handles events for the full 100 ms and the result is
  // ignored.
  WaitFor([] { return false; }, 100);
}

namespace {
constexpr char16_t kLanNotice[] =
    u"no Avahi daemon: the server is not announced on the local network";
}  // namespace

std::vector<std::u16string> ControlWindowTest::LogLines() const {
  platform::ui::ListBox list = dialog_->GetListBox(CftpDlg::kLogList);
  std::vector<std::u16string> lines;
  // Whether the machine runs an Avahi daemon is not the test's to say: the line that says there
  // is none is left out (the LAN announcement's own tests check it).
  for (int i = 0; i < list.GetCount(); ++i) {
    if (list.GetText(i) != kLanNotice) lines.push_back(list.GetText(i));
  }
  return lines;
}

FtpPeer::FtpPeer(int port) {
  // The client's errors go to the test's output and stay out of the answers read from its standard
  // output.
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start(QStringLiteral("python3"),
                 {QStringLiteral(VORSEND_FTP_PEER), QString::number(port)});
  process_.waitForStarted(10000);
}

FtpPeer::~FtpPeer() {
  process_.closeWriteChannel();
  if (!process_.waitForFinished(5000)) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

std::string FtpPeer::Do(const std::string& line) {
  Send(line);
  return Answer();
}

void FtpPeer::Send(const std::string& line) {
  process_.write((line + "\n").c_str());
  process_.waitForBytesWritten(5000);
}

std::string FtpPeer::Answer() {
  std::string answer;
  WaitFor(
      [&] {
        if (!process_.canReadLine()) {
          process_.waitForReadyRead(5);
          // A client that has ended sends no more, so the wait stops with an empty answer, as it
          // does after 30 seconds. Complete lines are looked for first, so those sent before the
          // end still count.
          return process_.state() == QProcess::NotRunning;
        }
        answer = process_.readLine().trimmed().toStdString();
        return true;
      },
      30000);
  return answer;
}

}  // namespace window_test

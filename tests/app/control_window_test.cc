// The control window over the real engine on loopback, with real clients (Python's ftplib): its
// opening, the start/stop states, the user and activity logs, the counters, the notice line,
// hiding and coming back, the end of the run, the painted look across a rotation, and bad input.
#include <arpa/inet.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/byte_count_text.h"
#include "app/window_settings.h"
#include "app/window_values.h"
#include "eventlog/log_queue.h"
#include "fileservice/transfers.h"
#include "platform/codepage.h"
#include "platform/registry.h"
#include "platform/tls_server.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt/picture_data.h"
#include "platform/ui/qt/static_widget.h"
#include "platform/ui/qt/stretch_picture.h"
#include "platform/ui/resource_loading.h"
#include "platform/ui/window_styles.h"
#include "platform/wide_string.h"
#include "server/listener.h"
#include "server/server_shutdown.h"
#include "server/session_table.h"
#include "server/settings.h"
#include "tests/app/window_fixture.h"
#include "tests/ui/ui_test_support.h"

namespace {

using window_test::ControlWindowTest;
using window_test::FtpPeer;
using window_test::WaitFor;

// Reads AddressText at each call, because the text changes between the construction of a window
// and its opening.
std::u16string ReadyLine() { return AddressText + u" 已就绪"; }

// A socket listening on every address at `port`, as another server would.
class PortHolder {
 public:
  // The zeroed sin_addr is INADDR_ANY, so this socket clashes with the program's own bind on the
  // same port. It keeps the port until the destructor closes it.
  explicit PortHolder(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 1);
  }
  ~PortHolder() { close(fd_); }

 private:
  int fd_;
};

// What the window logs after "Cannot bind to port" when another program holds the port.
std::u16string PortInUseHint(int port) {
  return platform::Utf8ToWide("port " + std::to_string(port) +
                              " is in use by another program: stop it or choose another port") +
         u"; the port is set on the 网络 page of 文件 > 设置...";
}

bool HasBindCapability() {
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  return (data[0].effective & (1u << CAP_NET_BIND_SERVICE)) != 0;
}

// While it lives, the calling thread has no CAP_NET_BIND_SERVICE in its effective set (it stays
// permitted, so it comes back): what an ordinary user's process has.
class CapabilityDropped {
 public:
  explicit CapabilityDropped(bool drop) {
    if (!drop || syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[_LINUX_CAPABILITY_U32S_3];
    std::memcpy(lowered, saved_, sizeof(lowered));
    lowered[0].effective &= ~(1u << CAP_NET_BIND_SERVICE);
    dropped_ = syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~CapabilityDropped() {
    if (dropped_) syscall(SYS_capset, &header_, saved_);
  }

 private:
  __user_cap_header_struct header_ = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[_LINUX_CAPABILITY_U32S_3] = {};
  bool dropped_ = false;
};

TEST_F(ControlWindowTest, OpeningStartsServingWhenAskedAndTellsWhyNot) {
  struct Case {
    const char* name;
    int autolisten;
    bool port_taken;
    std::u16string state, caption;
    std::vector<std::u16string> log_after_ready;
  };
  const Case cases[] = {
      {"autolisten", 1, false, u"在线", u"停止", {}},
      {"no autolisten", 0, false, u"离线", u"开始", {}},
      {"port in use", 1, true, u"离线", u"开始", {u"Cannot bind to port", u""}}  // "": the hint of
                                                                                 // the port in use,
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<PortHolder> holder;
    if (c.port_taken) holder = std::make_unique<PortHolder>(port_);
    Open({{"autolisten", c.autolisten}, {"logmode", 0}});
    EXPECT_EQ(Text(CftpDlg::kStateField), c.state);
    EXPECT_EQ(Text(CftpDlg::kStartStopButton), c.caption);
    EXPECT_EQ(ServerRunning.load(), c.state == u"在线" ? 1 : 0);
    EXPECT_EQ(Text(CftpDlg::kAddressField), AddressText);
    Drain();
    std::vector<std::u16string> expected{ReadyLine()};
    for (const std::u16string& line : c.log_after_ready) {
      expected.push_back(line.empty() ? PortInUseHint(port_) : line);
    }
    EXPECT_EQ(LogLines(), expected);
    // The machine has a network: no warning. A start that cannot bind says why in a box.
    EXPECT_NE(AddressText, u"127.0.0.1");
    if (c.port_taken) {
      ASSERT_EQ(boxes_.size(), 1u);
      EXPECT_EQ(boxes_[0].text, u"Cannot bind to port\n" + PortInUseHint(port_));
      EXPECT_EQ(boxes_[0].caption, u"警告");
      EXPECT_EQ(boxes_[0].type, platform::ui::kMbIconExclamation | platform::ui::kMbOk);
    } else {
      EXPECT_TRUE(boxes_.empty());
    }
    boxes_.clear();
    EXPECT_TRUE(dialog_->has_menu_bar());
    ShutdownServer();
  }
}

// Each start that cannot bind logs the engine's line and the cause with its fix; only the first
// of a run shows the box, so an operator who tries again is not stopped by it each time.
TEST_F(ControlWindowTest, AStartThatCannotBindSaysWhyInTheLogAndOnceInABox) {
  PortHolder holder(port_);
  Open({{"autolisten", 0}, {"logmode", 0}});
  for (int attempt = 0; attempt < 3; ++attempt) {
    dialog_->GetButton(CftpDlg::kStartStopButton).Click();
    EXPECT_EQ(Text(CftpDlg::kStateField), u"离线");
  }
  Drain();
  const std::vector<std::u16string> expected{
      ReadyLine(),          u"Cannot bind to port", PortInUseHint(port_), u"Cannot bind to port",
      PortInUseHint(port_), u"Cannot bind to port", PortInUseHint(port_)};
  EXPECT_EQ(LogLines(), expected);
  EXPECT_EQ(boxes_.size(), 1u);
}

// A first start (no "port" in the hive) takes 21 where this process may bind it, else 2121, and
// the save keeps the port in the hive; a port the hive holds is kept as it is.
TEST_F(ControlWindowTest, AFirstStartTakesPort21WhereItMayBindItElse2121) {
  int unprivileged_from = 1024;
  std::ifstream("/proc/sys/net/ipv4/ip_unprivileged_port_start") >> unprivileged_from;
  struct Case {
    const char* name;
    bool drop_capability;   // this thread without CAP_NET_BIND_SERVICE, as an ordinary user
    const char* port_line;  // the hive's "port" line, or null
    int32_t expected;
  };
  const bool may_now = unprivileged_from <= 21 || HasBindCapability();
  const Case cases[] = {
      {"as this process is", false, nullptr, may_now ? 21 : 2121},
      {"without the capability", true, nullptr, unprivileged_from <= 21 ? 21 : 2121},
      {"a port in the hive", true, "\"port\"=dword:00000015", 21},
      {"another port in the hive", false, "\"port\"=dword:00001f90", 8080},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::ofstream hive(hive_path(), std::ios::binary);
      hive << "Windows Registry Editor Version 5.00\r\n\r\n"
           << "[HKEY_LOCAL_MACHINE\\Software\\BRIVOWARE\\FTPD]\r\n"
           << "\"autolisten\"=dword:00000000\r\n";
      if (c.port_line != nullptr) hive << c.port_line << "\r\n";
    }
    {
      CapabilityDropped dropped(c.drop_capability);
      OpenOnHive();
    }
    EXPECT_EQ(LoadSetting(ServerSettings.port), c.expected);
    ASSERT_TRUE(SaveSettings());
    char line[40];
    std::snprintf(line, sizeof(line), "\"port\"=dword:%08x", c.expected);
    std::ifstream saved(hive_path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(saved)),
                           std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(line), std::string::npos) << text;
    dialog_.reset();
    app_.reset();
  }
}

// The state texts are the program's own: they read the same whatever the device's code page.
TEST_F(ControlWindowTest, StateTextsDoNotDependOnTheCodePage) {
  // 65001 is the UTF-8 code page. It is set before this test makes a window, so a state text that
  // went through the code page would come out different below.
  platform::SetAnsiCodePageForTesting(65001);
  {
    // A window that is constructed but not opened leaves AddressText at the no-network text. The
    // block destroys it before Open makes the window that the rest of the test uses.
    CftpDlg fresh(ui_test::ProgramModule());
    EXPECT_EQ(AddressText, u"无网络");
  }
  Open({{"autolisten", 0}});
  EXPECT_EQ(Text(CftpDlg::kStateField), u"离线");
  dialog_->GetButton(CftpDlg::kStartStopButton).Click();
  EXPECT_EQ(Text(CftpDlg::kStateField), u"在线");
}

// The window opens online, so the four clicks give offline, online, offline, online. Ending online
// lets the final connect show that the listener really is back on its port after two restarts, not
// just that the texts changed.
TEST_F(ControlWindowTest, StopAndStartAgainFollowEachStep) {
  Open({{"autolisten", 1}});
  struct Step {
    std::u16string state, caption;
  };
  for (Step step : {Step{u"离线", u"开始"}, Step{u"在线", u"停止"}, Step{u"离线", u"开始"},
                    Step{u"在线", u"停止"}}) {
    dialog_->GetButton(CftpDlg::kStartStopButton).Click();
    EXPECT_EQ(Text(CftpDlg::kStateField), step.state);
    EXPECT_EQ(Text(CftpDlg::kStartStopButton), step.caption);
  }
  FtpPeer client(port_);
  EXPECT_EQ(client.Do("connect").substr(0, 6), "ok 220");
}

TEST_F(ControlWindowTest, TheStopButtonLetsATransferFinish) {
  constexpr uint32_t kSize = 16000000;
  std::ofstream(storage("big.bin"), std::ios::binary) << std::string(kSize, 'b');
  Open({{"autolisten", 1}});
  FtpPeer client(port_);
  ASSERT_EQ(client.Do("connect").substr(0, 6), "ok 220");
  ASSERT_EQ(client.Do("login anonymous guest").substr(0, 6), "ok 230");
  // Send does not wait for the outcome. The first answer, "started", says that the download is
  // under way, and the result of the same command is read by a second Answer after the stop.
  client.Send("retr_slow big.bin 5");
  ASSERT_EQ(client.Answer(), "started");
  dialog_->GetButton(CftpDlg::kStartStopButton).Click();
  // Guards the premise of the test: if all bytes were already sent, the complete download below
  // would say nothing about a stop during a transfer.
  ASSERT_LT(BytesSent.load(), kSize) << "the download was over before the stop";
  EXPECT_EQ(Text(CftpDlg::kStateField), u"离线");
  EXPECT_EQ(client.Answer(), "ok 16000000 226 Transfer complete.");
  // Then the stop reaches the session: it closes without a reply.
  EXPECT_EQ(client.Do("cmd NOOP").substr(0, 6), "error ");
}

TEST_F(ControlWindowTest, UserLogListsTheConnectedClients) {
  // The four sessions cover the name column, which is six characters wide: no login gives a
  // right-aligned "--", "bob" is padded on the left, and "bobbyjoe" and "anonymous" are cut to
  // "bobbyj" and "anonym". The command column shows the latest command, so NOOP replaces PASS for
  // the anonymous client.
  Open({{"logmode", 1}, {"anonym", 1}, {"user0", 1}, {"user1", 1}}, {{"user0_id", "bob"},
                                                                     {"user0_passwd", "secret"},
                                                                     {"user1_id", "bobbyjoe"},
                                                                     {"user1_passwd", "pw"}});
  FtpPeer fresh(port_), bob(port_), long_name(port_), anonymous(port_);
  ASSERT_EQ(fresh.Do("connect").substr(0, 2), "ok");
  ASSERT_EQ(bob.Do("connect").substr(0, 2), "ok");
  ASSERT_EQ(bob.Do("login bob secret").substr(0, 6), "ok 230");
  ASSERT_EQ(long_name.Do("connect").substr(0, 2), "ok");
  ASSERT_EQ(long_name.Do("login bobbyjoe pw").substr(0, 6), "ok 230");
  ASSERT_EQ(anonymous.Do("connect").substr(0, 2), "ok");
  ASSERT_EQ(anonymous.Do("login anonymous guest@example.com").substr(0, 6), "ok 230");
  ASSERT_EQ(anonymous.Do("cmd NOOP").substr(0, 6), "ok 200");
  Drain();
  const std::vector<std::u16string> all{u"User\tCmd\tIP", u"    --\t-\t127.0.0.1",
                                        u"   bob\tPASS\t127.0.0.1", u"bobbyj\tPASS\t127.0.0.1",
                                        u"anonym\tNOOP\t127.0.0.1"};
  EXPECT_EQ(LogLines(), all);

  // Bob's is the third of five lines. His quit must take out that line alone and leave the others
  // in order, hence the comparison with all[0], all[1], all[3] and all[4]. The wait is needed
  // because the 221 reply can reach the client before the window hears of the end.
  ASSERT_EQ(bob.Do("quit").substr(0, 6), "ok 221");
  // The session's end reaches the window as its own notification.
  EXPECT_TRUE(WaitFor([&] { return LogLines().size() == 4; })) << LogLines().size();
  EXPECT_EQ(LogLines(), (std::vector<std::u16string>{all[0], all[1], all[3], all[4]}));
}

// An IPv6 client is listed with its whole address; an IPv4 one (above) as a.b.c.d.
TEST_F(ControlWindowTest, UserLogShowsAnIPv6ClientWhole) {
  const int probe = socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 loopback = {};
  loopback.sin6_family = AF_INET6;
  loopback.sin6_addr = in6addr_loopback;
  const bool has_ipv6 = bind(probe, reinterpret_cast<sockaddr*>(&loopback), sizeof(loopback)) == 0;
  close(probe);
  if (!has_ipv6) GTEST_SKIP() << "no IPv6 on the loopback interface";
  Open({{"logmode", 1}});
  const int client = socket(AF_INET6, SOCK_STREAM, 0);
  loopback.sin6_port = htons(static_cast<uint16_t>(port_));
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&loopback), sizeof(loopback)), 0);
  EXPECT_TRUE(WaitFor([&] {
    Drain();
    return LogLines() == std::vector<std::u16string>{u"User\tCmd\tIP", u"    --\t-\t::1"};
  })) << LogLines().size();
  close(client);
}

TEST_F(ControlWindowTest, UserLogOfAFullSessionTable) {
  Open({{"logmode", 1}});
  // From four addresses: one holds kPreLoginSlotsPerAddress slots at most before its logins.
  // Not from 127.0.0.1, whose other connections may still hold their slots for a moment.
  const auto source = [](size_t i) {
    return "127.0.0." + std::to_string(2 + i / kPreLoginSlotsPerAddress);
  };
  std::vector<std::unique_ptr<FtpPeer>> clients;
  for (size_t i = 0; i < 25; ++i) {
    clients.push_back(std::make_unique<FtpPeer>(port_));
    ASSERT_EQ(clients.back()->Do("connect " + source(i)).substr(0, 6), "ok 220") << i;
  }
  Drain();
  std::vector<std::u16string> lines = LogLines();
  ASSERT_EQ(lines.size(), 26u);
  EXPECT_EQ(lines[0], u"User\tCmd\tIP");
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], u"    --\t-\t" + platform::Utf8ToWide(source(i - 1))) << i;
  }

  ASSERT_EQ(clients[12]->Do("login anonymous guest").substr(0, 6), "ok 230");
  ASSERT_EQ(clients[12]->Do("quit").substr(0, 6), "ok 221");
  EXPECT_TRUE(WaitFor([&] { return LogLines().size() == 25; })) << LogLines().size();
  for (const std::u16string& line : LogLines())
    EXPECT_EQ(line.find(u"anonym"), std::u16string::npos);
}

TEST_F(ControlWindowTest, CountersShowTheBytesOfADownload) {
  // 1536000 bytes are one and a half times 1024000, the size at which the counter text changes to
  // Mb, so the sent field must read "1.5 Mb".
  std::ofstream(storage("report.bin"), std::ios::binary) << std::string(1536000, 'x');
  Open({{"logmode", 0}});
  FtpPeer client(port_);
  ASSERT_EQ(client.Do("connect").substr(0, 2), "ok");
  ASSERT_EQ(client.Do("login anonymous guest").substr(0, 6), "ok 230");
  ASSERT_EQ(client.Do("retr report.bin"), "ok 1536000");
  EXPECT_TRUE(WaitFor([&] { return Text(CftpDlg::kSentField) == u"1.5 Mb"; }))
      << platform::WideToUtf8(Text(CftpDlg::kSentField));
  // Commands on the control connection are not counted: after a login and a download request the
  // received counter still reads 0.
  EXPECT_EQ(Text(CftpDlg::kReceivedField), u"0");

  // After the platform's low-memory message both counters read MEMLOW from the next drain on.
  std::thread([target = dialog_->message_target()] {
    // Posted from a second thread that is joined at once, so the message is already queued on the
    // window's side when Drain runs.
    target->Post(CftpDlg::kLowMemoryMessage, 0, 0);
  }).join();
  Drain();
  EXPECT_EQ(Text(CftpDlg::kSentField), u"MEMLOW");
  EXPECT_EQ(Text(CftpDlg::kReceivedField), u"MEMLOW");
  // Further traffic must not bring the numbers back: the low-memory state outlasts the drain that
  // first showed it.
  ASSERT_EQ(client.Do("cmd NOOP").substr(0, 6), "ok 200");
  Drain();
  EXPECT_EQ(Text(CftpDlg::kSentField), u"MEMLOW");
}

// The room a line edit gives its text: its contents rectangle less the text margins and the
// margin the line edit keeps on each side (QLineEditPrivate::horizontalMargin, 2 pixels).
int TextRoom(QLineEdit& edit) {
  QStyleOptionFrame option;
  option.initFrom(&edit);
  option.rect = edit.rect();
  // The style takes the frame width from the option when it works out the contents rectangle, so
  // it has to be filled in by hand; an edit without a frame counts as 0.
  option.lineWidth =
      edit.hasFrame() ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit) : 0;
  QRect contents = edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit);
  const QMargins margins = edit.textMargins();
  return contents.width() - margins.left() - margins.right() - 2 * 2;
}

// The largest count reads whole in both counter fields, in every arrangement: its text, in the
// field's own font, fits the field's rectangle, and the field shows it from its first digit.
TEST_F(ControlWindowTest, TheCountersShowTheLargestCountWholeInEveryArrangement) {
  struct Screen {
    const char* name;
    int width, height;
  };
  const Screen screens[] = {
      {"handheld portrait", 240, 320},
      {"handheld landscape", 320, 240},
      {"desktop landscape", 1280, 800},
      {"desktop portrait", 800, 1280},
      {"square", 480, 480},
  };
  Open({{"autolisten", 0}});
  // The largest 32-bit count: 4294967295 / 1024000 is 4194.3, the longest text the counters have
  // to show. The server is off, so no transfer changes the values while the screens are tried.
  BytesSent.store(4294967295u);
  BytesReceived.store(4294967295u);
  for (const Screen& screen : screens) {
    SCOPED_TRACE(screen.name);
    ui_test::SetScreenSize(screen.width, screen.height);
    // The stored counts reach the fields with a drain; without it the first screen would be
    // measured with the old text.
    Drain();
    for (int id : {int{CftpDlg::kSentField}, int{CftpDlg::kReceivedField}}) {
      SCOPED_TRACE(id);
      auto* edit = qobject_cast<QLineEdit*>(ui_test::ControlOf(*dialog_, id));
      ASSERT_NE(edit, nullptr);
      ASSERT_EQ(edit->text(), QStringLiteral("4194.3 Mb"));
      const int needed = QFontMetrics(edit->font()).horizontalAdvance(edit->text());
      EXPECT_LE(needed, TextRoom(*edit))
          << "field " << edit->width() << " px wide, text " << needed << " px";
      // Not scrolled: the left edge of the text is before its first character.
      EXPECT_EQ(edit->cursorPositionAt(QPoint(edit->rect().left() + 1, edit->height() / 2)), 0);
      // Widened into free room only: inside the group box, over no other control.
      const QRect place = edit->geometry();
      EXPECT_TRUE(ui_test::ControlOf(*dialog_, 200)->geometry().contains(place));
      // Direct children of the same parent only, because geometry() is relative to the parent:
      // rectangles of widgets nested deeper could not be compared with `place`.
      for (QWidget* other :
           edit->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Control 200 encloses the field, as checked above, so an overlap with it is expected. A
        // hidden control cannot be covered visibly and is passed over as well.
        if (other == edit || other == ui_test::ControlOf(*dialog_, 200) || !other->isVisible()) {
          continue;
        }
        EXPECT_FALSE(other->geometry().intersects(place))
            << other->metaObject()->className() << " " << other->accessibleName().toStdString()
            << " " << other->geometry().x() << "," << other->geometry().y() << " "
            << other->geometry().width() << "x" << other->geometry().height() << " against "
            << place.x() << "," << place.y() << " " << place.width() << "x" << place.height();
      }
    }
  }
}

// The unit changes at 1024 and at 1024000, and the tenth is cut off, not rounded: 1500 / 1024 is
// 1.46 and reads 1.4, and 2047 reads 1.9. Cutting also keeps 1023999 at 999.9 Kb, where rounding
// would give 1000.0 Kb just below the step to Mb.
TEST(FormatByteCountTest, EveryRangeAndItsTenths) {
  struct Case {
    uint32_t count;
    std::u16string text;
  };
  const Case cases[] = {
      {0, u"0"},
      {1023, u"1023"},
      {1024, u"1.0 Kb"},
      {1500, u"1.4 Kb"},
      {2047, u"1.9 Kb"},
      {1023999, u"999.9 Kb"},
      {1024000, u"1.0 Mb"},
      {1536000, u"1.5 Mb"},
      {4294967295u, u"4194.3 Mb"},
  };
  std::u16string text;
  for (const Case& c : cases) {
    FormatByteCount(c.count, text);
    EXPECT_EQ(text, c.text) << c.count;
  }
  // LowMemory is shared by the whole process. It is cleared right after the one call that needs
  // it, so that later tests see numbers again.
  LowMemory.store(1);
  FormatByteCount(5, text);
  LowMemory.store(0);
  EXPECT_EQ(text, u"MEMLOW");
}

TEST_F(ControlWindowTest, ActivityLogKeepsLogsizeLinesWithTheNewestSelectedInView) {
  Open({{"logmode", 0}, {"logsize", 10}});
  FtpPeer client(port_);
  ASSERT_EQ(client.Do("connect").substr(0, 2), "ok");
  ASSERT_EQ(client.Do("login anonymous guest").substr(0, 6), "ok 230");
  platform::ui::ListBox list = dialog_->GetListBox(CftpDlg::kLogList);
  // Each NOOP logs two lines, the command and its "OK", so 30 rounds bring 60 texts to a list of
  // 10. The limit is checked in every round, not just at the end, since the list must not outgrow
  // it in between.
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(client.Do("cmd NOOP").substr(0, 6), "ok 200");
    EXPECT_LE(list.GetCount(), 10);
  }
  Drain();
  ASSERT_EQ(list.GetCount(), 10);
  EXPECT_EQ(list.GetText(9), u"OK");
  EXPECT_EQ(list.GetText(8), u"NOOP");
  EXPECT_EQ(list.GetCurSel(), 9);
  EXPECT_TRUE(list.IsLineVisible(9));

  // A busy engine queues more texts between two drains than the list keeps, and fewer: after
  // each drain the newest logsize lines, in order, the newest selected and in view.
  struct Batch {
    int texts;
    std::vector<std::u16string> last_two;
  };
  const Batch batches[] = {{25, {u"line 23", u"line 24"}}, {3, {u"line 1", u"line 2"}}};
  for (const Batch& b : batches) {
    SCOPED_TRACE(b.texts);
    for (int i = 0; i < b.texts; ++i) LogMessage(dialog_.get(), u"line %d", i);
    Drain();
    ASSERT_EQ(list.GetCount(), 10);
    EXPECT_EQ(list.GetText(8), b.last_two[0]);
    EXPECT_EQ(list.GetText(9), b.last_two[1]);
    EXPECT_EQ(list.GetCurSel(), 9);
    EXPECT_TRUE(list.IsLineVisible(9));
  }
  EXPECT_EQ(list.GetText(0), u"line 18");
  EXPECT_EQ(list.GetText(7), u"line 0");
}

// FTP over TLS in the window: the fingerprint in the activity log at the start, a client's TLS in
// its session's lines; a pair that cannot serve is said and the server serves without TLS.
TEST_F(ControlWindowTest, TheActivityLogShowsTheFingerprintAndAClientsTls) {
  Open({{"logmode", 0}, {"tls", 1}});
  Drain();
  const std::u16string fingerprint = u"TLS certificate SHA-256 fingerprint " +
                                     platform::Utf8ToWide(platform::TlsServerFingerprint());
  std::vector<std::u16string> lines = LogLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], ReadyLine());
  EXPECT_EQ(lines[1].rfind(u"made a self-signed TLS certificate for ", 0), 0u);
  EXPECT_EQ(lines[2], fingerprint);
  FtpPeer client(port_);
  ASSERT_EQ(client.Do("connect_tls"), "ok 234 AUTH TLS successful");
  ASSERT_EQ(client.Do("cmd NOOP"), "ok 200 OK");
  Drain();
  lines = LogLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), u"TLS: TLS 1.3, TLS_AES_128_GCM_SHA256"),
            lines.end());
  ASSERT_EQ(client.Do("quit").substr(0, 6), "ok 221");
}

TEST_F(ControlWindowTest, APairThatCannotServeLeavesTheServerWithoutTls) {
  std::filesystem::create_directories(dir_ / "tls");
  std::ofstream(dir_ / "tls/cert.pem") << "not a certificate\n";
  Open({{"logmode", 0}, {"tls", 1}});
  Drain();
  const std::vector<std::u16string> lines = LogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].rfind(u"FTP over TLS is off: ", 0), 0u);
  EXPECT_FALSE(platform::TlsServerLoaded());
  FtpPeer client(port_);
  ASSERT_EQ(client.Do("connect").substr(0, 6), "ok 220");
  // AUTH is an unknown command: the login refusal before login.
  EXPECT_NE(client.Do("cmd AUTH TLS").find("530 Please login with USER and PASS."),
            std::string::npos);
}

TEST_F(ControlWindowTest, ViewSwitchesAndTheActivityLogStartingEmpty) {
  Open({{"logmode", 0}});
  Drain();
  ASSERT_EQ(LogLines(), std::vector<std::u16string>{ReadyLine()});
  FtpPeer client(port_);
  ASSERT_EQ(client.Do("connect").substr(0, 2), "ok");
  struct Case {
    const char* name;
    int command;  // a radio button or a menu item
    int logmode;
  };
  // The window opens with logmode 0 and the cases go 1, 0, 1, 0, so each one is a real switch.
  // Each view is reached once through its radio button and once through the menu, and both routes
  // must leave the setting, the radio pair and the menu marks in agreement. Changing the order can
  // turn a case into a switch to the view already shown.
  const Case cases[] = {{"radio 用户日志", 1013, 1},
                        {"menu 流量统计", 32779, 0},
                        {"menu 用户日志", 32778, 1},
                        {"radio 活动日志", 1012, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.command == 1012 || c.command == 1013) {
      dialog_->GetButton(c.command).Click();
    } else {
      dialog_->SendCommand(c.command);
    }
    EXPECT_EQ(LoadSetting(ServerSettings.logmode), c.logmode);
    EXPECT_EQ(dialog_->IsDlgButtonChecked(1013), c.logmode == 1);
    EXPECT_EQ(dialog_->IsDlgButtonChecked(1012), c.logmode == 0);
    EXPECT_EQ(dialog_->MenuItemState(32778)->checked, c.logmode != 0);
    EXPECT_EQ(dialog_->MenuItemState(32779)->checked, c.logmode == 0);
    if (c.logmode == 1) {
      // The heading and one client. The client has connected but never logs in during this test,
      // so its name column shows "--".
      ASSERT_EQ(LogLines().size(), 2u);
      EXPECT_EQ(LogLines()[0], u"User\tCmd\tIP");
      EXPECT_EQ(LogLines()[1].substr(0, 7), u"    --\t");
    } else {
      // Nothing of before, nor of what arrived while the user log was shown.
      EXPECT_TRUE(LogLines().empty());
      ASSERT_EQ(client.Do("cmd NOOP").substr(0, 6), "ok 200");
      Drain();
      EXPECT_EQ(LogLines(), (std::vector<std::u16string>{u"NOOP", u"OK"}));
    }
    // Activity while the user log is shown is not kept for later.
    ASSERT_EQ(client.Do("cmd SYST").substr(0, 2), "ok");
    Drain();
  }
}

TEST_F(ControlWindowTest, NoticeLineFollowsAnonymousLoginAndATapOpensTheSettings) {
  Open({{"anonym", 1}});
  Drain();
  EXPECT_EQ(Text(CftpDlg::kNoticeLine), u"匿名登录已开启");
  // The tap opens the settings; the operator switches anonymous login off and confirms.
  int opened = 0;
  // The callback must be in place before the command is sent: SendCommand returns after the modal
  // sheet has closed, so the sheet can be operated only from inside that call.
  window_test::WhenSettingsOpen([&](CLinkSheet& sheet) {
    ++opened;
    EXPECT_EQ(sheet.GetWindowText(), u"设置");
    // This changes the check box alone. The live setting follows when IDOK makes the page save.
    sheet.m_page1.CheckDlgButton(1010, false);
    sheet.SendCommand(IDOK);
  });
  dialog_->SendCommand(CftpDlg::kNoticeLine);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(LoadSetting(ServerSettings.anonym), 0);
  EXPECT_EQ(Text(CftpDlg::kNoticeLine), u"");
  // File > 设置... opens it too; a cancelled sheet still refreshes the notice from the settings.
  StoreSetting(ServerSettings.anonym, 1);
  window_test::WhenSettingsOpen([&](CLinkSheet& sheet) {
    ++opened;
    sheet.SendCommand(IDCANCEL);
  });
  dialog_->SendCommand(CftpDlg::kSettingsCommand);
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(window_test::ShownSettingsSheet(), nullptr);
  EXPECT_EQ(Text(CftpDlg::kNoticeLine), u"匿名登录已开启");
}

TEST_F(ControlWindowTest, BackgroundHidesAndARestoreBringsTheWindowBack) {
  Open({{"autolisten", 1}});
  dialog_->GetButton(CftpDlg::kBackgroundButton).Click();
  EXPECT_FALSE(dialog_->IsWindowVisible());
  // Hidden, it still serves.
  FtpPeer client(port_);
  EXPECT_EQ(client.Do("connect").substr(0, 6), "ok 220");
  // A turn of the screen is a restore-type size change: the window shows again, refreshed.
  ui_test::SetScreenSize(320, 240);
  EXPECT_TRUE(dialog_->IsWindowVisible());
  // The relayout puts the template's caption on the button, so reading the stop caption shows that
  // the state was refreshed after it.
  EXPECT_EQ(Text(CftpDlg::kStartStopButton), u"停止");
}

TEST_F(ControlWindowTest, EveryWayOfEndingTheRunSavesTheSettings) {
  struct Case {
    const char* name;
    int command;  // 0: the window manager's close button
  };
  for (Case c : {Case{"Exit button", 1017}, Case{"File > Exit", 32773}, Case{"Cancel", IDCANCEL},
                 Case{"OK", IDOK}, Case{"close button", 0}}) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, because the run before it has saved logmode 1. Starting from 0,
    // a 1 found in the file at the end can come only from the switch made in this run.
    std::ofstream(hive_path(), std::ios::binary)
        << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\BRIVOWARE\\"
           "FTPD]\r\n\"logmode\"=dword:00000000\r\n\"autolisten\"=dword:00000000\r\n";
    platform::RegistryReloadForTesting();
    dialog_ = std::make_unique<CftpDlg>(ui_test::ProgramModule());
    app_ = std::make_unique<CftpApp>(*dialog_);
    // The operator switches to the user log, then ends the run.
    dialog_->PostMessage(platform::WM_COMMAND, 32778, 0);
    if (c.command != 0) {
      dialog_->PostMessage(platform::WM_COMMAND, static_cast<uintptr_t>(c.command), 0);
    } else {
      // The window manager's button has no command number. The close is queued, not called,
      // because the window is not open yet and has to be closed from within the run.
      QMetaObject::invokeMethod(
          ui_test::Widget(*dialog_), [w = ui_test::Widget(*dialog_)] { w->close(); },
          Qt::QueuedConnection);
    }
    EXPECT_EQ(app_->InitInstance(), 0);
    EXPECT_FALSE(dialog_->IsWindowVisible());
    std::string hive = ReadTestFile(hive_path());
    EXPECT_NE(hive.find("\"logmode\"=dword:00000001"), std::string::npos) << hive;
  }
}

// However the run ends, nothing is left behind: transfers in progress are aborted (an upload's
// target keeps its content, a download ends with 426), idle sessions close, the session threads
// are gone, and the settings are saved. Also when the operator had stopped the server first.
TEST_F(ControlWindowTest, EndingTheRunAbortsTransfersAndClosesSessions) {
  for (bool stopped_first : {false, true}) {
    SCOPED_TRACE(stopped_first ? "stopped first" : "serving");
    // Both rounds use the same storage directory. It is emptied first, so that the listing at the
    // end shows what this round alone has left.
    for (const auto& entry : std::filesystem::directory_iterator(storage(""))) {
      std::filesystem::remove_all(entry.path());
    }
    { std::ofstream create(storage("big.bin")); }
    // Extending the empty file to 1 GiB writes no data, yet gives the slow client far more to read
    // than it gets through before the exit.
    std::filesystem::resize_file(storage("big.bin"), uint64_t{1} << 30);  // sparse
    std::ofstream(storage("keep.txt"), std::ios::binary) << "old content";
    Open({{"autolisten", 1}, {"logmode", 0}});
    FtpPeer downloader(port_), uploader(port_), idle(port_);
    for (FtpPeer* client : {&downloader, &uploader, &idle}) {
      ASSERT_EQ(client->Do("connect").substr(0, 6), "ok 220");
      ASSERT_EQ(client->Do("login anonymous guest").substr(0, 6), "ok 230");
    }
    downloader.Send("retr_slow big.bin 20");
    ASSERT_EQ(downloader.Answer(), "started");
    uploader.Send("stor_slow keep.txt");
    ASSERT_EQ(uploader.Answer(), "started");
    // Waits until bytes of the upload have arrived; an exit before that would not test the abort
    // of a half-written file.
    ASSERT_TRUE(WaitFor([] { return BytesReceived.load() > 0; }));
    // The stop button lets running transfers finish, so in this round they are still going when
    // the exit comes. The exit must abort them all the same.
    if (stopped_first) dialog_->GetButton(CftpDlg::kStartStopButton).Click();

    dialog_->PostMessage(platform::WM_COMMAND, CftpDlg::kExitButton, 0);
    EXPECT_EQ(app_->InitInstance(), 0);
    // Checked without waiting: the session threads must be gone by the time InitInstance returns,
    // not some time later.
    EXPECT_EQ(LiveServerThreads(), 0);
    const std::string downloaded = downloader.Answer();
    // An aborted download must carry 426 and no 226, since a completion reply would make the
    // client take the cut file for a whole one.
    EXPECT_NE(downloaded.find("426"), std::string::npos) << downloaded;
    EXPECT_EQ(downloaded.find("226"), std::string::npos) << downloaded;
    const std::string uploaded = uploader.Answer();
    EXPECT_NE(uploaded.find("426"), std::string::npos) << uploaded;
    EXPECT_EQ(idle.Do("cmd NOOP").substr(0, 6), "error ");
    // The aborted upload had already delivered bytes, but its target must read as before. The
    // listing that follows makes sure that no partial file was left beside it either.
    EXPECT_EQ(ReadTestFile(storage("keep.txt")), "old content");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(storage(""))) {
      left.push_back(entry.path().filename());
    }
    // directory_iterator gives no fixed order, so the names are sorted before the comparison.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"big.bin", "keep.txt"}));
    EXPECT_NE(ReadTestFile(hive_path()).find("\"logmode\"=dword:00000000"), std::string::npos);
  }
}

TEST_F(ControlWindowTest, AStartWithoutStoredSettingsWritesThemAllAtTheEnd) {
  // Only the port is stored (a test does not serve on 21); everything else takes its default.
  Open();
  EXPECT_EQ(Text(CftpDlg::kStateField), u"在线");                        // autolisten 1
  EXPECT_EQ(dialog_->IsDlgButtonChecked(CftpDlg::kUserLogRadio), true);  // logmode 1
  dialog_->PostMessage(platform::WM_COMMAND, CftpDlg::kExitButton, 0);
  EXPECT_EQ(app_->InitInstance(), 0);
  const std::string hive = ReadTestFile(hive_path());
  // The hive writes numbers in hexadecimal, so logsize 00000064 is 100. Backslashes are doubled in
  // its strings: the folder line stands for a single backslash. The user9 lines show that account
  // slots nobody uses are written too.
  for (const char* line :
       {"\"anonym\"=dword:00000001", "\"timeout\"=dword:00000000", "\"logsize\"=dword:00000064",
        "\"logmode\"=dword:00000001", "\"autolisten\"=dword:00000001", "\"poweron\"=dword:00000001",
        "\"folder\"=\"\\\\\"", "\"欢迎\"=\"Brivo FTP Server\"", "\"user9_rw\"=dword:00000001",
        "\"user9_id\"=\"\""}) {
    EXPECT_NE(hive.find(line), std::string::npos) << line << "\n" << hive;
  }
}

TEST_F(ControlWindowTest, AWindowThatCannotBeMadeEndsTheRunAndStillSaves) {
  // The program's resources without the control window's templates.
  ui_test::ResBuilder res;
  // Builds a copy of the resources that lacks dialogs 102 and 103, the portrait and landscape
  // templates of the control window. Everything else stays available, so the failure comes from
  // creating the window and from nothing before it.
  for (const auto& entry : ui_test::ProgramModule().entries()) {
    if (entry.type.number == RT_DIALOG && (entry.name.number == 102 || entry.name.number == 103)) {
      continue;
    }
    // Entries whose type or name is a string have no number here and are left out of the copy.
    if (entry.type.number && entry.name.number) {
      res.Add(*entry.type.number, *entry.name.number, entry.data);
    }
  }
  platform::ui::ResourceModule module(res.bytes());
  std::ofstream(hive_path(), std::ios::binary)
      << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\BRIVOWARE\\"
         "FTPD]\r\n\"logsize\"=dword:0000000c\r\n";
  platform::RegistryReloadForTesting();
  dialog_ = std::make_unique<CftpDlg>(module);
  app_ = std::make_unique<CftpApp>(*dialog_);
  EXPECT_EQ(app_->InitInstance(), 0);
  EXPECT_EQ(ServerRunning.load(), 0);
  const std::string hive = ReadTestFile(hive_path());
  // 0000000c is the 12 written above, and poweron was not in the file. Finding both shows that the
  // settings were loaded and then saved in full, although no window ever opened.
  EXPECT_NE(hive.find("\"logsize\"=dword:0000000c"), std::string::npos) << hive;
  EXPECT_NE(hive.find("\"poweron\"=dword:00000001"), std::string::npos) << hive;
}

TEST_F(ControlWindowTest, RotationMovesControlsAndRemakesBrushesOnlyOnARealChange) {
  Open({{"autolisten", 1}});
  // A reference, so each later check reads the current state of the look, not the state at
  // opening.
  const auto& look = dialog_->look();
  EXPECT_EQ(look.orientation(), 1);
  EXPECT_EQ(look.brush_rounds(), 1);
  for (const platform::ui::Brush& brush : look.brushes()) EXPECT_FALSE(brush.empty());
  // Maps every item of the template from dialog units to pixels and compares it with the live
  // control, which finds any control that kept its place from the other arrangement.
  auto expect_template = [&](uint16_t id) {
    auto t = platform::ui::LoadDialogTemplate(ui_test::ProgramModule(), id);
    for (const auto& item : t->items) {
      EXPECT_EQ(dialog_->GetDlgItem(item.id).GetRect(),
                dialog_->MapDialogRect(item.x, item.y, item.cx, item.cy))
          << "template " << id << " control " << item.id;
    }
  };
  // Each brush is the part of the stretched picture that lies behind its control.
  auto expect_brushes_match_picture = [&] {
    // The expected picture is made the same way for all controls: stretched once to the whole
    // client area, then cut at each control's rectangle. Both sides are converted to one pixel
    // format, because QImage also compares formats.
    QImage stretched = platform::ui::StretchPicture(platform::ui::ImageOf(BackgroundBitmap),
                                                    ui_test::QSizeOf(dialog_->client_size()));
    for (int id : look.design().painted) {
      const platform::ui::Brush* brush = look.BrushFor(id);
      ASSERT_TRUE(brush) << id;
      QRect place = ui_test::QRectOf(dialog_->GetDlgItem(id).GetRect());
      EXPECT_EQ(platform::ui::PatternOf(*brush).toImage().convertToFormat(QImage::Format_RGB32),
                stretched.copy(place).convertToFormat(QImage::Format_RGB32))
          << "control " << id;
    }
  };
  expect_template(102);
  expect_brushes_match_picture();

  struct Step {
    int width, height;
    uint16_t template_id;
    int orientation, rounds;
    bool new_brushes;
  };
  // The orientation is 1 for portrait, -1 for landscape and 0 for square, and a new round of
  // brushes follows a change of this value, not of the size. So 330x240 stays at -1 in round 2,
  // while 480x480 uses template 103 again but still starts round 3.
  const Step steps[] = {
      {320, 240, 103, -1, 2, true},   // turned: landscape
      {330, 240, 103, -1, 2, false},  // resized, still landscape: same brushes
      {480, 480, 103, 0, 3, true},    // square
      {240, 320, 102, 1, 4, true},    // back to portrait
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.width);
    // A copy, taken before the resize, so the old brushes can be compared with those in place
    // afterwards.
    std::vector<platform::ui::Brush> before = look.brushes();
    ui_test::SetScreenSize(s.width, s.height);
    expect_template(s.template_id);
    EXPECT_EQ(look.orientation(), s.orientation);
    EXPECT_EQ(look.brush_rounds(), s.rounds);
    EXPECT_EQ(look.brushes() != before, s.new_brushes);
    // In the 330x240 step the brushes are kept from a picture stretched to another width, so they
    // need not match the present one. The control positions, by contrast, are checked at every
    // step.
    if (s.new_brushes) expect_brushes_match_picture();
    // The relayout put the template's texts back; the refresh after it put the state back.
    EXPECT_EQ(Text(CftpDlg::kStartStopButton), u"停止");
  }
}

TEST_F(ControlWindowTest, ASizeChangeOfAnotherTypeThanRestoreLeavesTheTemplateTexts) {
  Open({{"autolisten", 1}, {"anonym", 1}});
  Drain();
  ASSERT_EQ(Text(CftpDlg::kStartStopButton), u"停止");
  ASSERT_EQ(Text(CftpDlg::kNoticeLine), u"匿名登录已开启");
  const int rounds = dialog_->look().brush_rounds();
  QWidget* window = ui_test::Widget(*dialog_);
  // Maximizing lays the controls out again and so puts the template's texts back, but it is not a
  // restore, so no refresh of the state follows. The button shows the template's caption until
  // something else refreshes it.
  window->showMaximized();
  EXPECT_TRUE(WaitFor([&] { return Text(CftpDlg::kStartStopButton) == u"就绪"; }));
  EXPECT_EQ(Text(CftpDlg::kNoticeLine), u"");
  // The value fields keep their texts; the orientation stayed, and so did the brushes.
  EXPECT_EQ(Text(CftpDlg::kStateField), u"在线");
  EXPECT_EQ(dialog_->look().brush_rounds(), rounds);
  // This is the button's place in the portrait template; in landscape it would be at 156, 6 with a
  // width of 48.
  EXPECT_EQ(dialog_->GetDlgItem(1003).GetRect(), dialog_->MapDialogRect(6, 72, 41, 14));
  // The next drain refreshes them.
  Drain();
  EXPECT_EQ(Text(CftpDlg::kStartStopButton), u"停止");
  EXPECT_EQ(Text(CftpDlg::kNoticeLine), u"匿名登录已开启");
  // Another one while maximized (the screen grew), then a restore: that one refreshes at once.
  ui_test::SetScreenSize(250, 330);
  ASSERT_EQ(Text(CftpDlg::kStartStopButton), u"就绪");
  ASSERT_EQ(Text(CftpDlg::kNoticeLine), u"");
  window->showNormal();
  EXPECT_TRUE(WaitFor([&] { return Text(CftpDlg::kStartStopButton) == u"停止"; }));
  EXPECT_EQ(Text(CftpDlg::kNoticeLine), u"匿名登录已开启");
}

TEST_F(ControlWindowTest, OpeningOnALandscapeScreenCutsTheBrushesForItsArrangement) {
  // Set before Open, so the first layout is already the landscape one. A brush count of exactly 1
  // shows that the brushes were not cut for portrait first and then made again.
  ui_test::SetScreenSize(320, 240);
  Open();
  EXPECT_EQ(dialog_->look().orientation(), -1);
  EXPECT_EQ(dialog_->look().brush_rounds(), 1);
  EXPECT_EQ(dialog_->GetDlgItem(1003).GetRect(), dialog_->MapDialogRect(156, 6, 48, 14));
  // The list of painted ids and the list of brushes run in parallel: brush i belongs to id i. Each
  // must have the size of its control after the landscape layout, which fails if it was cut before
  // the controls moved.
  for (size_t i = 0; i < dialog_->look().design().painted.size(); ++i) {
    int id = dialog_->look().design().painted[i];
    EXPECT_EQ(dialog_->look().brushes()[i].size(), dialog_->GetDlgItem(id).GetRect().size()) << id;
  }
}

// A desktop screen is not filled: the window has the size of the template for the screen's
// arrangement, at the opening and after the screen turns, so that every button and view switch
// is inside it.
TEST_F(ControlWindowTest, OnADesktopScreenTheWindowHoldsEveryControlOfItsArrangement) {
  // Takes the template's size in dialog units and lets the dialog map it to pixels, since the
  // factor depends on the font and differs between machines.
  auto expect_fits = [&](int template_cx, int template_cy) {
    EXPECT_FALSE(dialog_->full_screen());
    const platform::ui::Rect full = dialog_->MapDialogRect(0, 0, template_cx, template_cy);
    EXPECT_EQ(dialog_->client_size().cx, full.width());
    EXPECT_EQ(dialog_->client_size().cy, full.height());
    // The right and bottom edges are compared with the client area, because that is where controls
    // get cut off when the window keeps the size of the other arrangement.
    for (int id : {int{CftpDlg::kStartStopButton}, int{CftpDlg::kBackgroundButton},
                   int{CftpDlg::kExitButton}, int{CftpDlg::kLogList}, 1012, 1013}) {
      const platform::ui::Rect place = dialog_->GetDlgItem(id).GetRect();
      EXPECT_LE(place.right, dialog_->client_size().cx) << "control " << id;
      EXPECT_LE(place.bottom, dialog_->client_size().cy) << "control " << id;
    }
  };
  ui_test::SetScreenSize(1280, 800);
  Open();
  {
    SCOPED_TRACE("landscape desktop");
    expect_fits(210, 113);
  }
  ui_test::SetScreenSize(800, 1280);
  {
    SCOPED_TRACE("turned to portrait");
    expect_fits(156, 166);
  }
}

// On a handheld-sized screen the window fills the screen. Where that screen is longer than the
// device's (a phone's 1:2), the log list takes the room the scaled template leaves below the
// controls (portrait) or beside them (landscape, where that band is at least as wide as the list)
// and shows as many lines as it holds, the newest selected and in view, its brush the picture
// behind its new place; every other control keeps its template place. On the device's own
// 240 x 320 and 320 x 240 the list too is where the template puts it.
TEST_F(ControlWindowTest, OnAPhonesScreenTheLogListTakesTheRoomTheTemplateLeaves) {
  using platform::ui::Rect;
  struct Screen {
    const char* name;
    int width, height;
    uint16_t template_id;
    bool takes_room;
  };
  const Screen screens[] = {
      {"device portrait", 240, 320, 102, false},
      {"phone portrait", 360, 720, 102, true},
      // The band beside a phone's landscape arrangement (1:2) is narrower than the list's place.
      {"phone landscape", 720, 360, 103, false},
      {"device landscape", 320, 240, 103, false},
      {"wide landscape", 799, 240, 103, true},
      {"back to the phone", 360, 720, 102, true},
  };
  full_screen_ = true;
  Open({{"logmode", 0}, {"logsize", 100}, {"autolisten", 0}});
  for (int i = 0; i < 100; ++i) LogMessage(dialog_.get(), u"line %d", i);
  Drain();
  platform::ui::ListBox list = dialog_->GetListBox(CftpDlg::kLogList);
  ASSERT_EQ(list.GetCount(), 100);
  auto* view = qobject_cast<QAbstractItemView*>(ui_test::ControlOf(*dialog_, CftpDlg::kLogList));
  ASSERT_NE(view, nullptr);
  for (const Screen& screen : screens) {
    SCOPED_TRACE(screen.name);
    ui_test::SetScreenSize(screen.width, screen.height);
    ASSERT_TRUE(dialog_->full_screen());
    EXPECT_EQ(dialog_->window_size(), (platform::ui::Size{screen.width, screen.height}));
    const auto t = platform::ui::LoadDialogTemplate(ui_test::ProgramModule(), screen.template_id);
    ASSERT_TRUE(t);
    Rect template_place;
    std::vector<Rect> others;
    for (const auto& item : t->items) {
      const Rect place = dialog_->MapDialogRect(item.x, item.y, item.cx, item.cy);
      if (item.id == CftpDlg::kLogList) {
        template_place = place;
        continue;
      }
      EXPECT_EQ(dialog_->GetDlgItem(item.id).GetRect(), place) << "control " << item.id;
      others.push_back(place);
    }
    const Rect got = list.GetRect();
    if (!screen.takes_room) {
      EXPECT_EQ(got, template_place);
      continue;
    }
    // The room, with the template's margins of the list: portrait from its place down to the
    // bottom margin; landscape the band right of every other control.
    const platform::ui::Size client = dialog_->client_size();
    const int side = template_place.left;
    const int bottom = dialog_->MapDialogRect(0, 0, t->cx, t->cy).bottom - template_place.bottom;
    Rect room{template_place.left, template_place.top, template_place.right, client.cy - bottom};
    if (screen.template_id == CftpDlg::kTemplateLandscape) {
      int right_of_others = 0;
      for (const Rect& other : others) right_of_others = std::max(right_of_others, other.right);
      room = {right_of_others + side, bottom, client.cx - side, client.cy - bottom};
    }
    EXPECT_EQ(got, room) << got.left << "," << got.top << " " << got.right << "," << got.bottom;
    EXPECT_GT(got.height(), 2 * template_place.height());
    // As many lines as its inside holds whole, the newest last, selected and in view.
    const int row = view->sizeHintForRow(0);
    ASSERT_GT(row, 0);
    int whole = 0;
    for (int i = 0; i < list.GetCount(); ++i) whole += list.IsLineVisible(i) ? 1 : 0;
    EXPECT_EQ(whole, view->viewport()->height() / row);
    EXPECT_EQ(list.GetCurSel(), 99);
    EXPECT_TRUE(list.IsLineVisible(99));
    // Its brush is the part of the stretched picture behind its new place.
    const QImage stretched = platform::ui::StretchPicture(platform::ui::ImageOf(BackgroundBitmap),
                                                          ui_test::QSizeOf(client));
    const platform::ui::Brush* brush = dialog_->look().BrushFor(CftpDlg::kLogList);
    ASSERT_TRUE(brush);
    EXPECT_EQ(platform::ui::PatternOf(*brush).toImage().convertToFormat(QImage::Format_RGB32),
              stretched.copy(ui_test::QRectOf(got)).convertToFormat(QImage::Format_RGB32));
  }
}

TEST_F(ControlWindowTest, AboutBoxInBothArrangements) {
  struct Case {
    int width, height;
    QSize size;
  };
  for (Case c : {Case{240, 320, {225, 130}}, Case{320, 240, {300, 81}}}) {
    ui_test::SetScreenSize(c.width, c.height);
    // One window serves both rounds. In the second one the screen turns under the open window, and
    // the box must follow the new arrangement.
    if (!dialog_) Open();
    QString title, line, button;
    QSize size;
    bool picture = false;
    // Looked at, then closed with its button, while it runs.
    QTimer::singleShot(0, [&] {
      // The timer may fire before the box is active, so the callback waits for it. It has to be
      // set up ahead of SendCommand, which does not return until the button clicked here has
      // closed the box.
      WaitFor([] { return QApplication::activeModalWidget() != nullptr; });
      QWidget* box = QApplication::activeModalWidget();
      title = box->windowTitle();
      size = box->size();
      for (QWidget* child : box->findChildren<QWidget*>()) {
        auto* label = dynamic_cast<platform::ui::StaticWidget*>(child);
        if (!label) continue;
        // The box has more than one static control. The text comes from the one that has any, and
        // the picture counts as found if one of them carries a 32x32 image, so their order does
        // not matter.
        if (!label->text().isEmpty()) line = label->text();
        picture = picture || label->image().size() == QSize(32, 32);
      }
      auto* ok = box->findChild<QPushButton*>();
      button = ok->text();
      ok->click();
    });
    dialog_->SendCommand(CftpDlg::kAboutCommand);
    EXPECT_EQ(title, QStringLiteral("关于"));
    EXPECT_EQ(line, QStringLiteral("Brivo FTP 服务器， 版本 1.0"));
    EXPECT_EQ(button, QStringLiteral("确定"));
    EXPECT_TRUE(picture);
    EXPECT_EQ(size, c.size);
  }
}

TEST_F(ControlWindowTest, ColourQueriesPaintTheListedControlsAndRedValues) {
  Open({{"logmode", 0}});
  // The four value fields and the log list write red; labels, radio buttons, the group box and
  // the notice line keep their own colour.
  for (int id : {1000, 1005, 1006, 1008, 1001}) {
    EXPECT_EQ(ui_test::ControlOf(*dialog_, id)->palette().color(QPalette::Text), QColor(255, 0, 0))
        << id;
  }
  for (int id : {200, 201, 202, 203, 204, 206, 1012, 1013}) {
    QWidget* control = ui_test::ControlOf(*dialog_, id);
    // Two palette roles are checked, because it depends on the kind of control which of them its
    // text is drawn with.
    EXPECT_NE(control->palette().color(QPalette::WindowText), QColor(255, 0, 0)) << id;
    EXPECT_NE(control->palette().color(QPalette::ButtonText), QColor(255, 0, 0)) << id;
  }
  // Painting and red text are separate properties: the value fields and the log list have both,
  // while the labels, radio buttons and group box have a brush but keep their text colour.
  for (int id : {200, 201, 202, 203, 204, 206, 1012, 1013, 1000, 1005, 1006, 1008, 1001}) {
    EXPECT_TRUE(dialog_->look().BrushFor(id)) << id;
  }
  // The push buttons draw themselves, raised.
  for (int id : {1003, 1016, 1017}) {
    EXPECT_FALSE(dialog_->look().BrushFor(id)) << id;
    EXPECT_FALSE(dialog_->GetButton(id).IsFlat()) << id;
  }
}

TEST_F(ControlWindowTest, WithoutThePictureTheWindowWorksUnpainted) {
  // The program's resources without bitmap 133.
  ui_test::ResBuilder res;
  for (const auto& entry : ui_test::ProgramModule().entries()) {
    if (entry.type.number == RT_BITMAP && entry.name.number == 133) continue;
    if (entry.type.number && entry.name.number) {
      res.Add(*entry.type.number, *entry.name.number, entry.data);
    }
  }
  platform::ui::ResourceModule module(res.bytes());
  Open({{"autolisten", 1}}, {}, &module);
  EXPECT_TRUE(BackgroundBitmap.empty());
  // Without a picture there is nothing to cut, so no brush round is counted at opening or after
  // the turn below. The layout and the orientation must follow the screen regardless.
  EXPECT_EQ(dialog_->look().brush_rounds(), 0);
  // Not set at opening; the size changes record it.
  EXPECT_EQ(dialog_->look().orientation(), 1);
  EXPECT_FALSE(dialog_->look().BrushFor(1000));
  EXPECT_EQ(Text(CftpDlg::kStateField), u"在线");
  ui_test::SetScreenSize(320, 240);
  EXPECT_EQ(dialog_->look().orientation(), -1);
  EXPECT_EQ(dialog_->GetDlgItem(1003).GetRect(), dialog_->MapDialogRect(156, 6, 48, 14));
  EXPECT_EQ(dialog_->look().brush_rounds(), 0);
}

TEST_F(ControlWindowTest, AnUnreadableHiveGivesTheDefaults) {
  // Neither the header nor the port line can be parsed. The port must come out as the default 21
  // and not as some part of the broken value.
  std::ofstream(hive_path(), std::ios::binary) << "\x01\x02 not a hive [[[\n\"port\"=dword:zz\n";
  platform::RegistryReloadForTesting();
  dialog_ = std::make_unique<CftpDlg>(ui_test::ProgramModule());
  app_ = std::make_unique<CftpApp>(*dialog_);
  // The settings are loaded by hand, without InitInstance, which leaves room to replace the port
  // before Create opens the window and starts the server.
  LoadSettings();
  EXPECT_EQ(LoadSetting(ServerSettings.port), 21);
  EXPECT_EQ(LoadSetting(ServerSettings.logmode), 1);
  EXPECT_EQ(LoadSetting(ServerSettings.autolisten), 1);
  StoreSetting(ServerSettings.port, port_);  // not the default port 21 in a test
  ASSERT_TRUE(dialog_->Create());
  EXPECT_EQ(Text(CftpDlg::kStateField), u"在线");
  Drain();
  // The default logmode 1 shows the user log, and with no client connected that is the heading
  // alone.
  EXPECT_EQ(LogLines(), std::vector<std::u16string>{u"User\tCmd\tIP"});
}

// Run by the next test inside a network namespace that has only the loopback interface.
TEST_F(ControlWindowTest, LoopbackOnlyChild) {
  if (!getenv("VORSEND_LOOPBACK_CHILD")) GTEST_SKIP() << "runs inside LoopbackOnlyWarnsOnce";
  bool menu_bar_at_warning = true;
  // The hook is called at the moment a message box would appear, before Open returns. That makes
  // it possible to record whether the menu bar exists while the warning is up. It returns 1, the
  // value of IDOK, as if the box had been confirmed.
  platform::ui::SetMessageBoxHook(
      [&](std::u16string_view text, std::u16string_view caption, unsigned type) {
        boxes_.push_back({std::u16string(text), std::u16string(caption), type});
        menu_bar_at_warning = dialog_->has_menu_bar();
        return 1;
      });
  Open({{"autolisten", 1}, {"logmode", 0}});
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, u"在使用 Brivo ftp server 之前，请开启你的网络。");
  EXPECT_EQ(boxes_[0].caption, u"警告");
  // In the Windows API 0x30 is the exclamation icon, combined here with the plain OK button, whose
  // value is 0.
  EXPECT_EQ(boxes_[0].type, 0x30u);
  EXPECT_FALSE(menu_bar_at_warning);
  EXPECT_EQ(Text(CftpDlg::kAddressField), u"127.0.0.1");
  // The warning does not hold up the server: with nothing but the loopback address it still starts
  // when autolisten is set.
  EXPECT_EQ(Text(CftpDlg::kStateField), u"在线");
  Drain();
  EXPECT_EQ(LogLines().front(), u"127.0.0.1 已就绪");
}

TEST(LoopbackOnlyTest, LoopbackOnlyWarnsOnce) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Without this variable the child test would skip itself, and a run with a skipped test still
  // exits with 0, so this test would pass without having checked anything.
  env.insert(QStringLiteral("VORSEND_LOOPBACK_CHILD"), QStringLiteral("1"));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  // Runs this same test binary again in a new user and network namespace. The -r option maps the
  // user to root there, which bringing up the loopback interface requires. The shell receives the
  // binary's path as $0, and exec makes its exit code that of the child.
  child.start(QStringLiteral("unshare"),
              {QStringLiteral("-rn"), QStringLiteral("sh"), QStringLiteral("-c"),
               QStringLiteral("ip link set lo up && exec \"$0\" "
                              "--gtest_filter=ControlWindowTest.LoopbackOnlyChild"),
               QCoreApplication::applicationFilePath()});
  // Being unable to start the tool skips the test. Once it has started, any failure inside,
  // including a refused namespace, shows up in the exit code and fails the test.
  if (!child.waitForStarted(5000)) GTEST_SKIP() << "no unshare here";
  ASSERT_TRUE(child.waitForFinished(60000));
  EXPECT_EQ(child.exitCode(), 0);
}

TEST(ProgramTest, WithoutADisplayItSaysSoAndExits1) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    const char* says;
  };
  const Case cases[] = {
      {"no display named", {}, "cannot open a window: no display"},
      {"an X display nobody serves",
       {{"DISPLAY", ":4071"}},
       "cannot open a window: could not connect to display :4071"},
      {"the X platform without a display",
       {{"QT_QPA_PLATFORM", "xcb"}},
       "cannot open a window: could not connect to display"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // All three variables are removed before the case adds its own, so the result does not depend
    // on the desktop that the tests run on.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
      env.remove(QString::fromLatin1(name));
    }
    for (const auto& [name, value] : c.env) {
      env.insert(QString::fromStdString(name), QString::fromStdString(value));
    }
    // An empty directory for the program's files, made anew for each case. A registry file found
    // there at the end could have been written only by this run.
    TempDir device;
    env.insert(QStringLiteral("VORSEND_DEVICE_DIR"), QString::fromStdString(device.path()));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(VORSEND_PROGRAM), {});
    ASSERT_TRUE(program.waitForFinished(30000));
    // Qt by itself aborts the process when no platform can be opened. A normal exit with code 1
    // shows that the program noticed the lack of a display first and reported it in its own words.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    const QByteArray said = program.readAllStandardError();
    EXPECT_TRUE(said.contains(QByteArray("vorsend: ") + c.says)) << said.toStdString();
    // Nothing was started or saved.
    EXPECT_FALSE(std::filesystem::exists(device / "registry.reg"));
  }
}

}  // namespace

// The settings sheet as the operator reaches it from the control window (File > 设置... and the
// notice line), over the real engine on loopback with Python's ftplib as the client: account
// changes count at the very next login while the sheet is still open, the other settings at their
// own read points (the greeting at the next connection, the port at the next start, the log size
// in the window at once), the sheet never touches the running server, and the hive written at the
// end of the run holds every change, with digests and never a typed password.
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>

#include "app/window_values.h"
#include "platform/registry.h"
#include "platform/ui/integer_text.h"
#include "platform/ui/window_styles.h"
#include "server/listener.h"
#include "server/settings.h"
#include "settingsui/user_dialog.h"
#include "tests/app/window_fixture.h"
#include "tests/ui/ui_test_support.h"

namespace {

using window_test::ControlWindowTest;
using window_test::FtpPeer;
using window_test::WhenSettingsOpen;

// The next account dialog gets these values and is confirmed with Enter in its name field.
void AnswerAccountDialog(CLinkSheet& sheet, std::u16string name, std::u16string password,
                         bool read_write = true) {
  sheet.m_page1.SetDialogRunner([=](CuserDlg& dialog) {
    QTimer::singleShot(0, [&dialog, name, password, read_write] {
      dialog.SetDlgItemText(1000, name);
      dialog.SetDlgItemText(1005, password);
      dialog.CheckRadioButton(1012, 1013, read_write ? 1013 : 1012);
      QTest::keyClick(ui_test::ControlOf(dialog, 1000), Qt::Key_Return);
    });
    return dialog.DoModal();
  });
}

// The platform's 确定 of the sheet, pressed as a person does.
void PressDone(CLinkSheet& sheet) {
  for (QPushButton* button : ui_test::Widget(sheet)->findChildren<QPushButton*>()) {
    if (button->text() == QStringLiteral("确定")) {
      button->click();
      return;
    }
  }
  ADD_FAILURE() << "the sheet has no 确定";
}

std::string LoginAnswer(int port, const std::string& user, const std::string& password) {
  FtpPeer client(port);
  std::string greeting = client.Do("connect");
  if (greeting.substr(0, 6) != "ok 220") return greeting;
  return client.Do("login " + user + " " + password).substr(0, 6);
}

TEST_F(ControlWindowTest, AnAccountCountsAtTheNextLoginWhileTheSheetIsStillOpen) {
  Open({{"autolisten", 1}, {"anonym", 0}});
  ASSERT_EQ(ServerRunning.load(), 1);
  bool operated = false;
  WhenSettingsOpen([&](CLinkSheet& sheet) {
    operated = true;
    EXPECT_EQ(LoginAnswer(port_, "carol", "pw"), "error ");
    AnswerAccountDialog(sheet, u"carol", u"pw");
    sheet.m_page1.GetButton(1004).Click();  // 添加
    EXPECT_EQ(LoginAnswer(port_, "carol", "pw"), "ok 230");
    EXPECT_EQ(LoginAnswer(port_, "carol", "PW"), "error ");
    sheet.m_page1.GetListBox(1001).SetCurSel(0);
    sheet.m_page1.GetButton(1009).Click();  // 删除, no question asked
    EXPECT_EQ(LoginAnswer(port_, "carol", "pw"), "error ");
    EXPECT_TRUE(boxes_.empty());
    sheet.SendCommand(IDCANCEL);
  });
  dialog_->SendCommand(CftpDlg::kSettingsCommand);
  EXPECT_TRUE(operated);
  EXPECT_EQ(ServerRunning.load(), 1);
  EXPECT_EQ(Text(CftpDlg::kStateField), u"在线");
}

TEST_F(ControlWindowTest, SettingsCountAtTheirReadPointsAndTheServerKeepsRunning) {
  const int new_port = window_test::FreePort();
  Open({{"autolisten", 1}, {"anonym", 1}, {"logmode", 0}});
  ASSERT_EQ(ServerRunning.load(), 1);
  FtpPeer before(port_);  // a session that was greeted before the change
  ASSERT_EQ(before.Do("connect"), "ok 220 Brivo FTP Server");
  WhenSettingsOpen([&](CLinkSheet& sheet) {
    ASSERT_TRUE(sheet.SetActivePage(1));
    sheet.m_page2.SetDlgItemText(1000, platform::ui::FormatFieldInteger(new_port));
    ASSERT_TRUE(sheet.SetActivePage(2));
    sheet.m_page3.SetDlgItemText(1005, u"Hello there");
    sheet.m_page3.SetDlgItemText(1006, u"10");
    PressDone(sheet);
  });
  dialog_->SendCommand(CftpDlg::kNoticeLine);
  EXPECT_EQ(LoadSetting(ServerSettings.port), new_port);
  // The sheet neither stopped nor moved the listener.
  EXPECT_EQ(ServerRunning.load(), 1);
  EXPECT_EQ(ListeningPort(), port_);
  EXPECT_EQ(Text(CftpDlg::kNoticeLine), u"匿名登录已开启");
  // The greeting at the next connection; the session greeted before is still served.
  EXPECT_EQ(FtpPeer(port_).Do("connect"), "ok 220 Hello there");
  EXPECT_EQ(before.Do("cmd NOOP").substr(0, 6), "ok 200");
  // The log size in the window at once: the activity log keeps ten lines.
  for (int i = 0; i < 12; ++i) ASSERT_EQ(before.Do("cmd NOOP").substr(0, 6), "ok 200");
  Drain();
  EXPECT_EQ(LogLines().size(), 10u);
  // The port at the next start.
  dialog_->SendCommand(CftpDlg::kStartStopButton);
  dialog_->SendCommand(CftpDlg::kStartStopButton);
  ASSERT_EQ(ServerRunning.load(), 1);
  EXPECT_EQ(ListeningPort(), new_port);
  EXPECT_EQ(FtpPeer(new_port).Do("connect"), "ok 220 Hello there");
}

TEST_F(ControlWindowTest, TheHiveAtTheEndOfTheRunHoldsEveryChangeAndNoTypedPassword) {
  const int new_port = window_test::FreePort();
  std::ofstream(hive_path(), std::ios::binary)
      << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\BRIVOWARE\\"
         "FTPD]\r\n\"autolisten\"=dword:00000000\r\n";
  platform::RegistryReloadForTesting();
  // A run of the program: the operator opens the settings, changes every page and confirms,
  // then ends the run with 退出.
  dialog_ = std::make_unique<CftpDlg>(ui_test::ProgramModule());
  app_ = std::make_unique<CftpApp>(*dialog_);
  dialog_->PostMessage(platform::WM_COMMAND, CftpDlg::kSettingsCommand, 0);
  bool operated = false;
  WhenSettingsOpen([&](CLinkSheet& sheet) {
    operated = true;
    AnswerAccountDialog(sheet, u"bob", u"Sekrit-42", false);
    sheet.m_page1.GetButton(1004).Click();
    AnswerAccountDialog(sheet, u"alice", u"Other-Pass-7");
    sheet.m_page1.GetButton(1004).Click();
    sheet.m_page1.CheckDlgButton(1010, false);
    ASSERT_TRUE(sheet.SetActivePage(1));
    sheet.m_page2.SetDlgItemText(1000, platform::ui::FormatFieldInteger(new_port));
    sheet.m_page2.SetDlgItemText(1005, u"60");
    sheet.m_page2.CheckDlgButton(1010, true);
    sheet.m_page2.CheckDlgButton(1020, false);
    ASSERT_TRUE(sheet.SetActivePage(2));
    sheet.m_page3.SetDlgItemText(1000, u"\\公共");
    sheet.m_page3.SetDlgItemText(1005, u"Welcome to vorsend");
    sheet.m_page3.SetDlgItemText(1006, u"250");
    PressDone(sheet);
    dialog_->PostMessage(platform::WM_COMMAND, CftpDlg::kExitButton, 0);
  });
  EXPECT_EQ(app_->InitInstance(), 0);
  EXPECT_TRUE(operated);
  const std::string hive = ReadTestFile(hive_path());
  char port_line[40];
  std::snprintf(port_line, sizeof port_line, "\"port\"=dword:%08x", new_port);
  for (const char* line :
       {static_cast<const char*>(port_line), "\"timeout\"=dword:0000003c",
        "\"anonym\"=dword:00000000", "\"autolisten\"=dword:00000001", "\"poweron\"=dword:00000000",
        "\"logsize\"=dword:000000fa", "\"folder\"=\"\\\\公共\"", "\"欢迎\"=\"Welcome to vorsend\"",
        "\"user0\"=dword:00000001", "\"user0_id\"=\"bob\"", "\"user0_rw\"=dword:00000000",
        "\"user0_passwd\"=\"$argon2id$", "\"user1_id\"=\"alice\"", "\"user1_rw\"=dword:00000001",
        "\"user1_passwd\"=\"$argon2id$"}) {
    EXPECT_NE(hive.find(line), std::string::npos) << line << "\n" << hive;
  }
  EXPECT_EQ(hive.find("Sekrit"), std::string::npos);
  EXPECT_EQ(hive.find("Other-Pass"), std::string::npos);
  // The next run reads them back and serves them: it starts by itself on the new port, bob logs
  // in with his password, anonymous login is refused.
  OpenOnHive();
  ASSERT_EQ(ServerRunning.load(), 1);
  EXPECT_EQ(ListeningPort(), new_port);
  EXPECT_EQ(FtpPeer(new_port).Do("connect"), "ok 220 Welcome to vorsend");
  EXPECT_EQ(LoginAnswer(new_port, "bob", "Sekrit-42"), "ok 230");
  EXPECT_EQ(LoginAnswer(new_port, "bob", "sekrit-42"), "error ");
  EXPECT_EQ(LoginAnswer(new_port, "anonymous", "guest"), "error ");
}

}  // namespace

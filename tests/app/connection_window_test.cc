// The connection window over the real engine: the state of FTP over TLS it shows for each "tls"
// setting and certificate, the fingerprint against openssl's, the check box that switches a
// running server between TLS offered and required (real ftplib clients), the setting saved to
// the hive at the program's end, and every text whole inside its control on each screen.
#include "app/connection_window.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QProcess>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/window_values.h"
#include "platform/tls_server.h"
#include "platform/ui/qt/static_widget.h"
#include "platform/wide_string.h"
#include "server/server_shutdown.h"
#include "server/settings.h"
#include "tests/app/window_fixture.h"
#include "tests/ui/ui_test_support.h"

namespace {

using State = CConnectionDlg::TlsState;
using window_test::ControlWindowTest;
using window_test::FtpPeer;

constexpr char kFingerprint[] =
    "3A:9F:00:C2:11:7B:E4:5D:88:01:FF:6C:2B:90:AE:14:"
    "D7:03:5E:B8:42:C9:7A:0D:66:F1:29:8E:B5:3C:E0:47";

TEST(ConnectionWindowTlsTest, TheStateOfEverySettingWithAndWithoutACertificate) {
  struct Case {
    int tls;
    bool loaded;
    State state;
    const char16_t* text;
  };
  const Case cases[] = {
      {0, false, State::kOff, u"FTP over TLS is off"},
      {0, true, State::kOff, u"FTP over TLS is off"},
      {1, false, State::kOffWithoutCertificate, u"FTP over TLS is off: no certificate is loaded"},
      {1, true, State::kOffered, u"FTP over TLS is offered; TLS certificate SHA-256 fingerprint"},
      {2, false, State::kRequiredWithoutCertificate,
       u"FTP over TLS is required, but no certificate is loaded"},
      {2, true, State::kRequired, u"FTP over TLS is required; TLS certificate SHA-256 fingerprint"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tls " << c.tls << ", loaded " << c.loaded);
    EXPECT_EQ(CConnectionDlg::TlsStateOf(c.tls, c.loaded), c.state);
    EXPECT_EQ(CConnectionDlg::TlsStateText(c.state), c.text);
  }
}

TEST(ConnectionWindowTlsTest, TheCheckBoxChoosesBetweenOfferedAndRequiredOnly) {
  struct Case {
    int current;
    bool ticked;
    int result;
  };
  for (const Case& c : {Case{1, true, 2}, Case{2, false, 1}, Case{1, false, 1}, Case{2, true, 2},
                        Case{0, true, 0}, Case{0, false, 0}}) {
    SCOPED_TRACE(testing::Message() << c.current << (c.ticked ? " ticked" : " unticked"));
    EXPECT_EQ(CConnectionDlg::TlsSettingFor(c.current, c.ticked), c.result);
  }
}

TEST(ConnectionWindowTlsTest, TheFingerprintInLinesOfEightPairsThatJoinToTheWholeText) {
  struct Case {
    const char* name;
    std::string fingerprint;
    size_t lines;
  };
  const Case cases[] = {
      {"SHA-256", kFingerprint, 4},
      {"one line", "AB:CD:EF:01:23:45:67:89", 1},
      {"eight pairs and one", "AB:CD:EF:01:23:45:67:89:0A", 2},
      {"none", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = platform::WideToUtf8(CConnectionDlg::FingerprintLines(c.fingerprint));
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), c.lines) << text;
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
      // Eight pairs a line, the last of them keeping its colon; the last line what is left.
      if (i + 1 < lines.size()) {
        EXPECT_EQ(lines[i].size(), 24u) << lines[i];
        EXPECT_EQ(lines[i].back(), ':') << lines[i];
      }
      joined += lines[i];
    }
    EXPECT_EQ(joined, c.fingerprint);
  }
}

// What `openssl x509 -noout -fingerprint -sha256` says of the device's certificate, without its
// "sha256 Fingerprint=" lead.
std::string OpensslFingerprint(const std::string& cert_path) {
  QProcess openssl;
  openssl.start(
      QStringLiteral("openssl"),
      {QStringLiteral("x509"), QStringLiteral("-noout"), QStringLiteral("-fingerprint"),
       QStringLiteral("-sha256"), QStringLiteral("-in"), QString::fromStdString(cert_path)});
  if (!openssl.waitForFinished(20000)) return "openssl did not finish";
  const std::string out = openssl.readAllStandardOutput().trimmed().toStdString();
  const size_t equals = out.find('=');
  return equals == std::string::npos ? out : out.substr(equals + 1);
}

std::string WithoutLineEnds(std::u16string text) {
  std::erase(text, u'\n');
  return platform::WideToUtf8(text);
}

class ConnectionWindowTest : public ControlWindowTest {
 protected:
  // The window the address field opens, shown beside the control window while the test runs.
  std::unique_ptr<CConnectionDlg> OpenConnectionWindow() {
    auto window = std::make_unique<CConnectionDlg>(ui_test::ProgramModule(), AddressText, port_);
    EXPECT_TRUE(window->Create());
    window->ShowWindow(true);
    ui_test::Settle();
    return window;
  }

  std::string Login(FtpPeer& client) {
    EXPECT_EQ(client.Do("connect").substr(0, 6), "ok 220");
    return client.Do("login anonymous guest@");
  }
};

TEST_F(ConnectionWindowTest, EachStateWithItsFingerprintAndItsCheckBox) {
  struct Case {
    int tls;
    bool broken_pair;  // a certificate file that is not one
    State state;
    bool fingerprint;
    bool ticked, enabled;
  };
  const Case cases[] = {
      {0, false, State::kOff, false, false, false},
      {1, false, State::kOffered, true, false, true},
      {2, false, State::kRequired, true, true, true},
      {1, true, State::kOffWithoutCertificate, false, false, true},
      {2, true, State::kRequiredWithoutCertificate, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tls " << c.tls << (c.broken_pair ? ", broken pair" : ""));
    ShutdownServer();
    platform::UnloadTlsServer();
    std::filesystem::remove_all(dir_ / "tls");
    if (c.broken_pair) {
      std::filesystem::create_directories(dir_ / "tls");
      std::ofstream(dir_ / "tls/cert.pem") << "not a certificate\n";
    }
    port_ = window_test::FreePort();
    Open({{"tls", c.tls}, {"autolisten", 1}});
    auto window = OpenConnectionWindow();
    EXPECT_EQ(window->GetDlgItemText(CConnectionDlg::kTlsStateText),
              CConnectionDlg::TlsStateText(c.state));
    const std::u16string shown = window->GetDlgItemText(CConnectionDlg::kFingerprintText);
    if (c.fingerprint) {
      const std::string openssl = OpensslFingerprint(dir_ / "tls/cert.pem");
      EXPECT_EQ(openssl.size(), 95u) << openssl;
      EXPECT_EQ(WithoutLineEnds(shown), openssl);
      EXPECT_EQ(std::count(shown.begin(), shown.end(), u'\n'), 3);
    } else {
      EXPECT_EQ(shown, u"");
    }
    EXPECT_EQ(window->IsDlgButtonChecked(CConnectionDlg::kRequireTlsBox), c.ticked);
    EXPECT_EQ(window->GetButton(CConnectionDlg::kRequireTlsBox).IsWindowEnabled(), c.enabled);
    // The window opens with the focus on 确定: a space closes it rather than ticking the box.
    EXPECT_EQ(ui_test::Widget(*window)->focusWidget(), ui_test::ControlOf(*window, IDOK));
    // The URL and its code, whatever TLS does.
    EXPECT_EQ(window->GetDlgItemText(CConnectionDlg::kUrlText),
              u"ftp://" + AddressText + u":" + platform::Utf8ToWide(std::to_string(port_)) + u"/");
  }
}

// A click on the box switches the running server between offered and required at once: a
// client in clear is refused as "tls" 2 refuses it, then taken again; the end of the program
// writes the last choice to the hive.
TEST_F(ConnectionWindowTest, TheCheckBoxSwitchesTheRunningServerAndTheEndSavesIt) {
  Open({{"tls", 1}, {"autolisten", 1}, {"anonym", 1}});
  auto window = OpenConnectionWindow();
  ASSERT_TRUE(platform::TlsServerLoaded());
  struct Step {
    State state;
    bool ticked;
    int tls;
    const char* login;  // the start of ftplib's answer to a login in clear
  };
  const Step steps[] = {
      {State::kRequired, true, 2,
       "error error_perm('530 Log in over TLS only: send AUTH TLS first.')"},
      {State::kOffered, false, 1, "ok 230"},
      {State::kRequired, true, 2, "error error_perm('530 "},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.tls);
    window->GetButton(CConnectionDlg::kRequireTlsBox).Click();
    EXPECT_EQ(window->IsDlgButtonChecked(CConnectionDlg::kRequireTlsBox), step.ticked);
    EXPECT_EQ(LoadSetting(ServerSettings.tls), step.tls);
    EXPECT_EQ(window->GetDlgItemText(CConnectionDlg::kTlsStateText),
              CConnectionDlg::TlsStateText(step.state));
    // The fingerprint stays while TLS is on.
    EXPECT_EQ(WithoutLineEnds(window->GetDlgItemText(CConnectionDlg::kFingerprintText)),
              platform::TlsServerFingerprint());
    FtpPeer client(port_);
    const std::string answer = Login(client);
    EXPECT_EQ(answer.substr(0, std::strlen(step.login)), step.login) << answer;
  }
  // Over TLS a login is still taken while TLS is required.
  FtpPeer secure(port_);
  ASSERT_EQ(secure.Do("connect_tls"), "ok 234 AUTH TLS successful");
  EXPECT_EQ(secure.Do("login anonymous guest@").substr(0, 6), "ok 230");
  window.reset();
  ShutdownServer();
  ASSERT_TRUE(SaveSettings());
  std::ifstream hive(hive_path(), std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(hive)), {});
  EXPECT_NE(saved.find("\"tls\"=dword:00000002"), std::string::npos) << saved;
}

// With TLS off the box cannot turn it on: the certificate is loaded only at the start.
TEST_F(ConnectionWindowTest, WithTlsOffTheBoxChangesNothing) {
  Open({{"tls", 0}, {"autolisten", 1}, {"anonym", 1}});
  auto window = OpenConnectionWindow();
  window->GetButton(CConnectionDlg::kRequireTlsBox).Click();
  EXPECT_EQ(LoadSetting(ServerSettings.tls), 0);
  EXPECT_FALSE(window->IsDlgButtonChecked(CConnectionDlg::kRequireTlsBox));
  EXPECT_EQ(window->GetDlgItemText(CConnectionDlg::kTlsStateText), u"FTP over TLS is off");
  FtpPeer client(port_);
  EXPECT_EQ(Login(client).substr(0, 6), "ok 230");
}

// The longest texts the window shows, whole inside their controls and the controls inside the
// window and apart from each other, in both arrangements, on the handheld's own screens, at a
// phone's scale and on a desktop.
TEST_F(ConnectionWindowTest, EveryTextFitsItsControlOnEveryScreen) {
  struct Screen {
    const char* name;
    int width, height;
  };
  const Screen screens[] = {
      {"handheld portrait", 240, 320},  {"handheld landscape", 320, 240},
      {"phone portrait", 360, 720},     {"phone landscape", 720, 360},
      {"desktop landscape", 1280, 800},
  };
  Open({{"tls", 2}, {"autolisten", 0}, {"port", 65535}});
  ASSERT_TRUE(platform::TlsServerLoaded());
  // The longest address a device shows: a whole IPv6 one (the URL brackets it).
  AddressText = u"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff";
  for (const Screen& screen : screens) {
    SCOPED_TRACE(screen.name);
    ui_test::SetScreenSize(screen.width, screen.height);
    auto window = OpenConnectionWindow();
    QWidget* top = ui_test::Widget(*window);
    // The window on the screen, whole.
    EXPECT_LE(top->frameGeometry().width(), screen.width);
    EXPECT_LE(top->frameGeometry().height(), screen.height);
    const int ids[] = {CConnectionDlg::kUrlText,         CConnectionDlg::kTlsStateText,
                       CConnectionDlg::kFingerprintText, CConnectionDlg::kQrCode,
                       CConnectionDlg::kRequireTlsBox,   IDOK};
    for (int id : ids) {
      SCOPED_TRACE(id);
      QWidget* control = ui_test::ControlOf(*window, id);
      ASSERT_NE(control, nullptr);
      EXPECT_TRUE(top->rect().contains(control->geometry()));
      for (int other : ids) {
        if (other != id) {
          EXPECT_FALSE(
              control->geometry().intersects(ui_test::ControlOf(*window, other)->geometry()))
              << "control " << other;
        }
      }
      if (auto* label = dynamic_cast<platform::ui::StaticWidget*>(control);
          label && id != CConnectionDlg::kQrCode) {
        // As the label paints it: wrapped at words inside its rectangle (a word wider than the
        // label would be cut there, which the width check finds).
        const QRect needed =
            QFontMetrics(label->font())
                .boundingRect(label->rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                              label->text());
        EXPECT_LE(needed.height(), label->height()) << label->text().toStdString();
        EXPECT_LE(needed.width(), label->width()) << label->text().toStdString();
      }
      if (auto* box = qobject_cast<QCheckBox*>(control)) {
        EXPECT_LE(box->sizeHint().width(), box->width());
      }
    }
    // The fingerprint without a line wrapped inside it: four lines, as written.
    auto* fingerprint = dynamic_cast<platform::ui::StaticWidget*>(
        ui_test::ControlOf(*window, CConnectionDlg::kFingerprintText));
    const QFontMetrics metrics(fingerprint->font());
    for (const QString& line : fingerprint->text().split(QLatin1Char('\n'))) {
      EXPECT_LE(metrics.horizontalAdvance(line), fingerprint->width()) << line.toStdString();
    }
  }
}

}  // namespace

// The control window on a device whose network has IPv6 only, or whose `listen` setting names an
// IPv6 address: the address field, the ready line and the connection window's URL and QR code
// name an address a client reaches, the URL with the address in brackets. Each case runs in a
// network namespace of its own (a user namespace's), on a veth pair that holds its addresses.
#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <string>
#include <vector>

#include "app/connection_window.h"
#include "app/ftp_dlg.h"
#include "app/window_values.h"
#include "platform/ui/qt/window_state.h"
#include "platform/wide_string.h"
#include "tests/app/window_fixture.h"

namespace {

using window_test::ControlWindowTest;
using window_test::FtpPeer;
using window_test::WaitFor;

platform::ui::WindowWidget* ShownConnectionWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* window = dynamic_cast<platform::ui::WindowWidget*>(widget);
    if (window && window->isVisible() && dynamic_cast<CConnectionDlg*>(window->owner())) {
      return window;
    }
  }
  return nullptr;
}

// What zbarimg reads in `picture`, one text per code; enlarged first, as a camera sees the
// phone's screen from near.
std::vector<std::string> DecodedQrCodes(const QImage& picture, const std::string& folder) {
  const std::string path = folder + "/connection.png";
  picture.scaled(picture.size() * 4, Qt::KeepAspectRatio, Qt::FastTransformation)
      .save(QString::fromStdString(path));
  QProcess reader;
  reader.start(QStringLiteral("zbarimg"),
               {QStringLiteral("-q"), QStringLiteral("--raw"), QStringLiteral("-Sdisable"),
                QStringLiteral("-Sqrcode.enable"), QString::fromStdString(path)});
  reader.waitForFinished(30000);
  std::vector<std::string> codes;
  for (const QByteArray& line : reader.readAllStandardOutput().split('\n')) {
    if (!line.isEmpty()) codes.push_back(line.toStdString());
  }
  return codes;
}

// Run by the next test inside its network namespace: VORSEND_EXPECTED_ADDRESS is what the window
// must show, VORSEND_LISTEN the `listen` setting.
TEST_F(ControlWindowTest, AddressInNetworkNamespaceChild) {
  const char* expected = getenv("VORSEND_EXPECTED_ADDRESS");
  if (expected == nullptr) GTEST_SKIP() << "runs inside WindowAddress.NamesAnAddressClientsReach";
  std::map<std::string, std::string> texts;
  if (const char* listen = getenv("VORSEND_LISTEN")) texts["listen"] = listen;
  Open({{"autolisten", 1}, {"logmode", 0}, {"anonym", 1}}, texts);
  const std::u16string address = platform::Utf8ToWide(expected);
  // The device has a network: no warning.
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(Text(CftpDlg::kAddressField), address);
  Drain();
  ASSERT_FALSE(LogLines().empty());
  EXPECT_EQ(LogLines().front(), address + u" 已就绪");

  std::u16string url;
  QImage picture;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    platform::ui::WindowWidget* shown = ShownConnectionWindow();
    if (shown == nullptr) return;
    poll.stop();
    auto* connection = static_cast<CConnectionDlg*>(shown->owner());
    url = connection->GetDlgItemText(CConnectionDlg::kUrlText);
    picture = shown->grab().toImage();
    connection->EndDialog(1);
  });
  poll.start(10);
  dialog_->OpenConnectionWindow();
  const std::string expected_url =
      "ftp://[" + std::string(expected) + "]:" + std::to_string(port_) + "/";
  EXPECT_EQ(platform::WideToUtf8(url), expected_url);
  if (!QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty()) {
    EXPECT_EQ(DecodedQrCodes(picture, dir_.path()), std::vector<std::string>{expected_url});
  }

  // A client reaches the server there.
  FtpPeer peer(port_);
  EXPECT_EQ(peer.Do(std::string("connect_to ") + expected).substr(0, 6), "ok 220");
  EXPECT_EQ(peer.Do("login anonymous guest").substr(0, 6), "ok 230");
  peer.Do("quit");
}

TEST(WindowAddress, NamesAnAddressClientsReach) {
  struct Case {
    const char* name;
    const char* addresses;  // `ip addr add` arguments of v0, one per ';'
    const char* listen;
    const char* expected;
  };
  const Case cases[] = {
      {"IPv6 only", "fe80::5/64 nodad; 2001:db8::5/64 nodad", "", "2001:db8::5"},
      {"both families, listening on an IPv6 address",
       "192.0.2.5/24; 2001:db8::5/64 nodad; fd00::5/64 nodad", "fd00::5", "fd00::5"},
  };
  if (QProcess::execute(QStringLiteral("unshare"),
                        {QStringLiteral("-rn"), QStringLiteral("true")}) != 0) {
    GTEST_SKIP() << "no network namespaces here";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string script =
        "ip link set lo up && ip link add v0 type veth peer name v1 && "
        "ip link set v0 addrgenmode none && ip link set v1 addrgenmode none && "
        "ip link set v0 up && ip link set v1 up || exit 77";
    std::string rest = c.addresses;
    for (size_t start = 0; start < rest.size();) {
      size_t end = rest.find(';', start);
      if (end == std::string::npos) end = rest.size();
      script += " && ip addr add " + rest.substr(start, end - start) + " dev v0";
      start = end + 1;
    }
    script += " && exec \"$0\" --gtest_filter=ControlWindowTest.AddressInNetworkNamespaceChild";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VORSEND_EXPECTED_ADDRESS"), QString::fromUtf8(c.expected));
    env.insert(QStringLiteral("VORSEND_LISTEN"), QString::fromUtf8(c.listen));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("-rn"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QString::fromStdString(script), QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(child.waitForStarted(5000));
    ASSERT_TRUE(child.waitForFinished(120000));
    if (child.exitCode() == 77) GTEST_SKIP() << "no veth in a network namespace here";
    EXPECT_EQ(child.exitCode(), 0);
  }
}

}  // namespace

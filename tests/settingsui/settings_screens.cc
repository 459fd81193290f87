// settings-screens DIR NAME: opens the settings sheet on the display it is given (Xvfb in
// scripts/settings-screenshots.sh), with three accounts in the table, and takes a picture of the
// screen with each page in front and with the account dialog open over the Users page:
// DIR/settings-users-NAME.png, settings-network-NAME.png, settings-other-NAME.png,
// settings-account-NAME.png. The device directory is VORSEND_DEVICE_DIR's.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <string>

#include "platform/device.h"
#include "platform/ui/application.h"
#include "platform/ui/resource_loading.h"
#include "platform/ui/resource_module.h"
#include "platform/ui/window_system.h"
#include "resources/program_resources.h"
#include "server/settings.h"
#include "settingsui/account_table.h"
#include "settingsui/link_sheet.h"
#include "settingsui/user_dialog.h"

namespace {

// Lets the display map and paint what was shown.
void Settle() {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 400) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool Shoot(const QString& dir, const QString& what, const QString& name) {
  Settle();
  // The part of the screen the program's windows cover (all of it where the sheet fills it).
  QRect covered;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible()) covered |= window->frameGeometry();
  }
  covered &= QGuiApplication::primaryScreen()->geometry();
  QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0, covered.x(), covered.y(),
                                                                covered.width(), covered.height());
  QString path = QDir(dir).filePath(QStringLiteral("settings-%1-%2.png").arg(what, name));
  if (!screen.save(path, "PNG")) {
    std::fprintf(stderr, "settings-screens: cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

void Account(const char* name, const char* password, int rw, int enabled) {
  settingsui::AccountChange change;
  change.name = name;
  change.password = password;
  change.rw = rw;
  change.enabled = enabled;
  settingsui::StoreAccount(change);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: settings-screens DIR NAME\n");
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[1]);
  const QString name = QString::fromLocal8Bit(argv[2]);
  std::string error;
  if (!platform::DeviceStartup(&error)) {
    std::fprintf(stderr, "settings-screens: %s\n", error.c_str());
    return 1;
  }
  platform::ui::Application framework(argc, argv);
  static const platform::ui::ResourceModule module(resources::ProgramResources());
  LoadSettings();
  Account("bob", "secret", 1, 1);
  Account("guest", "", 0, 1);
  Account("carol", "pw", 1, 0);
  const platform::ui::Bitmap background = platform::ui::LoadBitmap(module, 133);

  CLinkSheet sheet(module, background);
  if (!sheet.Create()) return 1;
  sheet.ShowWindow(true);
  bool ok = Shoot(dir, QStringLiteral("users"), name);
  // The account dialog, opened with Edit on the first line.
  sheet.m_page1.GetListBox(1001).SetCurSel(0);
  sheet.m_page1.SetDialogRunner([&](CuserDlg& dialog) {
    QTimer::singleShot(0, [&] {
      ok = Shoot(dir, QStringLiteral("account"), name) && ok;
      dialog.EndDialog(IDCANCEL);
    });
    return dialog.DoModal();
  });
  sheet.m_page1.OnEdit();
  sheet.SetActivePage(1);
  ok = Shoot(dir, QStringLiteral("network"), name) && ok;
  sheet.SetActivePage(2);
  ok = Shoot(dir, QStringLiteral("other"), name) && ok;
  sheet.EndDialog(IDCANCEL);
  return ok ? 0 : 1;
}

#include "app/ftp_app.h"

#include "app/ftp_dlg.h"
#include "app/window_settings.h"
#include "fileservice/transfers.h"
#include "server/listener.h"
#include "server/server_shutdown.h"
#include "server/setting_rules.h"
#include "server/settings.h"

CftpApp::CftpApp(CftpDlg& main_window) : main_window_(main_window) {
  for (const IntegerSetting& setting : kIntegerSettings)
    StoreSetting(ServerSettings.*setting.field, 0);
  UserAccount none[kAccountSlots];
  for (UserAccount& account : none) account.rw = 0;
  SetAccounts(none);
  BytesReceived.store(0);
  BytesSent.store(0);
  ServerRunning.store(0);
}

int CftpApp::InitInstance() {
  // The handheld shell's one-time initialisation has no counterpart on Linux.
  // The framework's per-application settings store is not used: the settings live in the hive.
  LoadWindowSettings();
  // The control window is the program's main window from its construction on (main_window_).
  main_window_.DoModal();
  // Nothing is left behind: transfers in progress are aborted (an upload keeps its target's old
  // content), idle sessions close, and the session threads get at most 3 seconds to end.
  ShutdownServer();
  SaveSettings();
  return 0;
}

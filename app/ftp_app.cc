#include "app/ftp_app.h"

#include "app/ftp_dlg.h"
#include "fileservice/transfers.h"
#include "platform/threads.h"
#include "server/listener.h"
#include "server/settings.h"

namespace {

// How long the end of the program waits for session threads to finish their last step.
constexpr int kEndGraceMs = 3000;

}  // namespace

CftpApp::CftpApp(CftpDlg& main_window) : main_window_(main_window) {
  for (int32_t* field : {&ServerSettings.anonym, &ServerSettings.port, &ServerSettings.timeout,
                         &ServerSettings.logsize, &ServerSettings.logmode,
                         &ServerSettings.autolisten, &ServerSettings.poweron}) {
    StoreSetting(*field, 0);
  }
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
  LoadSettings();
  // The control window is the program's main window from its construction on (main_window_).
  main_window_.DoModal();
  EndServing();
  SaveSettings();
  return 0;
}

void EndServing() {
  StopServer();
  for (int waited = 0; LiveServerThreads() > 0 && waited < kEndGraceMs; waited += 10) {
    platform::Sleep(10);
  }
}

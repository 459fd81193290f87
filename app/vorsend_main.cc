// vorsend: the operator's program. The control window over the engine in the same process, on
// the device directory that vorsendd uses too (VORSEND_DEVICE_DIR).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/ftp_app.h"
#include "app/ftp_dlg.h"
#include "app/window_values.h"
#include "platform/device.h"
#include "platform/ui/application.h"
#include "platform/ui/resource_module.h"
#include "platform/ui/screen.h"
#include "resources/program_resources.h"
#include "server/listener.h"

namespace {

// A handheld-sized screen (both sides under 800 logical pixels): the window fills it, as on the
// device. On a larger screen it opens at its template's size.
bool FillsTheScreen() {
  platform::ui::Size screen = platform::ui::ScreenSize();
  return screen.cx < 800 && screen.cy < 800;
}

}  // namespace

int main(int argc, char** argv) {
  std::string why;
  if (!platform::ui::Application::CanOpenWindows(&why)) {
    std::fprintf(stderr, "vorsend: cannot open a window: %s. vorsendd serves without one.\n",
                 why.c_str());
    return 1;
  }
  std::string error;
  if (!platform::DeviceStartup(&error)) {
    std::fprintf(stderr, "vorsend: %s\n", error.c_str());
    return 1;
  }
  platform::ui::Application framework(argc, argv);
  static const platform::ui::ResourceModule module(resources::ProgramResources());

  // The process-wide objects, in their order: the live login directory and welcome text (in
  // ServerSettings), AddressText, the control window, the application object, StatusText.
  CftpDlg dialog(module);
  dialog.SetFullScreen(FillsTheScreen());
  CftpApp app(dialog);
  StatusText = kOfflineText;
  const int status = app.InitInstance();
  std::fflush(stdout);
  // A session thread still inside a transfer would outlive the window it logs to: end at once,
  // taking the tray icon away first as the window's end does.
  if (LiveServerThreads() > 0) {
    dialog.tray().RemoveTrayIcon();
    std::_Exit(status);
  }
  return status;
}

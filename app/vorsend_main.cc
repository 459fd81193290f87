// vorsend: the operator's program. The control window over the engine in the same process, on
// the device directory that vorsendd uses too (VORSEND_DEVICE_DIR).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/ftp_app.h"
#include "app/ftp_dlg.h"
#include "app/vorsend_command_line.h"
#include "app/window_values.h"
#include "platform/device.h"
#include "platform/program_face.h"
#include "platform/ui/application.h"
#include "platform/ui/end_requests.h"
#include "platform/ui/resource_module.h"
#include "platform/ui/screen.h"
#include "platform/ui/single_instance.h"
#include "resources/program_resources.h"
#include "server/listener.h"

int main(int argc, char** argv) {
  // The command line is settled before a display is looked for: --help and --version need none.
  platform::SetProgramName("vorsend");
  const platform::CommandLine command_line = ParseWindowCommandLine(argc, argv);
  if (command_line.action != platform::CommandLineAction::kRun) {
    return platform::AnswerCommandLine(command_line, WindowUsageText(), WindowVersionText());
  }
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
  // One vorsend per device directory: a second one brings the first to the front and ends; while
  // vorsendd serves the directory, vorsend says so and ends.
  platform::ui::SingleInstance instance;
  switch (instance.ClaimDeviceDirectory()) {
    case platform::ui::SingleInstance::Claim::kFirst:
      break;
    case platform::ui::SingleInstance::Claim::kHandedOver:
      return 0;
    case platform::ui::SingleInstance::Claim::kBusy:
      std::fprintf(stderr, "%s\n", instance.message().c_str());
      instance.ReportBusy();
      return 1;
  }

  // The process-wide objects, in their order: the live login directory and welcome text (in
  // ServerSettings), AddressText, the control window, the application object, StatusText.
  CftpDlg dialog(module);
  // On a handheld-sized screen the window fills it, as on the device; on a desktop it opens at its
  // template's size.
  dialog.SetFullScreen(platform::ui::IsHandheldScreen());
  instance.SetActivationHandler([&dialog] { dialog.RestoreWindow(); });
  // A stop signal or the end of the session ends the window as its Exit button does: the serving
  // ends and the settings are saved.
  platform::ui::WatchEndRequests(dialog, CftpDlg::kEndRequest);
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

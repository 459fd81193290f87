// vorsendctl: the settings and accounts of the hive from the command line, as pure-pw and adduser
// are for their servers. It changes the hive of a running vorsendd and tells it to reload.
#include "platform/device.h"
#include "platform/program_face.h"
#include "vorsendctl/command_line.h"
#include "vorsendctl/commands.h"

int main(int argc, char** argv) {
  platform::SetProgramName("vorsendctl");
  const CtlCommandLine line = ParseCtlCommandLine(argc, argv);
  if (line.face.action != platform::CommandLineAction::kRun) {
    return platform::AnswerCommandLine(line.face, CtlUsageText(), CtlVersionText());
  }
  if (!line.device_dir.empty()) platform::SelectDeviceDirectory(line.device_dir);
  std::string error;
  if (!platform::DeviceDirectoryNamed(&error)) {
    platform::ReportToOperator(error);
    return 1;
  }
  // The system service's directory is its own user's, and root's.
  if (line.system && !platform::MayChangeFolder(kSystemDeviceDirectory)) {
    platform::ReportToOperator(std::string("this user may not change ") + kSystemDeviceDirectory +
                               ", the system service's device directory: run vorsendctl --system "
                               "as root (sudo vorsendctl --system ...)");
    return 1;
  }
  return RunCtlCommand(line);
}

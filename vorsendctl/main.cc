// vorsendctl: the settings and accounts of the hive from the command line, as pure-pw and adduser
// are for their servers. It changes the hive of a running vorsendd and tells it to reload.
#include <cstdio>

#include "vorsendctl/command_line.h"
#include "vorsendctl/commands.h"
#include "platform/device.h"

int main(int argc, char** argv) {
  const CtlCommandLine line = ParseCtlCommandLine(argc, argv);
  switch (line.action) {
    case CtlAction::kHelp:
      std::fputs(CtlUsageText().c_str(), stdout);
      return 0;
    case CtlAction::kVersion:
      std::fputs(CtlVersionText().c_str(), stdout);
      return 0;
    case CtlAction::kUsageError:
      std::fprintf(stderr, "vorsendctl: %s\n%s", line.usage_error.c_str(), CtlUsageText().c_str());
      return 2;
    case CtlAction::kRun:
      break;
  }
  if (!line.device_dir.empty()) platform::SelectDeviceDirectory(line.device_dir);
  return RunCtlCommand(line);
}

// vorsendctl's commands over the hive of the device directory the command line chose.
#pragma once

#include "vorsendctl/command_line.h"

// Runs the command: 0 when done, 1 when refused (the reason on standard error, the hive as it
// was).
int RunCtlCommand(const CtlCommandLine& line);

// vorsendctl's commands over the hive of the device directory the command line chose. Each runs
// from the command table: 0 when done, 1 when refused (the reason on standard error, the hive as
// it was).
#pragma once

#include "vorsendctl/command_line.h"

int RunInit(const CtlCommandLine& line);
int RunUsers(const CtlCommandLine& line);
int RunUserAdd(const CtlCommandLine& line);
int RunPasswd(const CtlCommandLine& line);
int RunUserDel(const CtlCommandLine& line);
int RunGet(const CtlCommandLine& line);
int RunSet(const CtlCommandLine& line);
int RunStatus(const CtlCommandLine& line);

// The command the line names, run.
int RunCtlCommand(const CtlCommandLine& line);

// vorsendd's command line and what it says to the operator: the usage, the version, and the hint
// when the server cannot start.
#pragma once

#include <string>

#include "platform/program_face.h"
#include "platform/sockets.h"

// No arguments: run. "--help" or "-h": the usage. "--version": the version. Anything else,
// including any second argument, is refused.
platform::CommandLine ParseCommandLine(int argc, char** argv);

// The usage, ending in a newline.
const char* UsageText();
// "vorsendd 0.1.0", ending in a newline.
std::string VersionText();

// The line after the problem of a refused hive.
const char* RefusedHiveHint();

// One line (without the program's name) for standard error when the server cannot serve on `port`:
// the cause as the system gave it, and where the port is set (the "port" value of the hive at
// `hive_path`).
std::string StartFailureHint(platform::SocketError error, unsigned port,
                             const std::string& hive_path);

// vorsendctl's command line: the device directory it works on, the command and its arguments,
// and the usage and version it prints. The commands, their arguments, options and help come from
// one table (command_table.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/program_face.h"

struct CtlCommandEntry;

struct CtlCommandLine {
  platform::CommandLine face;  // kRun, or the usage, the version or a refusal
  std::string device_dir;      // --device-dir or --system; empty: the environment's or the default
  bool system = false;         // --system
  const CtlCommandEntry* command = nullptr;
  std::vector<std::string> operands;  // NAME; or SETTING and VALUE
  bool read_only = false;             // useradd --read-only
  bool disabled = false;              // useradd --disabled
  std::optional<bool> anonymous;      // init --anonymous on|off
};

// The system service's device directory.
inline constexpr char kSystemDeviceDirectory[] = "/var/lib/vorsend";

// "--help" or "-h" alone: the usage; "--version" alone: the version. Otherwise the device
// directory options, one command and its arguments; anything else is refused.
CtlCommandLine ParseCtlCommandLine(int argc, char** argv);

// The usage, ending in a newline.
std::string CtlUsageText();
// "vorsendctl 0.1.0", ending in a newline.
std::string CtlVersionText();

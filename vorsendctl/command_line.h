// vorsendctl's command line: the device directory it works on, the command and its arguments,
// and the usage and version it prints.
#pragma once

#include <optional>
#include <string>
#include <vector>

enum class CtlAction { kRun, kHelp, kVersion, kUsageError };

enum class CtlCommand { kInit, kUsers, kUserAdd, kPasswd, kUserDel, kGet, kSet, kStatus };

struct CtlCommandLine {
  CtlAction action = CtlAction::kRun;
  std::string usage_error;  // kUsageError: what is wrong, for the operator
  std::string device_dir;   // --device-dir or --system; empty: the environment's or the default
  CtlCommand command = CtlCommand::kStatus;
  std::vector<std::string> operands;  // NAME; or SETTING and VALUE
  bool read_only = false;             // useradd --read-only
  bool disabled = false;              // useradd --disabled
  std::optional<bool> anonymous;      // init --anonymous on|off
};

// The system service's device directory.
inline constexpr char kSystemDeviceDirectory[] = "/var/lib/vorsend";

// "--help" or "-h" alone: the usage; "--version" alone: the version. Otherwise the device
// directory options, one command and its arguments; anything else is a usage error.
CtlCommandLine ParseCtlCommandLine(int argc, char** argv);

// The usage, ending in a newline.
std::string CtlUsageText();
// "vorsendctl 0.1.0", ending in a newline.
std::string CtlVersionText();

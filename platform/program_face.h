// What every program of the house says about its own command line: what an argument list asks
// for (run, the usage, the version) or the first argument that is refused.
#pragma once

#include <string>

enum class CommandLineAction { kRun, kHelp, kVersion, kRefuse };

struct CommandLine {
  CommandLineAction action = CommandLineAction::kRun;
  std::string refused;  // kRefuse: the first argument that is not understood
};

// vorsendctl's commands, described once: the word, its arguments and options, its help and what
// runs it. The parser, the usage text and the dispatch all read this table.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "vorsendctl/command_line.h"

// An option of a command: "--read-only", or "--anonymous" with one of its `values`.
struct CtlOption {
  const char* word;
  const char* values;  // "on|off", or null for an option that stands alone
  // Records the option (and its value, one of `values`) in the command line.
  void (*take)(CtlCommandLine& line, std::string_view value);
};

struct CtlCommandEntry {
  const char* word;
  const char* arguments;  // "NAME", "SETTING VALUE", "[SETTING]" or ""
  size_t min_operands;
  size_t max_operands;
  std::span<const CtlOption> options;
  bool dash_operands;  // its arguments may start with "-" (a number below zero): no options
  const char* help;    // its lines in the usage ("\n" between them)
  // Runs the command: 0 when done, 1 when refused (the reason on standard error).
  int (*run)(const CtlCommandLine& line);
};

std::span<const CtlCommandEntry> CtlCommands();

// The entry of the command `word`, or null.
const CtlCommandEntry* FindCtlCommand(std::string_view word);

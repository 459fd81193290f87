// What every program of the house shares about facing its operator: its name in messages, the one
// rule of its command line (--help and --version alone, a refusal in one line with the way to the
// help, exit status 2), and how an argument shows in a message.
//
// Thread contract: SetProgramName first thing in main; the rest is safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The running program's name, which starts every message it writes to standard error
// ("vorsendctl: cannot save ..."). "vorsend" until SetProgramName names another.
void SetProgramName(const char* name);
const char* ProgramName();

enum class CommandLineAction { kRun, kHelp, kVersion, kRefuse };

// What an argument list asks for: run, the usage, the version, or a refusal saying what is wrong.
struct CommandLine {
  CommandLineAction action = CommandLineAction::kRun;
  std::string refusal;  // kRefuse: one line for the operator, without the program's name
};

// The rule of all three programs: "--help" or "-h" as the only argument asks for the usage,
// "--version" as the only argument for the version; either of them followed by more is refused.
// Any other list is kRun, for the program to read its own arguments.
CommandLine ReadHelpOrVersion(int argc, char** argv);

// A refusal of the argument `arg`: "unknown argument "ARG"" (`what` replaces "unknown argument").
CommandLine RefuseArgument(std::string_view arg, std::string_view what = "unknown argument");
CommandLine Refuse(std::string refusal);

// Answers a command line that is not kRun: the usage or version on standard output (status 0),
// or the refusal on standard error as "NAME: REFUSAL" and "try "NAME --help"" (status 2).
int AnswerCommandLine(const CommandLine& line, std::string_view usage, std::string_view version);

// "NAME: TEXT" and a line end on standard error, TEXT with its control characters escaped.
void ReportToOperator(std::string_view text);

// `text` as a message shows it: its control characters (C0, DEL and C1) and the bytes that are
// not UTF-8 written as escapes ("\x1b", "\u009b"), so that no argument can move a terminal's
// cursor or hide a part of the message.
std::string EscapedText(std::string_view text);
// The same between double quotes.
std::string QuotedText(std::string_view text);
// A name in running text: as it is when it is one plain word, else quoted (empty, or holding a
// space, a quote or a character that is escaped).
std::string ShownName(std::string_view text);

}  // namespace platform

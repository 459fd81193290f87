/*
 * Turns vorsendd's arguments into an action and holds the fixed texts it gives the operator. The
 * program takes no arguments beyond help and version; its settings come from the hive. Its main
 * function settles the parsed line before it touches the device directory, and asks for the start
 * hint when StartServer fails.
 */
#include "vorsendd/command_line.h"

#include "server/start_failure.h"

namespace {

// The pieces are joined into one string at compile time, so VORSEND_README must be a string
// literal. What is said here of signals, exit statuses and the hive describes code elsewhere, main
// above all, and has to change together with it.
constexpr char kUsage[] =
    "usage: vorsendd [--help | --version]\n"
    "\n"
    "The vorsend FTP server without a window. It serves the files of the device directory on\n"
    "the \"port\" setting, writes every activity-log line to standard output, and runs until it\n"
    "is stopped.\n"
    "\n"
    "The device directory is $VORSEND_DEVICE_DIR, by default $XDG_DATA_HOME/vorsend (that is\n"
    "~/.local/share/vorsend), created when missing. It holds:\n"
    "  registry.reg  the settings and accounts; never written at the end, so an edit made\n"
    "                while the server runs is kept (SIGHUP puts it in force)\n"
    "  storage/      the files clients see: the FTP path / is this folder\n"
    "and the program's own folder for temporary listing files.\n"
    "\n"
    "A hive with a line that cannot be read or a value out of its bounds is refused: the\n"
    "server names it on standard error, leaves the file as it is and exits with status 1.\n"
    "The hive is written only when it does not say what was loaded (a plain-text password\n"
    "becomes its digest, missing values get their defaults).\n"
    "\n"
    "SIGHUP reads the hive again without dropping a session: accounts, anonymous access,\n"
    "welcome, timeout, logsize and logmode count from their next use; a new port waits for\n"
    "the next start; a hive that would be refused keeps the running settings.\n"
    "SIGINT or SIGTERM stops the server and exits with status 0.\n"
    "Exit status 1: the hive is refused or the server could not start; 2: a bad command line.\n"
    "\n"
    "The manual: man 8 vorsendd. The README, " VORSEND_README
    ",\n"
    "explains the settings, accounts, clients and the service.\n"
    "\n"
    "  -h, --help     print this and exit\n"
    "      --version  print the version and exit\n";

}  // namespace

platform::CommandLine ParseCommandLine(int argc, char** argv) {
  const platform::CommandLine line = platform::ReadHelpOrVersion(argc, argv);
  // When kRun comes back although an argument was given, that argument asked for neither help nor
  // version, and it is refused by name. The test `argc <= 1` also covers 0, when argv[1] must not
  // be read.
  if (line.action != platform::CommandLineAction::kRun || argc <= 1) return line;
  return platform::RefuseArgument(argv[1]);
}

const char* UsageText() { return kUsage; }

// Promises that the file is untouched and nothing is served, so it fits only a refusal before the
// server starts, not one at a reload, which leaves the server running.
const char* RefusedHiveHint() {
  return "the hive is left as it is and nothing is served; correct the value (or use "
         "vorsendctl) and start again";
}

std::string VersionText() { return std::string("vorsendd ") + VORSEND_VERSION + "\n"; }

// The result ends in a full stop but no newline, and the cause comes first. The caller in main
// passes the low 16 bits of the setting, so a stored 65557 arrives here as port 21.
std::string StartFailureHint(platform::SocketError error, unsigned port,
                             const std::string& hive_path) {
  return StartFailureCause(error, port) + "; the port is the \"port\" value (a dword) in " +
         hive_path + ".";
}

#include "vorsendctl/command_line.h"

#include <iterator>
#include <string_view>

#include "platform/wide_string.h"
#include "server/setting_rules.h"

namespace {

struct CommandName {
  const char* word;
  CtlCommand command;
  size_t min_operands;
  size_t max_operands;
};
constexpr CommandName kCommands[] = {
    {"init", CtlCommand::kInit, 0, 0},       {"users", CtlCommand::kUsers, 0, 0},
    {"useradd", CtlCommand::kUserAdd, 1, 1}, {"passwd", CtlCommand::kPasswd, 1, 1},
    {"userdel", CtlCommand::kUserDel, 1, 1}, {"get", CtlCommand::kGet, 0, 1},
    {"set", CtlCommand::kSet, 2, 2},         {"status", CtlCommand::kStatus, 0, 0},
};

CtlCommandLine UsageError(std::string why) {
  CtlCommandLine line;
  line.action = CtlAction::kUsageError;
  line.usage_error = std::move(why);
  return line;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The options of `command` at argv[i]; true when argv[i] (and its value) was one, stepping `i`.
bool TakeCommandOption(CtlCommandLine& line, int argc, char** argv, int& i, std::string* error) {
  const std::string_view arg = argv[i];
  if (line.command == CtlCommand::kUserAdd && arg == "--read-only") {
    line.read_only = true;
    return true;
  }
  if (line.command == CtlCommand::kUserAdd && arg == "--disabled") {
    line.disabled = true;
    return true;
  }
  if (line.command == CtlCommand::kInit && arg == "--anonymous") {
    const std::string_view value = i + 1 < argc ? argv[i + 1] : "";
    if (value != "on" && value != "off") {
      *error = "--anonymous takes on or off";
      return true;
    }
    line.anonymous = value == "on";
    ++i;
    return true;
  }
  return false;
}

}  // namespace

CtlCommandLine ParseCtlCommandLine(int argc, char** argv) {
  CtlCommandLine line;
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    line.action = CtlAction::kHelp;
    return line;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    line.action = CtlAction::kVersion;
    return line;
  }
  int i = 1;
  bool system = false;
  bool device_dir = false;
  // The device directory options come before the command.
  for (; i < argc && std::string_view(argv[i]).starts_with("-"); ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--system" && !system) {
      system = true;
      line.device_dir = kSystemDeviceDirectory;
    } else if (arg == "--device-dir" && !device_dir) {
      if (i + 1 >= argc || argv[i + 1][0] == 0) return UsageError("--device-dir needs a folder");
      device_dir = true;
      line.device_dir = argv[++i];
    } else if (arg == "--system" || arg == "--device-dir") {
      return UsageError(std::string(arg) + " is given twice");
    } else {
      return UsageError("unknown option " + Quoted(arg));
    }
    if (system && device_dir) return UsageError("give --device-dir or --system, not both");
  }
  if (i >= argc) return UsageError("no command");
  const CommandName* found = nullptr;
  for (const CommandName& c : kCommands) {
    if (std::string_view(argv[i]) == c.word) found = &c;
  }
  if (found == nullptr) return UsageError("unknown command " + Quoted(argv[i]));
  line.command = found->command;
  bool options_end = false;
  for (++i; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A setting's value may start with "-" (a number below zero is refused as out of range).
    const bool may_be_option = !options_end && line.command != CtlCommand::kSet &&
                               line.command != CtlCommand::kGet && arg.starts_with("-");
    if (may_be_option) {
      std::string error;
      if (arg == "--") {
        options_end = true;
      } else if (!TakeCommandOption(line, argc, argv, i, &error)) {
        return UsageError(std::string(found->word) + ": unknown option " + Quoted(arg));
      }
      if (!error.empty()) return UsageError(std::string(found->word) + ": " + error);
      continue;
    }
    line.operands.emplace_back(arg);
  }
  if (line.operands.size() < found->min_operands) {
    return UsageError(std::string(found->word) + (line.command == CtlCommand::kSet
                                                      ? " needs a SETTING and a VALUE"
                                                      : " needs a NAME"));
  }
  if (line.operands.size() > found->max_operands) {
    return UsageError(std::string(found->word) + ": unexpected argument " +
                      Quoted(line.operands[found->max_operands]));
  }
  return line;
}

std::string CtlUsageText() {
  std::string text =
      "usage: vorsendctl [--device-dir DIR | --system] COMMAND [ARGUMENTS]\n"
      "       vorsendctl --help | --version\n"
      "\n"
      "The settings and accounts of the vorsend FTP server, in the hive (registry.reg) of a\n"
      "device directory. While vorsendd serves that directory, a change is written and vorsendd\n"
      "is told to reload it (SIGHUP); while the window program vorsend runs on it, a change is\n"
      "refused, since vorsend saves its own settings when it ends.\n"
      "\n"
      "Commands:\n"
      "  init [--anonymous on|off]   write a hive with the defaults when there is none\n"
      "  users                       the accounts: name, enabled or disabled, RW or R "
      "(read-only),\n"
      "                              password or no password (any password then logs in)\n"
      "  useradd NAME [--read-only] [--disabled]\n"
      "                              add an account; it logs in once passwd has set a password\n"
      "  passwd NAME                 set the password: the first line of standard input, or typed\n"
      "                              twice on a terminal\n"
      "  userdel NAME                remove an account\n"
      "  get [SETTING]               SETTING=VALUE lines\n"
      "  set SETTING VALUE           change a setting\n"
      "  status                      which program holds the device directory\n"
      "\n"
      "Settings:\n";
  for (const IntegerSetting& setting : kIntegerSettings) {
    std::string name = platform::WideToUtf8(setting.name);
    name.resize(12, ' ');
    text += "  " + name + setting.meaning;
    if (setting.low != std::numeric_limits<int32_t>::min()) {
      text += " (" + AllowedValuesText(setting) + ")";
    }
    text += "\n";
  }
  std::string text_names;
  for (const TextSetting& setting : kTextSettings) {
    std::string name = setting.word;
    name.resize(12, ' ');
    text += "  " + name + setting.meaning + "\n";
    if (!text_names.empty()) text_names += &setting == std::end(kTextSettings) - 1 ? " and " : ", ";
    text_names += setting.word;
  }
  text += text_names + " take at most " + std::to_string(kSettingTextMaxUnits) +
          " characters. A new port counts from the next start of\n"
          "the server; the others from their next use.\n"
          "\n";
  text +=
      "The device directory is --device-dir, else $VORSEND_DEVICE_DIR, else\n"
      "$XDG_DATA_HOME/vorsend (that is ~/.local/share/vorsend); --system is the system\n"
      "service's /var/lib/vorsend.\n"
      "\n"
      "Exit status 0: done; 1: refused (the reason on standard error, the hive unchanged);\n"
      "2: a bad command line.\n"
      "\n"
      "The manual: man 8 vorsendctl.\n"
      "\n"
      "  -h, --help     print this and exit\n"
      "      --version  print the version and exit\n";
  return text;
}

std::string CtlVersionText() { return std::string("vorsendctl ") + VORSEND_VERSION + "\n"; }

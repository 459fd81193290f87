/*
 * Turns the argument vector into a CtlCommandLine and writes the usage and version texts. Parsing
 * is one pass: help or version, the device directory options, the command word, that command's
 * options and operands, and last the operand count. The first thing that does not fit ends it with
 * a refusal in `face`, so a caller has to look at `face.action` before it uses `command`. Parser
 * and usage read the same command entries.
 */
#include "vorsendctl/command_line.h"

#include <iterator>
#include <string_view>

#include "platform/wide_string.h"
#include "server/setting_rules.h"
#include "vorsendctl/command_table.h"

namespace {

using platform::QuotedText;

constexpr size_t kSynopsisColumn = 30;  // where a command's help starts in the usage

// `text` with every line after the first indented to `column`.
std::string Indented(std::string_view text, size_t column) {
  std::string out;
  for (const char c : text) {
    out.push_back(c);
    if (c == '\n') out.append(column, ' ');
  }
  return out;
}

// "SETTING VALUE" as a refusal says it: "a SETTING and a VALUE".
std::string NeededOperands(std::string_view arguments) {
  std::string out;
  while (!arguments.empty()) {
    const size_t space = arguments.find(' ');
    out += (out.empty() ? "a " : " and a ") + std::string(arguments.substr(0, space));
    // For the last word `space` is npos, and npos + 1 wraps to 0, which would take the same word
    // again without end; the empty rest ends the loop.
    arguments = space == std::string_view::npos ? "" : arguments.substr(space + 1);
  }
  return out;
}

// "useradd NAME [--read-only] [--disabled]".
std::string Synopsis(const CtlCommandEntry& entry) {
  std::string text = entry.word;
  if (*entry.arguments != 0) text += std::string(" ") + entry.arguments;
  for (const CtlOption& option : entry.options) {
    text += std::string(" [") + option.word;
    if (option.values != nullptr) text += std::string(" ") + option.values;
    text += "]";
  }
  return text;
}

const CtlOption* FindOption(const CtlCommandEntry& entry, std::string_view word) {
  for (const CtlOption& option : entry.options) {
    if (word == option.word) return &option;
  }
  return nullptr;
}

// Whether `value` is one of "on|off".
bool IsOneOf(std::string_view value, std::string_view values) {
  while (true) {
    const size_t bar = values.find('|');
    // For "off" in "on|off" the first round compares "on" and drops three characters; the second
    // finds no bar and compares all that is left, "off".
    if (value == values.substr(0, bar)) return true;
    if (bar == std::string_view::npos) return false;
    values.remove_prefix(bar + 1);
  }
}

// Starts from a fresh CtlCommandLine, so nothing read before the refusal gets out: `command` is
// null and `operands` is empty.
CtlCommandLine Refused(std::string refusal) {
  CtlCommandLine line;
  line.face = platform::Refuse(std::move(refusal));
  return line;
}

}  // namespace

CtlCommandLine ParseCtlCommandLine(int argc, char** argv) {
  CtlCommandLine line;
  line.face = platform::ReadHelpOrVersion(argc, argv);
  if (line.face.action != platform::CommandLineAction::kRun) return line;
  int i = 1;
  // A flag of its own, because --system fills `line.device_dir` too and a filled path would not
  // tell which option was given.
  bool device_dir = false;
  // The device directory options come before the command.
  for (; i < argc && std::string_view(argv[i]).starts_with("-"); ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--system" && !line.system) {
      line.system = true;
      line.device_dir = kSystemDeviceDirectory;
    } else if (arg == "--device-dir" && !device_dir) {
      // An empty folder is refused because an empty `device_dir` stands for the option not given.
      if (i + 1 >= argc || argv[i + 1][0] == 0) return Refused("--device-dir needs a folder");
      device_dir = true;
      line.device_dir = argv[++i];
    } else if (arg == "--system" || arg == "--device-dir") {
      return Refused(std::string(arg) + " is given twice");
    } else {
      return Refused("unknown option " + QuotedText(arg));
    }
    if (line.system && device_dir) return Refused("give --device-dir or --system, not both");
  }
  if (i >= argc) return Refused("no command");
  const CtlCommandEntry* entry = FindCtlCommand(argv[i]);
  if (entry == nullptr) return Refused("unknown command " + QuotedText(argv[i]));
  line.command = entry;
  const std::string word = entry->word;
  bool options_end = false;
  for (++i; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // With `dash_operands` set, "-1" and even "--" are operands. For the other commands the first
    // "--" is dropped and everything behind it is an operand.
    if (options_end || entry->dash_operands || !arg.starts_with("-")) {
      line.operands.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    const CtlOption* option = FindOption(*entry, arg);
    if (option == nullptr) return Refused(word + ": unknown option " + QuotedText(arg));
    std::string_view value;
    if (option->values != nullptr) {
      // At the end of the arguments the value becomes empty and fails the check below, so a
      // missing value gets the same refusal as a wrong one.
      value = i + 1 < argc ? argv[i + 1] : "";
      if (!IsOneOf(value, option->values)) {
        return Refused(word + ": " + option->word + " takes " + option->values);
      }
      ++i;
    }
    // A repeated option is not refused; the later one overwrites: "--anonymous on --anonymous off"
    // leaves false.
    option->take(line, value);
  }
  if (line.operands.size() < entry->min_operands) {
    return Refused(word + " needs " + NeededOperands(entry->arguments));
  }
  if (line.operands.size() > entry->max_operands) {
    // The first operand too many: for "userdel a b" the maximum is 1 and operands[1] is "b".
    return Refused(word + ": unexpected argument " +
                   QuotedText(line.operands[entry->max_operands]));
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
      "Commands:\n";
  for (const CtlCommandEntry& entry : CtlCommands()) {
    std::string synopsis = "  " + Synopsis(entry);
    // At least one space must stay before the help, so 29 characters is the longest synopsis that
    // shares its line. That of init has 27 and is padded to 30; that of useradd has 41, so its
    // help starts on the next line.
    if (synopsis.size() + 1 > kSynopsisColumn) {
      synopsis += "\n";
      synopsis.append(kSynopsisColumn, ' ');
    } else {
      synopsis.resize(kSynopsisColumn, ' ');
    }
    text += synopsis + Indented(entry.help, kSynopsisColumn) + "\n";
  }
  text += "\nSettings:\n";
  constexpr size_t kMeaningColumn = 14;
  for (const IntegerSetting& setting : kIntegerSettings) {
    std::string name = "  " + platform::WideToUtf8(setting.name);
    // resize cuts as well as pads: with the two leading spaces, a name of 12 characters would
    // touch its meaning and a longer one would lose its end.
    name.resize(kMeaningColumn, ' ');
    std::string meaning = setting.meaning;
    // The lower bound is tested first, so the difference is not computed from the smallest 32-bit
    // value. A range such as 0 to 2 differs by only 2 and gets no list of allowed values.
    if (setting.low != std::numeric_limits<int32_t>::min() && setting.high - setting.low > 2) {
      meaning += " (" + AllowedValuesText(setting) + ")";
    }
    text += name + Indented(meaning, kMeaningColumn) + "\n";
  }
  std::string text_names;
  for (const TextSetting& setting : kTextSettings) {
    std::string name = std::string("  ") + setting.word;
    name.resize(kMeaningColumn, ' ');
    text += name + Indented(setting.meaning, kMeaningColumn) + "\n";
    // The last element is recognised by its address, so `setting` must stay a reference; a copy
    // would never match. Three names become "a, b and c".
    if (!text_names.empty()) text_names += &setting == std::end(kTextSettings) - 1 ? " and " : ", ";
    text_names += setting.word;
  }
  text += text_names + " take at most " + std::to_string(kSettingTextMaxUnits) +
          " characters.\n"
          "A new port and listen count from the next start of the server; the others from their\n"
          "next use.\n"
          "\n";
  text +=
      "The device directory is --device-dir, else $VORSEND_DEVICE_DIR, else\n"
      "$XDG_DATA_HOME/vorsend (that is ~/.local/share/vorsend); --system is the system\n"
      "service's /var/lib/vorsend (run as root).\n"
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

/*
 * Settles whether the window program answers a help or version request, refuses its command line,
 * or runs. platform::ReadHelpOrVersion decides first, and its answer stands unless it says run.
 * Each argument is then checked by name against two fixed tables of Qt options, and the first one
 * that fits neither is refused. The check only reads argv, so Qt's options are still there for the
 * application object made later.
 */
#include "app/vorsend_command_line.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

constexpr char kUsage[] =
    "usage: vorsend [--help | --version] [Qt options]\n"
    "\n"
    "The vorsend FTP server with its control window. It serves the files of the device\n"
    "directory while the window is open; closing the window (退出) stops serving and saves the\n"
    "settings.\n"
    "\n"
    "The device directory is $VORSEND_DEVICE_DIR, by default $XDG_DATA_HOME/vorsend (that is\n"
    "~/.local/share/vorsend), shared with vorsendd. One program serves a directory at a time:\n"
    "a second vorsend brings the running one's window to the front and ends, and while vorsendd\n"
    "serves the directory vorsend says so and ends.\n"
    "\n"
    "SIGINT, SIGTERM, SIGHUP and the end of the desktop session end vorsend as 退出 does.\n"
    "Exit status 0; 1: no window can be opened or the directory is in use; 2: a bad command\n"
    "line.\n"
    "\n"
    "The help page: 帮助 > 帮助主题... in the window (vorsend.htm, installed in\n"
    "/usr/share/vorsend). The manual: man 1 vorsend.\n"
    "\n"
    "  -h, --help     print this and exit\n"
    "      --version  print the version and exit\n"
    "Qt's own options work as in every Qt program, for example -platform wayland or\n"
    "-platform xcb, -style NAME, -reverse.\n";

// Qt's options (with one dash or two), those that take the next argument as their value and
// those that stand alone; "-style=NAME" and the like carry their value.
constexpr std::array<std::string_view, 16> kQtOptionsWithValue = {
    "platform",        "platformpluginpath",
    "platformtheme",   "plugin",
    "qwindowgeometry", "geometry",
    "qwindowtitle",    "title",
    "qwindowicon",     "icon",
    "display",         "name",
    "session",         "style",
    "stylesheet",      "qmljsdebugger"};
// The stated sizes must equal the number of names. A surplus slot would hold an empty string_view,
// and the empty name that OptionName gives for a plain word would then match it.
constexpr std::array<std::string_view, 6> kQtFlags = {"reverse", "widgetcount", "testability",
                                                      "nograb",  "dograb",      "sync"};

template <size_t N>
bool IsOneOf(std::string_view word, const std::array<std::string_view, N>& words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// The option's name without its dashes and its "=value"; empty when it is no option.
std::string_view OptionName(std::string_view arg, bool* has_value) {
  // A lone "-" or a plain word leaves has_value untouched, so the caller sets it beforehand.
  if (arg.size() < 2 || arg[0] != '-') return {};
  // "--style=Fusion" gives "style" with has_value true; "-reverse" has no "=", and substr up to
  // npos keeps the whole word.
  arg.remove_prefix(arg[1] == '-' ? 2 : 1);
  const size_t equals = arg.find('=');
  *has_value = equals != std::string_view::npos;
  return arg.substr(0, equals);
}

}  // namespace

platform::CommandLine ParseWindowCommandLine(int argc, char** argv) {
  const platform::CommandLine line = platform::ReadHelpOrVersion(argc, argv);
  if (line.action != platform::CommandLineAction::kRun) return line;
  for (int i = 1; i < argc; ++i) {
    bool has_value = false;
    const std::string_view name = OptionName(argv[i], &has_value);
    // The value is skipped unread, even when it starts with a dash. A final "-style" has no value
    // to skip and is refused below, as is "-reverse=1", a flag given a value.
    if (!has_value && IsOneOf(name, kQtOptionsWithValue) && i + 1 < argc) {
      ++i;
    } else if (!(has_value && IsOneOf(name, kQtOptionsWithValue)) &&
               !(!has_value && IsOneOf(name, kQtFlags))) {
      return platform::RefuseArgument(argv[i]);
    }
  }
  return line;
}

const char* WindowUsageText() { return kUsage; }

std::string WindowVersionText() { return std::string("vorsend ") + VORSEND_VERSION + "\n"; }

/*
 * Owns the QApplication and turns a failed window system start into one line on standard error and
 * exit status 1. While the QApplication is being constructed, a message handler gathers the
 * platform plugin's complaints in a global report and prints them when Qt sends its fatal message.
 * Afterwards the earlier handler is put back. CanOpenWindows is static and can be asked
 * beforehand.
 */
#include "platform/ui/application.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ui/window_system.h"

namespace platform::ui {
namespace {

// What the window system says while it starts. Qt ends the process (abort) when no platform plugin
// can open the display; its own lines before that say why.
struct StartReport {
  const char* program = "";
  QtMessageHandler earlier = nullptr;  // still writes every line but the fatal one
  std::string why;
};
StartReport g_start_report;

std::string FirstLine(const QString& text) {
  std::string line = text.toStdString();
  // Without a newline, find gives npos and the whole text is kept.
  return line.substr(0, line.find('\n'));
}

void CollectStartMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  // The six characters compared are a prefix, so subcategories of "qt.qpa" match too.
  const bool platform_line = context.category && std::strncmp(context.category, "qt.qpa", 6) == 0;
  if (platform_line && type != QtDebugMsg && type != QtInfoMsg) {
    if (!g_start_report.why.empty()) g_start_report.why += "; ";
    g_start_report.why += FirstLine(text);
  }
  if (type != QtFatalMsg) {
    if (g_start_report.earlier) g_start_report.earlier(type, context, text);
    return;
  }
  // The gathered lines name the cause; the fatal text serves only when there are none.
  const std::string why = g_start_report.why.empty() ? FirstLine(text) : g_start_report.why;
  std::fprintf(stderr, "%s: cannot open a window: %s\n", g_start_report.program, why.c_str());
  std::fflush(stderr);
  // Ends the process before Qt can abort, without running destructors or exit handlers.
  std::_Exit(1);
}

// Gives "app" for "/usr/bin/app". The result points into argv[0], so that string must outlive its
// use.
const char* ProgramName(int argc, char** argv) {
  if (argc < 1 || argv[0] == nullptr) return "";
  const char* slash = std::strrchr(argv[0], '/');
  return slash ? slash + 1 : argv[0];
}

}  // namespace

struct Application::State {
  State(int& argc, char** argv) : app(argc, argv) {}
  QApplication app;
};

Application::Application(int& argc, char** argv) {
  // The report and the handler must be in place before the State is made, because its QApplication
  // may fail fatally while it is constructed.
  g_start_report.program = ProgramName(argc, argv);
  g_start_report.earlier = qInstallMessageHandler(&CollectStartMessages);
  state_ = std::make_unique<State>(argc, argv);
  qInstallMessageHandler(g_start_report.earlier);
  InitWindowSystem();
}

Application::~Application() = default;

// Looks only at the environment and opens no connection, so true does not promise that a display
// answers. A variable set to an empty string counts as unset.
bool Application::CanOpenWindows(std::string* why) {
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  if (set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY")) return true;
  if (why) *why = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
  return false;
}

void Application::ProcessPendingEvents() { QCoreApplication::processEvents(); }

}  // namespace platform::ui

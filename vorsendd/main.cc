// vorsendd: the engine without a window. It loads the settings (refusing a hive with a problem),
// starts the server on the "port" setting, writes every activity-log line to standard output,
// reloads the settings on SIGHUP, and on SIGINT or SIGTERM aborts the transfers in progress,
// stops the server and exits 0. It writes the hive only after a load that the file does not say
// yet.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "eventlog/log_queue.h"
#include "platform/device.h"
#include "platform/device_lock.h"
#include "platform/message_loop.h"
#include "platform/process_signals.h"
#include "platform/program_face.h"
#include "platform/service_readiness.h"
#include "platform/threads.h"
#include "platform/wide_string.h"
#include "server/listener.h"
#include "server/served_address.h"
#include "server/server_shutdown.h"
#include "server/settings.h"
#include "server/tls_setup.h"
#include "session/window_notice.h"
#include "vorsendd/command_line.h"
#include "vorsendd/settings.h"

namespace {

constexpr uint32_t kQuitMessage = platform::WM_USER + 1;
constexpr uint32_t kReloadMessage = platform::WM_USER + 2;
// After writing log lines the main thread pauses this long before it takes the next message.
// Every log line posts a notification, and waking a sleeping thread costs the posting session
// thread more than anything else a reply does: during the pause the notifications only queue,
// and the lines of a busy server go out in batches instead of one wake-up each.
constexpr int kLogBatchMs = 5;

// Set by the signal-watching thread when a stop or a reload is asked; the reload's is cleared as
// the reload starts. Globals: the watching thread outlives main's frame.
std::atomic<bool> g_stop_asked{false};
std::atomic<bool> g_reload_asked{false};

// The output line of one log text: a session's text follows "[N a.b.c.d] " (its connection's
// number in this run and its client's address), so that what a client did can be traced to it;
// the server's own lines stand alone. A line end inside a text is written as a space: one text,
// one line.
void FormatLogLine(const CLogMsg& m, std::string& text, std::string& line) {
  line.clear();
  const LogOrigin& origin = m.origin();
  if (origin.connection != 0) {
    char prefix[sizeof(origin.address) + 16];
    std::snprintf(prefix, sizeof(prefix), "[%u %s] ", origin.connection, origin.address);
    line = prefix;
  }
  platform::WideToUtf8(m.text(), text);
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  line += text;
  line.push_back('\n');
}

// Writes each queued log text as one UTF-8 line. The lines queued together go out together, and
// none waits in a buffer once it has been taken. True when it wrote any.
bool DrainLogToStdout(LogTarget& log) {
  std::string text;
  std::string line;
  bool wrote = false;
  while (CLogMsg* m = log.TakeLogMessage()) {
    FormatLogLine(*m, text, line);
    std::fwrite(line.data(), 1, line.size(), stdout);
    wrote = true;
    delete m;
  }
  if (wrote) std::fflush(stdout);
  return wrote;
}

}  // namespace

int main(int argc, char** argv) {
  platform::SetProgramName("vorsendd");
  // The command line is settled before anything is started or written.
  const platform::CommandLine command_line = ParseCommandLine(argc, argv);
  if (command_line.action != platform::CommandLineAction::kRun) {
    return platform::AnswerCommandLine(command_line, UsageText(), VersionText());
  }
  platform::BlockProcessSignals({platform::ProcessSignal::kInterrupt,
                                 platform::ProcessSignal::kTerminate,
                                 platform::ProcessSignal::kHangUp});
  std::string error;
  if (!platform::DeviceDirectoryIsPrivate(&error) || !platform::DeviceStartup(&error)) {
    platform::ReportToOperator(error);
    return 1;
  }
  // One program per device directory, so that two never save one hive over each other.
  platform::DeviceLockHolder holder;
  switch (platform::LockDeviceDirectory(&holder, &error)) {
    case platform::DeviceLockResult::kHeld:
      break;
    case platform::DeviceLockResult::kBusy:
      platform::ReportToOperator(platform::DeviceBusyText(holder) + ".");
      return 1;
    case platform::DeviceLockResult::kError:
      platform::ReportToOperator(error);
      return 1;
  }
  // A hive with a problem is refused as it is: nothing written, nothing served.
  if (!LoadSettingsAtStart()) return 1;

  platform::MessageLoop loop;
  LogTarget log(&loop);
  InitServer(&log);
  RegisterRefreshWindow(&loop);
  // Reloads asked faster than they run are merged, and a stop is seen before any reload waiting.
  platform::WatchProcessSignals(
      &loop, {{platform::ProcessSignal::kInterrupt, kQuitMessage, &g_stop_asked},
              {platform::ProcessSignal::kTerminate, kQuitMessage, &g_stop_asked},
              {platform::ProcessSignal::kHangUp, kReloadMessage, &g_reload_asked}});

  // A certificate that cannot serve is refused like a bad hive, before anything is served.
  const TlsSetup tls = SetUpTls();
  if (!tls.ok) {
    platform::ReportToOperator(tls.problem);
    return 1;
  }
  const int32_t port = LoadSetting(ServerSettings.port);
  if (!StartServer(port)) {
    DrainLogToStdout(log);
    platform::ReportToOperator(StartFailureHint(platform::LastSocketError(), port & 0xFFFF,
                                                platform::DeviceDirectory() + "/registry.reg"));
    return 1;
  }
  // Ready means serving: the ready line and the service manager's readiness follow the bind, so
  // that a start that cannot serve is reported as failed.
  LogMessage(&log, u"%s \u5DF2\u5C31\u7EEA", ServedAddressText());
  LogTlsSetup(&log, tls);
  DrainLogToStdout(log);
  platform::NotifyServiceReady();
  AnnounceServer();
  while (true) {
    const platform::Message m = loop.Get();
    if (m.message == kQuitMessage || g_stop_asked.load(std::memory_order_acquire)) break;
    if (m.message == kReloadMessage) {
      g_reload_asked.store(false, std::memory_order_release);
      platform::NotifyServiceReloading();
      ReloadSettings(&log, &g_stop_asked);
      platform::NotifyServiceReady();
    }
    // The log notification and the refresh command alike. The notifications posted during
    // the pause find the queue already drained and pass at once.
    if (DrainLogToStdout(log)) platform::Sleep(kLogBatchMs);
  }
  platform::NotifyServiceStopping();
  ShutdownServer();
  DrainLogToStdout(log);
  std::fflush(stdout);
  // A session thread that outlived the wait ends with the process; skip static destructors so
  // that none of them meets a destroyed global.
  std::_Exit(0);
}

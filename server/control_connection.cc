#include "server/control_connection.h"

#include <cstring>

#include "eventlog/log_queue.h"
#include "platform/codepage.h"
#include "platform/sockets.h"
#include "platform/threads.h"
#include "server/command_interpreter.h"
#include "server/idle_deadline.h"
#include "server/line_cutter.h"
#include "server/login_limits.h"
#include "server/session_table.h"
#include "server/settings.h"
#include "session/replies.h"
#include "session/reply_codes.h"
#include "session/server_log.h"
#include "session/session.h"

namespace {

// Units of the welcome text copied for the greeting; more than 252 bytes' worth in any code page.
constexpr size_t kGreetingUnits = 260;

void SetIdleDeadline(FtpSession* session) {
  const int32_t timeout = LoadSetting(ServerSettings.timeout);
  if (timeout != 0) {
    session->idle_deadline = IdleDeadline(platform::GetTickCount64(), timeout);
    session->idle_armed = true;
  }
}

int RunOneLine(void* context) {
  FtpSession* session = static_cast<FtpSession*>(context);
  const int go_on = ExecuteCommand(session);
  // The deadline counts from the end of the command, so a long transfer is not taken for idling.
  if (go_on) SetIdleDeadline(session);
  return go_on;
}

// Receives what has arrived; false when the session must end (closed, failed or overflowing).
bool ReceiveBytes(FtpSession* session) {
  const size_t held = static_cast<size_t>(session->receive_count);
  if (held >= kReceiveBufferBytes) return false;  // a line of 1024 bytes or more without an end
  const long n = platform::ChannelReceive(ControlChannel(session), session->receive_buffer + held,
                                          kReceiveBufferBytes - held);
  if (n == platform::kChannelNothingYet) return true;
  if (n <= 0) return false;
  AcceptReceivedBytes(
      {session->receive_buffer, kReceiveBufferBytes, &session->receive_count, &session->lf_pending},
      static_cast<size_t>(n));
  return true;
}

// A connection that has not logged in since its greeting is ended once its login window has
// passed, whatever the idle timeout says: otherwise silent connections hold every slot.
bool LoginWindowPassed(const FtpSession* session) {
  return !session->logged_in_once &&
         LoginWindowClosed(session->greeted_at, platform::GetTickCount());
}

}  // namespace

void SessionThread(FtpSession* session) {
  SetIdleDeadline(session);
  {
    char16_t welcome[kGreetingUnits];
    CopyWelcome(welcome, kGreetingUnits);
    SendReplyW(session, reply::kServiceReady, welcome);
    session->greeted_at = platform::GetTickCount();
  }
  const LineBuffer lines = {session->receive_buffer, kReceiveBufferBytes, &session->receive_count,
                            &session->lf_pending};
  while (ServerStopEvent != nullptr) {
    if (ServerStopEvent->IsSet()) break;
    const platform::WaitResult ready =
        platform::ChannelWaitReadable(ControlChannel(session), 1000, ServerStopEvent);
    if (ready == platform::WaitResult::kReadable) {
      SetIdleDeadline(session);
      if (!ReceiveBytes(session)) break;
      if (RunCompleteLines(lines, RunOneLine, session) == 0) break;
    } else if (ready == platform::WaitResult::kTimeout) {
      if (LoadSetting(ServerSettings.timeout) != 0) {
        if (!session->idle_armed) {
          SetIdleDeadline(session);  // the timeout was switched on while this session idled
        } else if (IdleDeadlinePassed(platform::GetTickCount64(), session->idle_deadline)) {
          LogSessionMessage(session, u"connection timeout");
          break;
        }
      }
    }
    if (LoginWindowPassed(session)) {
      LogSessionMessage(session, u"connection timeout");
      break;
    }
  }
  EndSession(session);
}

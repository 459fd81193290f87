#include "server/control_connection.h"

#include <cstring>

#include "eventlog/log_queue.h"
#include "platform/codepage.h"
#include "platform/sockets.h"
#include "platform/threads.h"
#include "server/command_interpreter.h"
#include "server/line_cutter.h"
#include "server/listener.h"
#include "server/session.h"
#include "server/settings.h"

namespace {

// Units of the welcome text copied for the greeting; more than 252 bytes' worth in any code page.
constexpr size_t kGreetingUnits = 260;

void SetIdleDeadline(FtpSession* session) {
  const int32_t timeout = LoadSetting(ServerSettings.timeout);
  if (timeout != 0) {
    session->idle_deadline = platform::GetTickCount() + static_cast<uint32_t>(timeout) * 1000u;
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
  const long n = platform::Receive(session->control_socket, session->receive_buffer + held,
                                   kReceiveBufferBytes - held);
  if (n <= 0) return false;
  AcceptReceivedBytes(
      {session->receive_buffer, kReceiveBufferBytes, &session->receive_count, &session->lf_pending},
      static_cast<size_t>(n));
  return true;
}

void PutCode(char* line, int code) {
  line[0] = static_cast<char>('0' + (code / 100) % 10);
  line[1] = static_cast<char>('0' + (code / 10) % 10);
  line[2] = static_cast<char>('0' + code % 10);
  line[3] = ' ';
}

}  // namespace

void LogAnsiText(const char* text, size_t length) {
  char16_t wide[kMaxReplyText + 1];
  const size_t units =
      platform::AnsiToWide(std::string_view(text, length), wide, kMaxReplyText + 1);
  LogMessage(ServerLogTarget(), u"%s", std::u16string_view(wide, units));
}

void SendReply(FtpSession* session, int code, const char* text) {
  size_t length = std::strlen(text);
  if (length > kMaxReplyText) length = platform::AnsiBoundary(text, kMaxReplyText);
  char line[kMaxReplyText + 8];
  PutCode(line, code);
  std::memcpy(line + 4, text, length);
  line[4 + length] = '\r';
  line[5 + length] = '\n';
  LogAnsiText(text, length);
  platform::SendAll(session->control_socket, line, length + 6);
}

void SendReplyW(FtpSession* session, int code, const char16_t* text) {
  LogMessage(ServerLogTarget(), u"%d %s", code, text);
  char line[kMaxWideReplyBytes + 8];
  PutCode(line, code);
  const size_t length = platform::WideToAnsi(text, line + 4, kMaxWideReplyBytes + 1);
  line[4 + length] = '\r';
  line[5 + length] = '\n';
  platform::SendAll(session->control_socket, line, length + 6);
}

void SessionThread(FtpSession* session) {
  SetIdleDeadline(session);
  {
    char16_t welcome[kGreetingUnits];
    CopyWelcome(welcome, kGreetingUnits);
    SendReplyW(session, 220, welcome);
  }
  const LineBuffer lines = {session->receive_buffer, kReceiveBufferBytes, &session->receive_count,
                            &session->lf_pending};
  while (ServerStopEvent != nullptr) {
    if (ServerStopEvent->IsSet()) break;
    const platform::WaitResult ready =
        platform::WaitReadable(session->control_socket, 1000, ServerStopEvent);
    if (ready == platform::WaitResult::kReadable) {
      SetIdleDeadline(session);
      if (!ReceiveBytes(session)) break;
      if (RunCompleteLines(lines, RunOneLine, session) == 0) break;
    } else if (ready == platform::WaitResult::kTimeout) {
      if (LoadSetting(ServerSettings.timeout) != 0) {
        if (!session->idle_armed) {
          SetIdleDeadline(session);  // the timeout was switched on while this session idled
        } else if (platform::TickPassed(platform::GetTickCount(), session->idle_deadline)) {
          LogMessage(ServerLogTarget(), u"connection timeout");
          break;
        }
      }
    }
  }
  PostSessionEnded();
  platform::CloseSocket(session->control_socket);
  session->control_socket = platform::INVALID_SOCKET;
  RemoveSession(session);
  delete session;
}

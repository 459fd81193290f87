#include "session/replies.h"

#include <cstring>
#include <string_view>

#include "eventlog/log_queue.h"
#include "platform/codepage.h"
#include "platform/sockets.h"
#include "session/server_log.h"
#include "session/session.h"

namespace {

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

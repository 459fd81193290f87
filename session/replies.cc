#include "session/replies.h"

#include <cstring>
#include <string_view>

#include "eventlog/log_queue.h"
#include "platform/codepage.h"
#include "platform/sockets.h"
#include "session/server_log.h"
#include "session/session.h"

namespace {

void PutCode(char* line, int code, char separator = ' ') {
  line[0] = static_cast<char>('0' + (code / 100) % 10);
  line[1] = static_cast<char>('0' + (code / 10) % 10);
  line[2] = static_cast<char>('0' + code % 10);
  line[3] = separator;
}

// The narrow text's length as sent: cut at a character boundary to kMaxReplyText bytes.
size_t SentLength(const char* text) {
  const size_t length = std::strlen(text);
  return length > kMaxReplyText ? platform::AnsiBoundary(text, kMaxReplyText) : length;
}

// Copies a reply text into its line. A CR or LF inside would end the reply early and start a
// forged one, a NUL would cut it for many clients: each goes out as a space.
void PutText(char* out, const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    out[i] = (c == '\r' || c == '\n' || c == '\0') ? ' ' : c;
  }
}

void SendLine(FtpSession* session, int code, const char* text, size_t length) {
  char line[kMaxReplyText + 8];
  PutCode(line, code);
  PutText(line + 4, text, length);
  line[4 + length] = '\r';
  line[5 + length] = '\n';
  platform::ChannelSendAll(ControlChannel(session), line, length + 6);
}

// Narrow text of at most kMaxReplyText bytes, converted from the code page into `wide`.
std::u16string_view Widen(const char* text, size_t length, char16_t (&wide)[kMaxReplyText + 1]) {
  return {wide, platform::AnsiToWide(std::string_view(text, length), wide, kMaxReplyText + 1)};
}

}  // namespace

void LogAnsiText(const FtpSession* session, const char* text, size_t length) {
  char16_t wide[kMaxReplyText + 1];
  LogSessionMessage(session, u"%s", Widen(text, length, wide));
}

void SendReply(FtpSession* session, int code, const char* text) {
  const size_t length = SentLength(text);
  LogAnsiText(session, text, length);
  SendLine(session, code, text, length);
}

void SendReplyW(FtpSession* session, int code, const char16_t* text) {
  LogSessionMessage(session, u"%d %s", code, text);
  char narrow[kMaxWideReplyBytes + 1];
  const size_t length = platform::WideToAnsi(text, narrow, sizeof(narrow));
  SendLine(session, code, narrow, length);
}

void SendRefusal(FtpSession* session, int code, const char* text) {
  const size_t length = SentLength(text);
  char16_t address[sizeof(session->client_address)];
  platform::AnsiToWide(session->client_address, address, sizeof(session->client_address));
  char16_t wide[kMaxReplyText + 1];
  LogSessionMessage(session, u"%s: %d %s", address, code, Widen(text, length, wide));
  SendLine(session, code, text, length);
}

void SendMultilineReply(FtpSession* session, int code, const char* const* lines, size_t count) {
  if (count < 2) {
    if (count == 1) SendReply(session, code, lines[0]);
    return;
  }
  // The lines collect in one buffer, so that a short reply goes out in one send.
  char out[4 * (kMaxReplyText + 8)];
  size_t used = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t length = SentLength(lines[i]);
    const bool coded = i == 0 || i + 1 == count;
    if (used + length + 6 > sizeof(out)) {
      platform::ChannelSendAll(ControlChannel(session), out, used);
      used = 0;
    }
    if (coded) {
      PutCode(out + used, code, i == 0 ? '-' : ' ');
      used += 4;
    }
    PutText(out + used, lines[i], length);
    used += length;
    out[used++] = '\r';
    out[used++] = '\n';
    LogAnsiText(session, lines[i], length);
  }
  platform::ChannelSendAll(ControlChannel(session), out, used);
}

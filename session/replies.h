// The reply writers through which every part of the server answers a client, and the log helper
// they share with the interpreter.
//
// A reply line is three digits, a space, the text in the device's ANSI code page, and CR LF; a CR,
// LF or NUL inside a text goes out as a space, so that every reply is one line.
//
// Thread contract: called on the session's own thread only.
#pragma once

#include <cstddef>

#include "platform/wide_format.h"
#include "session/session.h"

// Longest reply text SendReply sends; a longer one is cut at a character boundary.
constexpr size_t kMaxReplyText = 1020;
// Longest text, in ANSI bytes, SendReplyW sends.
constexpr size_t kMaxWideReplyBytes = 252;

// Logs narrow text of at most kMaxReplyText bytes, converted from the code page, as it stands, as
// a text of `session`.
void LogAnsiText(const FtpSession* session, const char* text, size_t length);

// Sends `code` and the narrow `text`, logging the text alone.
void SendReply(FtpSession* session, int code, const char* text);
// Sends `code` and the UTF-16 `text` converted (cut at 252 bytes), logging "%d %s".
void SendReplyW(FtpSession* session, int code, const char16_t* text);

// Builds the UTF-16 reply text from `format` and `args` (platform::FormatWideInto) and sends it
// as SendReplyW does. The text is built apart from the wide work buffer, which may hold one of
// the arguments.
template <typename... Args>
void SendFormattedReply(FtpSession* session, int code, const char16_t* format,
                        const Args&... args) {
  char16_t text[kWideWorkUnits];
  platform::FormatWideInto(text, kWideWorkUnits, format, args...);
  SendReplyW(session, code, text);
}

// Sends `code` and the narrow `text` to a client turned away before its session starts, logging
// "<client address>: <code> <text>".
void SendRefusal(FtpSession* session, int code, const char* text);

// Sends a reply of `count` narrow lines: `code`, "-" and the first, the middle ones as they stand
// (each begins with a space, so that no client reads it as a reply of its own), then `code`, a
// space and the last. Each text is cut as SendReply cuts it and logged alone, line by line.
void SendMultilineReply(FtpSession* session, int code, const char* const* lines, size_t count);

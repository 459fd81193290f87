// Where the engine's threads send their log texts: the target InitServer was given.
//
// Thread contract: set by the controlling thread, read by any engine thread. SessionOrigin and
// LogSessionMessage are called on the session's own thread.
#pragma once

#include <string_view>

#include "eventlog/log_queue.h"

struct FtpSession;

LogTarget* ServerLogTarget();
void SetServerLogTarget(LogTarget* log_target);

// The origin of what a session logs: its connection number and its client's address.
LogOrigin SessionOrigin(const FtpSession* session);

// LogMessage for a text that `session` logs.
template <typename... Args>
void LogSessionMessage(const FtpSession* session, std::u16string_view format, const Args&... args) {
  LogMessageFrom(ServerLogTarget(), SessionOrigin(session), format, args...);
}

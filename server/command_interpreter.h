// The FTP command interpreter: one command line of a session, its logging, its recognition in a
// fixed order, the login and access gates, and the simple commands answered here.
//
// Thread contract: runs on the session's own thread and changes only that session's record.
#pragma once

#include <cstddef>

#include "session/command_handler.h"

struct FtpSession;

// Runs the line at the start of the session's receive buffer (a terminated string). Returns 1 to
// go on, 0 when the session must end (QUIT).
int ExecuteCommand(FtpSession* session);

// The command table, for tests that walk it.
struct CommandRow {
  enum class Match { kExact, kPrefix } match;
  const char* word;
  bool needs_login;
  bool needs_access;
  bool access_first;  // the access gate is tested before the login gate
  CommandHandler handler;
};
extern const CommandRow kCommandTable[];
extern const size_t kCommandTableSize;


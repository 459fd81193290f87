// SIZE, RNFR and RNTO on a path argument; each sends its own reply. Command handlers
// (session/command_handler.h): they return 1.
//
// Thread contract: the session's own thread only.
#pragma once

struct FtpSession;

int ReplyFileSize(FtpSession* session, const char* argument);
// Remembers the source in the session when it exists.
int RenameFrom(FtpSession* session, const char* argument);
int RenameTo(FtpSession* session, const char* argument);

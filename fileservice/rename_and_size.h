// SIZE, RNFR and RNTO on a path argument; each sends its own reply.
//
// Thread contract: the session's own thread only.
#pragma once

struct FtpSession;

void ReplyFileSize(FtpSession* session, const char* argument);
// Remembers the source in the session when it exists.
void RenameFrom(FtpSession* session, const char* argument);
void RenameTo(FtpSession* session, const char* argument);

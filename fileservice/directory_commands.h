// MKD, RMD and DELE on a path argument: nonzero on success; they send no reply.
//
// Thread contract: the session's own thread only.
#pragma once

struct FtpSession;

int CreateDirectoryAt(FtpSession* session, const char* argument);
int RemoveDirectoryAt(FtpSession* session, const char* argument);
int DeleteFileAt(FtpSession* session, const char* argument);

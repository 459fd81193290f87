// Downloads and uploads over a data connection, and the traffic counters.
//
// Thread contract: SendFile and ReceiveFile run on the session's own thread; the counters are
// added to atomically by every session thread and read by any.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/filesystem.h"

struct FtpSession;

// Bytes handed to data connections by downloads (listings included), and bytes written to files
// by uploads. They start at 0, are never reset, and wrap at 2^32.
extern std::atomic<uint32_t> BytesSent;
extern std::atomic<uint32_t> BytesReceived;

// The 550 replies of a file that cannot be opened for reading, or made for writing, with its path.
void ReplyFileNotFound(FtpSession* session, const char16_t* path);
void ReplyFileNotCreated(FtpSession* session, const char16_t* path);

// Sends one file with its replies (150, then 226; 550, 500 or 426 on failure) from byte `offset`
// (554 when that lies beyond its end). 1 when sent.
int SendFile(FtpSession* session, const char16_t* path, int binary, uint64_t offset = 0);
// The same for a file already open and at its start, named `path` in the 150 reply; closes the
// file.
int SendOpenFile(FtpSession* session, platform::FileHandle file, const char16_t* path, int binary);
// Receives one file with its replies (150, then 226; 550, 500, 450 or 426 on failure). The
// target keeps its old content unless the upload completes. 1 when received.
int ReceiveFile(FtpSession* session, const char16_t* path, int binary);
// The same, the new content being the target's first `offset` bytes and then what is received
// (554 when the target is shorter).
int ReceiveFileAt(FtpSession* session, const char16_t* path, int binary, uint64_t offset);

// RETR and STOR: the argument resolved, then sent or received in the session's transfer type,
// from the offset of a REST right before (554 when it lies beyond the file's end). APPE: STOR
// from the end of the file (a missing file is made). REST n: the offset, 0 to 2^63 - 1, for the
// next RETR or STOR. Command handlers (session/command_handler.h): they return 1.
int RetrieveFile(FtpSession* session, const char* argument);
int StoreFile(FtpSession* session, const char* argument);
int AppendFile(FtpSession* session, const char* argument);
int SetRestartOffset(FtpSession* session, const char* argument);

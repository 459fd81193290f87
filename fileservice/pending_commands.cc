// Data connections, transfers, listings, rename and size are not served yet: the commands are
// recognised and gated, and answered as not implemented.
#include "server/control_connection.h"
#include "server/file_commands.h"

namespace {
constexpr char kNotImplemented[] = "Command not implemented.";
}  // namespace

int OpenPassiveListener(FtpSession*, char*) { return 0; }
void RetrieveFile(FtpSession* s, const char*) { SendReply(s, 502, kNotImplemented); }
void StoreFile(FtpSession* s, const char*) { SendReply(s, 502, kNotImplemented); }
void ListDirectory(FtpSession* s, int) { SendReply(s, 502, kNotImplemented); }
void ReplyFileSize(FtpSession* s, const char*) { SendReply(s, 502, kNotImplemented); }
void RenameFrom(FtpSession* s, const char*) { SendReply(s, 502, kNotImplemented); }
void RenameTo(FtpSession* s, const char*) { SendReply(s, 502, kNotImplemented); }

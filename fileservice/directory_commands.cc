// MKD, RMD and DELE: one file-system call on the resolved path.
#include "platform/codepage.h"
#include "platform/filesystem.h"
#include "server/file_commands.h"
#include "server/session.h"

namespace {

// Resolves the narrow argument into `path`; false when it cannot name a device path. The root
// (the empty path) is never created, removed or deleted.
bool ResolveArgument(FtpSession* s, const char* argument, char16_t* path) {
  bool complete = false;
  platform::AnsiToWide(argument, s->wide_work, kWideWorkUnits, &complete);
  return complete && ResolvePath(s->current_directory, path, s->wide_work) && path[0] != 0;
}

}  // namespace

int CreateDirectoryAt(FtpSession* session, const char* argument) {
  char16_t path[kPathUnits];
  return ResolveArgument(session, argument, path) && platform::CreateDirectory(path);
}

int RemoveDirectoryAt(FtpSession* session, const char* argument) {
  char16_t path[kPathUnits];
  return ResolveArgument(session, argument, path) && platform::RemoveDirectory(path);
}

int DeleteFileAt(FtpSession* session, const char* argument) {
  char16_t path[kPathUnits];
  return ResolveArgument(session, argument, path) && platform::DeleteFile(path);
}

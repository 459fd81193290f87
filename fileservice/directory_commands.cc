#include "fileservice/directory_commands.h"

#include "fileservice/path_mapping.h"
#include "platform/filesystem.h"
#include "session/session.h"

namespace {

// The path the command works on; false when there is none. The root (the empty path) is never
// created, removed or deleted.
bool CommandPath(FtpSession* s, const char* argument, char16_t* path) {
  return ResolveArgument(s, argument, path) && path[0] != 0;
}

}  // namespace

int CreateDirectoryAt(FtpSession* session, const char* argument) {
  char16_t path[kPathUnits];
  return CommandPath(session, argument, path) && platform::CreateDirectory(path);
}

int RemoveDirectoryAt(FtpSession* session, const char* argument) {
  char16_t path[kPathUnits];
  return CommandPath(session, argument, path) && platform::RemoveDirectory(path);
}

int DeleteFileAt(FtpSession* session, const char* argument) {
  char16_t path[kPathUnits];
  return CommandPath(session, argument, path) && platform::DeleteFile(path);
}

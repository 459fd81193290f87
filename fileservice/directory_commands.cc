/*
 * Runs the commands that enter, create or remove a directory or delete a file through one
 * table-driven routine. Each handler passes its command to Run, which picks a row of
 * kPathCommands, resolves the argument against the session's current directory, performs the row's
 * operation and sends one reply. EnterDirectory stores the directory from which later relative
 * arguments are resolved.
 */
#include "fileservice/directory_commands.h"

#include "fileservice/path_mapping.h"
#include "platform/filesystem.h"
#include "platform/wide_string.h"
#include "session/replies.h"
#include "session/reply_codes.h"
#include "session/reply_text.h"
#include "session/session.h"

namespace {

// What a command does on its resolved path: true when it was done.
using PathOperation = bool (*)(FtpSession* session, const char16_t* path);

// The current directory changes only after the path proves to be an existing directory, so a
// failed CWD leaves the session where it was.
bool EnterDirectory(FtpSession* s, const char16_t* path) {
  const uint32_t attributes = platform::GetFileAttributes(path);
  if (attributes == platform::INVALID_FILE_ATTRIBUTES ||
      (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return false;
  }
  platform::WideCopy(s->current_directory, kPathUnits, path);
  return true;
}

bool CreateDirectoryAt(FtpSession*, const char16_t* path) {
  return platform::CreateDirectory(path);
}
bool RemoveDirectoryAt(FtpSession*, const char16_t* path) {
  return platform::RemoveDirectory(path);
}
bool DeleteFileAt(FtpSession*, const char16_t* path) { return platform::DeleteFile(path); }

struct PathCommand {
  PathOperation operation;
  bool on_root;  // the root (the empty path) is never created, removed or deleted
  int done_code;
  const char* done_text;
  const char* failure_suffix;  // after the argument
};

enum Command { kCwd, kMkd, kXmkd, kRmd, kXrmd, kDele };

// Indexed by Command, so the rows must stand in the order of that enum.
constexpr PathCommand kPathCommands[] = {
    {EnterDirectory, true, reply::kFileActionDone, "CWD command successful.",
     ": can't find the directory."},
    {CreateDirectoryAt, false, reply::kPathCreated, "Directory created successfully.",
     ": Directory already exists."},
    {CreateDirectoryAt, false, reply::kPathCreated, "Directory created successfully.",
     "Directory already exists."},
    {RemoveDirectoryAt, false, reply::kFileActionDone, "RMD command successful.",
     ": Directory not found.."},
    {RemoveDirectoryAt, false, reply::kFileActionDone, "Directory deleted successfully.",
     "Directory not found."},
    {DeleteFileAt, false, reply::kFileActionDone, "DELE command successful.",
     ": can't find the file."},
};

int Run(Command command, FtpSession* s, const char* argument) {
  const PathCommand& c = kPathCommands[command];
  char16_t path[kPathUnits];
  // The order of the tests matters: path is filled only when ResolveArgument succeeds, and the
  // root must be refused before the operation runs. From \Temp, "RMD .." resolves to the empty
  // path, so nothing is removed and the 550 reply quotes "..".
  if (ResolveArgument(s, argument, path) && (c.on_root || path[0] != 0) && c.operation(s, path)) {
    SendReply(s, c.done_code, c.done_text);
  } else {
    SendReply(s, reply::kFileUnavailable, ReplyText(s).Add(argument).Add(c.failure_suffix).text());
  }
  return 1;
}

}  // namespace

int ChangeDirectory(FtpSession* s, const char* argument) { return Run(kCwd, s, argument); }
// Whatever the client wrote after the command is ignored, and a failure reply quotes ".." in its
// place.
int ChangeToParentDirectory(FtpSession* s, const char*) { return Run(kCwd, s, ".."); }
int MakeDirectory(FtpSession* s, const char* argument) { return Run(kMkd, s, argument); }
int MakeDirectoryX(FtpSession* s, const char* argument) { return Run(kXmkd, s, argument); }
int RemoveDirectory(FtpSession* s, const char* argument) { return Run(kRmd, s, argument); }
int RemoveDirectoryX(FtpSession* s, const char* argument) { return Run(kXrmd, s, argument); }
int DeleteFile(FtpSession* s, const char* argument) { return Run(kDele, s, argument); }

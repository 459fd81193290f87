#include "fileservice/rename_and_size.h"

#include "fileservice/path_mapping.h"
#include "platform/filesystem.h"
#include "platform/wide_string.h"
#include "session/replies.h"
#include "session/session.h"

namespace {

// Resolves the argument into `path`. When it cannot name a device path, the argument as given
// stands in for the path in the replies, and no file matches it.
bool ResolveOrQuote(FtpSession* s, const char* argument, char16_t* path) {
  if (ResolveArgument(s, argument, path)) return true;
  platform::WideCopy(path, kPathUnits, s->wide_work);
  return false;
}

// The first entry matching `path` (a plain path finds that entry itself).
bool LookUp(const char16_t* path, platform::FindData* entry) {
  const platform::FindHandle find = platform::FindFirstFile(path, entry);
  platform::FindClose(find);
  return find != nullptr;
}

void ReplyNotFound(FtpSession* s, const char16_t* path) {
  SendFormattedReply(s, 550, u"%s No such file or directory.", path);
}

bool IsFile(const char16_t* path) {
  const uint32_t a = platform::GetFileAttributes(path);
  return a != platform::INVALID_FILE_ATTRIBUTES && (a & platform::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

int ReplyFileSize(FtpSession* s, const char* argument) {
  char16_t path[kPathUnits];
  platform::FindData entry;
  if (!ResolveOrQuote(s, argument, path) || !LookUp(path, &entry)) {
    ReplyNotFound(s, path);
    return 1;
  }
  SendFormattedReply(s, 213, u"%d", entry.size);
  return 1;
}

int RenameFrom(FtpSession* s, const char* argument) {
  platform::FindData entry;
  if (!ResolveOrQuote(s, argument, s->rename_source) || !LookUp(s->rename_source, &entry)) {
    ReplyNotFound(s, s->rename_source);
    s->rename_source[0] = 0;
    return 1;
  }
  SendReplyW(s, 350, u"File exists, ready for destination name");
  return 1;
}

int RenameTo(FtpSession* s, const char* argument) {
  char16_t target[kPathUnits];
  const bool resolved = ResolveOrQuote(s, argument, target);
  if (s->rename_source[0] == 0) {
    SendReplyW(s, 503, u"Bad sequence of commands");
    return 1;
  }
  bool moved = false;
  if (resolved) {
    moved = platform::MoveFile(s->rename_source, target);
    // An existing target is replaced only when it is a file and the source is still there.
    if (!moved && IsFile(target) &&
        platform::GetFileAttributes(s->rename_source) != platform::INVALID_FILE_ATTRIBUTES) {
      moved = platform::MoveFileReplacing(s->rename_source, target);
    }
  }
  SendReplyW(s, moved ? 250 : 450,
             moved ? u"RNTO command successful." : u"Requested rename failed.");
  for (char16_t& c : s->rename_source) c = 0;
  return 1;
}

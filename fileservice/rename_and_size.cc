#include "fileservice/rename_and_size.h"

#include "fileservice/path_mapping.h"
#include "platform/filesystem.h"
#include "platform/wide_string.h"
#include "session/replies.h"
#include "session/reply_codes.h"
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
  SendFormattedReply(s, reply::kFileUnavailable, u"%s No such file or directory.", path);
}

bool IsFile(const char16_t* path) {
  const uint32_t a = platform::GetFileAttributes(path);
  return a != platform::INVALID_FILE_ATTRIBUTES && (a & platform::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

int ReplyFileSize(FtpSession* session, const char* argument) {
  char16_t path[kPathUnits];
  platform::FindData entry;
  if (!ResolveOrQuote(session, argument, path) || !LookUp(path, &entry)) {
    ReplyNotFound(session, path);
    return 1;
  }
  SendFormattedReply(session, reply::kFileStatus, u"%d", entry.size);
  return 1;
}

int RenameFrom(FtpSession* session, const char* argument) {
  platform::FindData entry;
  if (!ResolveOrQuote(session, argument, session->rename_source) ||
      !LookUp(session->rename_source, &entry)) {
    ReplyNotFound(session, session->rename_source);
    session->rename_source[0] = 0;
    return 1;
  }
  SendReplyW(session, reply::kNeedDestination, u"File exists, ready for destination name");
  return 1;
}

int RenameTo(FtpSession* session, const char* argument) {
  char16_t target[kPathUnits];
  const bool resolved = ResolveOrQuote(session, argument, target);
  if (session->rename_source[0] == 0) {
    SendReplyW(session, reply::kBadSequence, u"Bad sequence of commands");
    return 1;
  }
  bool moved = false;
  if (resolved) {
    moved = platform::MoveFile(session->rename_source, target);
    // An existing target is replaced only when it is a file and the source is still there.
    if (!moved && IsFile(target) &&
        platform::GetFileAttributes(session->rename_source) != platform::INVALID_FILE_ATTRIBUTES) {
      moved = platform::MoveFileReplacing(session->rename_source, target);
    }
  }
  SendReplyW(session, moved ? reply::kFileActionDone : reply::kFileActionNotTaken,
             moved ? u"RNTO command successful." : u"Requested rename failed.");
  for (char16_t& c : session->rename_source) c = 0;
  return 1;
}

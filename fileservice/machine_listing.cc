#include "fileservice/machine_listing.h"

#include "fileservice/listing.h"
#include "fileservice/listing_target.h"
#include "fileservice/machine_facts.h"
#include "fileservice/path_mapping.h"
#include "platform/codepage.h"
#include "platform/wide_string.h"
#include "session/replies.h"
#include "session/reply_codes.h"
#include "session/session.h"

namespace {

// The path an MLSD or MLST argument names (the current directory without one); false when it
// cannot name a device path.
bool ResolveMachineArgument(FtpSession* s, const char* argument, char16_t* path) {
  if (*argument == 0) return platform::WideCopy(path, kPathUnits, s->current_directory);
  return ResolveArgument(s, argument, path) != 0;
}

void ReplyNotFound(FtpSession* s, const char16_t* path) {
  SendFormattedReply(s, reply::kFileUnavailable, u"%s No such file or directory.", path);
}

// The argument after the command word: a space, then the path ("" for none).
const char* PathArgument(const char* after_command) {
  return *after_command == ' ' ? after_command + 1 : "";
}

// Resolves the path the client wrote into `path` and reads its entry; false when it does not
// resolve or exist, answered 550.
bool FindMachineEntry(FtpSession* session, const char* written, char16_t* path,
                      platform::FindData* entry) {
  if (!ResolveMachineArgument(session, written, path)) {
    ReplyNotFound(session, session->wide_work);
    return false;
  }
  if (!platform::GetFileInformation(path, entry)) {
    ReplyNotFound(session, path);
    return false;
  }
  return true;
}

}  // namespace

int ListMachineDirectory(FtpSession* session, const char* argument) {
  const char* written = PathArgument(argument);
  char16_t path[kPathUnits];
  platform::FindData entry;
  if (!FindMachineEntry(session, written, path, &entry)) return 1;
  if ((entry.attributes & platform::FILE_ATTRIBUTE_DIRECTORY) == 0) {
    SendFormattedReply(session, reply::kArgumentError, u"%s is not a directory.", path);
    return 1;
  }
  ListingTarget target;
  target.any = platform::WideCopy(session->wide_work, kWideWorkUnits, path) &&
               AppendRelativePath(session->wide_work, kWideWorkUnits, u"*.*");
  SendListing(session, ListingForm::kMachine, target);
  return 1;
}

int ListMachineEntry(FtpSession* session, const char* argument) {
  const char* written = PathArgument(argument);
  char16_t path[kPathUnits];
  platform::FindData entry;
  if (!FindMachineEntry(session, written, path, &entry)) return 1;
  // The entry is named by the path as the client wrote it, or as PWD shows the current one.
  char16_t name[kWideWorkUnits];
  if (*written != 0) {
    platform::AnsiToWide(written, name, kWideWorkUnits);
  } else {
    platform::WideCopy(name, kWideWorkUnits, path[0] == 0 ? u"/" : path);
    for (char16_t* p = name; *p != 0; ++p) {
      if (*p == u'\\') *p = u'/';
    }
  }
  char16_t line[kWideWorkUnits];
  FormatMachineFacts(entry, session->listing_facts, session->access_mode != 0, name, line,
                     kWideWorkUnits);
  char middle[kMaxReplyText];
  middle[0] = ' ';
  platform::WideToAnsi(line, middle + 1, sizeof(middle) - 1);
  const char* lines[] = {"Listing", middle, "End."};
  SendMultilineReply(session, reply::kFileActionDone, lines, 3);
  return 1;
}

/*
 * Turns the text after a listing command into an enumeration pattern and a prefix for the names
 * shown. ResolveListingTarget skips the options, resolves the path and tells a whole directory
 * from a single last component; WriteShownDirectory later writes the prefix. The prefix is a view
 * into the command text, which must outlive the target.
 */
#include "fileservice/listing_target.h"

#include <cstring>

#include "fileservice/path_mapping.h"
#include "platform/filesystem.h"
#include "platform/wide_string.h"
#include "session/session.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool HasWildcard(const char16_t* path) {
  // Only the last component counts: a "*" in a folder name is a letter of that name.
  const std::u16string_view p(path);
  const size_t last = p.find_last_of(u'\\');
  // In \a*b\c the search starts at index 5, after the last backslash, so the * is not found and
  // the path can still count as a directory.
  return p.find_first_of(u"*?", last == std::u16string_view::npos ? 0 : last + 1) !=
         std::u16string_view::npos;
}

}  // namespace

const char* SkipListOptions(const char* after_command) {
  if (*after_command != ' ') return "";
  const char* p = after_command;
  for (;;) {
    while (*p == ' ') ++p;
    if (*p != '-') return p;
    while (*p != 0 && *p != ' ') ++p;
  }
}

size_t WriteShownDirectory(const ListingTarget& target, char* out, size_t cap) {
  const size_t length = target.shown_dir.size() + (target.add_separator ? 1 : 0);
  if (length == 0 || length > cap) return 0;
  std::memcpy(out, target.shown_dir.data(), target.shown_dir.size());
  if (target.add_separator) out[target.shown_dir.size()] = '/';
  return length;
}

ListingTarget ResolveListingTarget(FtpSession* session, const char* after_command,
                                   char16_t* pattern, size_t cap) {
  ListingTarget target;
  const char* path = SkipListOptions(after_command);
  if (*path == 0) {
    target.any = platform::WideCopy(pattern, cap, session->current_directory) &&
                 AppendRelativePath(pattern, cap, u"*.*");
    return target;
  }
  // The caller's pattern may be the session's wide work buffer itself, as in ListDirectory.
  // ResolveArgument overwrites that buffer with the argument, so the result goes to a local array
  // first.
  char16_t resolved[kPathUnits];
  if (!ResolveArgument(session, path, resolved)) return target;  // too long to name anything
  std::string_view written(path);
  const uint32_t attributes = platform::GetFileAttributes(resolved);
  const bool directory = attributes != platform::INVALID_FILE_ATTRIBUTES &&
                         (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                         !HasWildcard(resolved);
  if (directory) {
    if (!platform::WideCopy(pattern, cap, resolved) || !AppendRelativePath(pattern, cap, u"*.*")) {
      return target;
    }
    target.shown_dir = written;
    // "pub" needs the added "/" to show "pub/a.txt"; "pub/" already has it.
    target.add_separator = !written.empty() && !IsSeparator(written.back());
  } else {
    if (!platform::WideCopy(pattern, cap, resolved)) return target;
    // One trailing separator does not count, as in the path's resolution.
    if (written.size() > 1 && IsSeparator(written.back())) written.remove_suffix(1);
    const size_t last = written.find_last_of("/\\");
    target.shown_dir =
        last == std::string_view::npos ? std::string_view() : written.substr(0, last + 1);
  }
  // A path that does not exist gets here too; its enumeration then finds no entries.
  target.any = true;
  return target;
}

/*
 * Turns a client's path text into a backslash-separated path that starts at the root.
 * ResolveArgument widens the text, ResolvePath starts from the root or the current directory, and
 * AppendRelativePath takes the leading dot steps and appends the rest. The work is done in a
 * larger scratch buffer, so the length limit applies to the finished path and the output is
 * written only on success.
 */
#include "fileservice/path_mapping.h"

#include "platform/codepage.h"
#include "platform/wide_string.h"
#include "session/session.h"

namespace {

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// Room for a current directory and a whole argument, before the length check.
constexpr size_t kScratchUnits = kPathUnits + kWideWorkUnits + 2;

}  // namespace

void ToBackslashes(char16_t* path) {
  for (; *path != 0; ++path) {
    if (*path == u'/') *path = u'\\';
  }
}

bool AppendRelativePath(char16_t* directory, size_t cap, const char16_t* relative) {
  ToBackslashes(directory);
  const char16_t* p = relative;
  while (*p != 0) {
    if (IsSeparator(*p)) {
      ++p;
    } else if (p[0] == u'.' && p[1] == u'.') {
      // One level up; whatever follows the two dots is not looked at here.
      size_t length = platform::WideLength(directory);
      size_t last = length;
      while (last > 0 && directory[last - 1] != u'\\') --last;
      // For "\a\b" last is 3, and the cut at index 2 leaves "\a". For "\a", "\" or the empty path
      // last is at most 1 and the result is "\", so steps up stop at the root.
      if (last > 1) {
        directory[last - 1] = 0;
      } else {
        if (cap < 2) return false;
        directory[0] = u'\\';
        directory[1] = 0;
      }
      p += 2;
    } else if (p[0] == u'.' && (IsSeparator(p[1]) || p[1] == 0)) {
      ++p;
    } else {
      break;
    }
  }
  if (*p == 0) return true;
  const size_t length = platform::WideLength(directory);
  // The root may arrive as the empty path and gets its backslash here: "" and "a.txt" give
  // "\a.txt".
  if (length == 0 || directory[length - 1] != u'\\') {
    if (!platform::WideAppend(directory, cap, u"\\")) return false;
  }
  if (!platform::WideAppend(directory, cap, p)) return false;
  ToBackslashes(directory);
  return true;
}

int ResolvePath(const char16_t* current, char16_t* out, const char16_t* argument) {
  char16_t scratch[kScratchUnits];
  if (argument[0] == 0 || IsSeparator(argument[0])) {
    // From the root: a run of leading separators counts as one.
    while (IsSeparator(argument[0]) && IsSeparator(argument[1])) ++argument;
    if (!platform::WideCopy(scratch, kScratchUnits, argument)) return 0;
  } else {
    if (!platform::WideCopy(scratch, kScratchUnits, current)) return 0;
    if (!AppendRelativePath(scratch, kScratchUnits, argument)) return 0;
  }
  size_t length = platform::WideLength(scratch);
  ToBackslashes(scratch);
  // The root "\" becomes empty here. Trimming comes before the length check, so a path of
  // kPathUnits units that ends in a backslash still fits.
  if (length > 0 && scratch[length - 1] == u'\\') scratch[--length] = 0;
  if (length >= kPathUnits) return 0;
  platform::WideCopy(out, kPathUnits, scratch);
  return 1;
}

int ResolveArgument(FtpSession* session, const char* argument, char16_t* path) {
  bool complete = false;
  platform::AnsiToWide(argument, session->wide_work, kWideWorkUnits, &complete);
  // An argument that was not converted completely is not resolved, since its shortened text could
  // name something else.
  return complete && ResolvePath(session->current_directory, path, session->wide_work);
}

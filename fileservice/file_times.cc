#include "fileservice/file_times.h"

#include <cstring>

#include "fileservice/path_mapping.h"
#include "platform/wide_string.h"
#include "session/replies.h"
#include "session/reply_codes.h"
#include "session/reply_text.h"
#include "session/session.h"

namespace {

constexpr char kSyntaxError[] = "Syntax error in parameters or arguments.";

void PutDigits(unsigned value, size_t width, char* out) {
  for (size_t i = width; i > 0; --i) {
    out[i - 1] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

bool ReadDigits(std::string_view text, size_t at, size_t width, unsigned low, unsigned high,
                uint16_t* out) {
  unsigned value = 0;
  for (size_t i = at; i < at + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  if (value < low || value > high) return false;
  *out = static_cast<uint16_t>(value);
  return true;
}

// The file a time argument names, looked up: false with the 550 reply sent when it is none.
bool FindPlainFile(FtpSession* s, const char* argument, char16_t* path, platform::FindData* entry) {
  if (!ResolveArgument(s, argument, path)) platform::WideCopy(path, kPathUnits, s->wide_work);
  if (!platform::GetFileInformation(path, entry)) {
    SendFormattedReply(s, reply::kFileUnavailable, u"%s No such file or directory.", path);
    return false;
  }
  if ((entry->attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0) {
    SendFormattedReply(s, reply::kFileUnavailable, u"%s is a directory.", path);
    return false;
  }
  return true;
}

}  // namespace

void FormatFileTime(const platform::SystemTime& t, char* out) {
  PutDigits(t.year, 4, out);
  PutDigits(t.month, 2, out + 4);
  PutDigits(t.day, 2, out + 6);
  PutDigits(t.hour, 2, out + 8);
  PutDigits(t.minute, 2, out + 10);
  PutDigits(t.second, 2, out + 12);
  out[kFileTimeChars] = 0;
}

bool ParseFileTime(std::string_view text, platform::SystemTime* out) {
  if (text.size() < kFileTimeChars) return false;
  const std::string_view fraction = text.substr(kFileTimeChars);
  if (!fraction.empty()) {
    if (fraction[0] != '.' || fraction.size() == 1) return false;
    for (const char c : fraction.substr(1)) {
      if (c < '0' || c > '9') return false;
    }
  }
  platform::SystemTime t = {};
  if (!ReadDigits(text, 0, 4, 1, 9999, &t.year) || !ReadDigits(text, 4, 2, 1, 12, &t.month) ||
      !ReadDigits(text, 6, 2, 1, 31, &t.day) || !ReadDigits(text, 8, 2, 0, 23, &t.hour) ||
      !ReadDigits(text, 10, 2, 0, 59, &t.minute) || !ReadDigits(text, 12, 2, 0, 60, &t.second)) {
    return false;
  }
  *out = t;
  return true;
}

int ReplyModificationTime(FtpSession* session, const char* argument) {
  char16_t path[kPathUnits];
  platform::FindData entry;
  if (!FindPlainFile(session, argument, path, &entry)) return 1;
  char time[kFileTimeChars + 1];
  FormatFileTime(entry.last_write, time);
  SendReply(session, reply::kFileStatus, time);
  return 1;
}

int SetModificationTime(FtpSession* session, const char* argument) {
  const char* space = std::strchr(argument, ' ');
  platform::SystemTime time;
  if (space == nullptr || space[1] == 0 ||
      !ParseFileTime(std::string_view(argument, static_cast<size_t>(space - argument)), &time)) {
    SendReply(session, reply::kArgumentError, kSyntaxError);
    return 1;
  }
  const char* name = space + 1;
  char16_t path[kPathUnits];
  platform::FindData entry;
  if (!FindPlainFile(session, name, path, &entry)) return 1;
  if (!platform::SetFileLastWriteTime(path, time)) {
    SendFormattedReply(session, reply::kFileUnavailable, u"%s: the time cannot be set.", path);
    return 1;
  }
  char shown[kFileTimeChars + 1];
  FormatFileTime(time, shown);
  SendReply(session, reply::kFileStatus,
            ReplyText(session).Add("Modify=").Add(shown).Add("; ").Add(name).text());
  return 1;
}

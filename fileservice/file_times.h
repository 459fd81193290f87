// MDTM and MFMT: a file's last-write time read and set in the form YYYYMMDDHHMMSS, in UTC.
//
// Thread contract: the session's own thread only; the time text functions are pure.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/filesystem.h"

struct FtpSession;

// Characters of a time text, without the terminator.
constexpr size_t kFileTimeChars = 14;

// Writes `t` as YYYYMMDDHHMMSS into `out` (kFileTimeChars + 1 bytes, terminated).
void FormatFileTime(const platform::SystemTime& t, char* out);
// Reads YYYYMMDDHHMMSS, optionally followed by "." and fractions of a second (ignored): every
// field within its calendar bounds (a day the month lacks is caught when the time is set).
bool ParseFileTime(std::string_view text, platform::SystemTime* out);

// MDTM path: 213 and the time; 550 for a missing path or a folder.
int ReplyModificationTime(FtpSession* session, const char* argument);
// MFMT time path: sets the time, 213 "Modify=<time>; <path>"; 501 for a malformed time, 550 for a
// missing path, a folder or a time the file system refuses.
int SetModificationTime(FtpSession* session, const char* argument);

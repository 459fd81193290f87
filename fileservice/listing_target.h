// What a LIST or NLST argument asks to list. Leading words that begin with "-" are ls options and
// are skipped; the rest is a path, resolved and confined like every other path argument:
//   a directory                    -> its entries
//   a file                         -> that one entry
//   a last component with * or ?   -> the entries of its directory that match it
//   nothing that exists            -> no entries
// Without a path (or with options only) the current directory is listed.
//
// NLST gives each name after the argument's directory part as the client wrote it (the whole
// argument and a "/" for a directory), so that every name can be handed back to RETR as it stands.
//
// Thread contract: the session's own thread only; SkipListOptions is pure.
#pragma once

#include <cstddef>
#include <string_view>

struct FtpSession;

// The path part of the text after the command word ("" when there is none). Only text after a
// space is an argument.
const char* SkipListOptions(const char* after_command);

struct ListingTarget {
  bool any = false;            // false: nothing to enumerate, the listing is empty
  std::string_view shown_dir;  // NLST: written before each name, as the client wrote it
  bool add_separator = false;  // NLST: a "/" between `shown_dir` and the name
};

// Writes what goes before an NLST name (the directory part and its separator) into `out`, of
// `cap` bytes: the bytes written, 0 when there is nothing or it does not fit.
size_t WriteShownDirectory(const ListingTarget& target, char* out, size_t cap);

// Writes the enumeration pattern for the text after the command word into `pattern` (capacity
// `cap` units). Uses the session's wide work buffer for the argument.
ListingTarget ResolveListingTarget(FtpSession* session, const char* after_command,
                                   char16_t* pattern, size_t cap);

// LIST and NLST: a directory (or the entries a path names) written to a temporary file in the
// program's folder (beside the program's own file, outside the served tree), then sent like a
// download and deleted.
//
// Thread contract: the session's own thread only; FormatListLine is pure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/filesystem.h"

struct FtpSession;
struct ListingTarget;

// The three forms of a listing: NLST's names, LIST's long lines, MLSD's facts.
enum class ListingForm { kNames, kLong, kMachine };

// Writes the listing line of one entry into `out` (capacity `cap` units): the long form when
// `full`, else the name alone. `current_year` decides between a time and a year.
void FormatListLine(const platform::FindData& entry, uint16_t current_year, bool full,
                    char16_t* out, size_t cap);

// The temporary listing file of the session numbered `number`, as a device path.
void ListingFilePath(uint32_t number, char16_t* out, size_t cap);

// Writes the listing of the entries that the pattern in the session's wide work buffer matches
// (none when `target.any` is false) in `form` to the session's temporary file and sends it with
// its replies.
void SendListing(FtpSession* session, ListingForm form, const ListingTarget& target);

// LIST (`full`) or NLST with its replies. `argument` is the text after the command word: ls
// options and a path (fileservice/listing_target.h), or nothing for the current directory.
void ListDirectory(FtpSession* session, int full, const char* argument);
// LIST and NLST as command handlers (session/command_handler.h): they return 1.
int ListLong(FtpSession* session, const char* argument);
int ListNames(FtpSession* session, const char* argument);

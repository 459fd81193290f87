// The facts of machine listings (MLSD, MLST), one entry per line as facts and a name:
//   type=file;size=1234;modify=20260105093000;perm=adfrw; report.txt
// `type` is file or dir, `size` the size in bytes, `modify` the last-write time in UTC, `perm`
// what the session may do there (a file: r, or adfrw with write access; a folder: el, or
// flcdmpe). OPTS MLST chooses which facts are given.
//
// Thread contract: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/filesystem.h"

// The facts, as bits of FtpSession::listing_facts.
enum ListingFact : uint8_t {
  kFactType = 1,
  kFactSize = 2,
  kFactModify = 4,
  kFactPerm = 8,
};
constexpr uint8_t kAllListingFacts = kFactType | kFactSize | kFactModify | kFactPerm;

// Writes the facts of `entry` that `facts` selects, a space and `name` into `out` (capacity
// `cap` units, cut to fit).
void FormatMachineFacts(const platform::FindData& entry, uint8_t facts, bool writable,
                        std::u16string_view name, char16_t* out, size_t cap);
// The same with the entry's own name: one MLSD line.
void FormatMachineLine(const platform::FindData& entry, uint8_t facts, bool writable, char16_t* out,
                       size_t cap);

// The facts an OPTS MLST argument names ("type;size;", in any case; unknown names are left out,
// an empty argument selects none).
uint8_t ParseListingFacts(std::string_view argument);
// The MLST line of FEAT: "MLST type*;size*;modify*;perm*;" with a "*" after each selected fact.
// `out` holds at least 40 bytes.
void WriteFactsFeature(uint8_t facts, char* out, size_t cap);
// The facts named after "MLST " in the 200 reply of OPTS MLST ("type;size;"), into `out`.
void WriteSelectedFacts(uint8_t facts, char* out, size_t cap);

#include "fileservice/machine_facts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "fileservice/file_times.h"
#include "platform/ascii_text.h"

namespace {

struct FactName {
  ListingFact fact;
  const char* name;
};
constexpr FactName kFacts[] = {
    {kFactType, "type"}, {kFactSize, "size"}, {kFactModify, "modify"}, {kFactPerm, "perm"}};

// Appends to a bounded UTF-16 buffer; what does not fit is dropped.
class WideAppender {
 public:
  WideAppender(char16_t* out, size_t cap) : out_(out), cap_(cap) {
    if (cap_ > 0) out_[0] = 0;
  }
  void Ascii(const char* text) {
    for (; *text != 0; ++text) Unit(static_cast<char16_t>(*text));
  }
  void Wide(std::u16string_view text) {
    for (const char16_t c : text) Unit(c);
  }
  void Decimal(uint64_t v) {
    char digits[21];
    char* p = digits + sizeof(digits);
    *--p = 0;
    do {
      *--p = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    Ascii(p);
  }

 private:
  void Unit(char16_t c) {
    if (length_ + 1 >= cap_) return;
    out_[length_++] = c;
    out_[length_] = 0;
  }
  char16_t* out_;
  size_t cap_;
  size_t length_ = 0;
};

const char* Permissions(bool directory, bool writable) {
  if (directory) return writable ? "flcdmpe" : "el";
  return writable ? "adfrw" : "r";
}

}  // namespace

void FormatMachineFacts(const platform::FindData& entry, uint8_t facts, bool writable,
                        std::u16string_view name, char16_t* out, size_t cap) {
  const bool directory = (entry.attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0;
  WideAppender line(out, cap);
  if ((facts & kFactType) != 0) line.Ascii(directory ? "type=dir;" : "type=file;");
  if ((facts & kFactSize) != 0) {
    line.Ascii("size=");
    line.Decimal(entry.size);
    line.Ascii(";");
  }
  if ((facts & kFactModify) != 0) {
    char time[kFileTimeChars + 1];
    FormatFileTime(entry.last_write, time);
    line.Ascii("modify=");
    line.Ascii(time);
    line.Ascii(";");
  }
  if ((facts & kFactPerm) != 0) {
    line.Ascii("perm=");
    line.Ascii(Permissions(directory, writable));
    line.Ascii(";");
  }
  line.Ascii(" ");
  line.Wide(name);
}

void FormatMachineLine(const platform::FindData& entry, uint8_t facts, bool writable, char16_t* out,
                       size_t cap) {
  FormatMachineFacts(entry, facts, writable, entry.name, out, cap);
}

uint8_t ParseListingFacts(std::string_view argument) {
  uint8_t facts = 0;
  while (!argument.empty()) {
    const size_t end = std::min(argument.find(';'), argument.size());
    const std::string_view word = argument.substr(0, end);
    for (const FactName& f : kFacts) {
      if (platform::AsciiEqualsIgnoreCase(word, f.name)) facts |= f.fact;
    }
    argument.remove_prefix(std::min(end + 1, argument.size()));
  }
  return facts;
}

void WriteFactsFeature(uint8_t facts, char* out, size_t cap) {
  size_t n = static_cast<size_t>(std::snprintf(out, cap, " MLST "));
  for (const FactName& f : kFacts) {
    if (n >= cap) break;
    n += static_cast<size_t>(
        std::snprintf(out + n, cap - n, "%s%s;", f.name, (facts & f.fact) != 0 ? "*" : ""));
  }
}

void WriteSelectedFacts(uint8_t facts, char* out, size_t cap) {
  size_t n = 0;
  if (cap > 0) out[0] = 0;
  for (const FactName& f : kFacts) {
    if ((facts & f.fact) == 0 || n >= cap) continue;
    n += static_cast<size_t>(std::snprintf(out + n, cap - n, "%s;", f.name));
  }
}

// The arguments of MFMT and OPTS MLST, and the facts of machine listings.
//
// Input: one byte choosing what is fuzzed, then its text or fields.
//   - a time text (MFMT): a text that parses has its fields within their calendar bounds, and
//     written back it is the first 14 characters of the text;
//   - a facts text (OPTS MLST): the facts it selects, written as OPTS MLST's reply writes them,
//     select the same facts again, and FEAT's line marks exactly those;
//   - an entry (attributes, 64-bit size, time fields, name) with facts and a buffer size: the
//     facts line is terminated inside its buffer, and in a buffer of the listing's size it holds
//     each selected fact once and ends with the whole name.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fileservice/file_times.h"
#include "fileservice/machine_facts.h"
#include "fuzz/support/fuzz_check.h"
#include "platform/wide_string.h"
#include "session/session.h"

namespace {

struct Reader {
  const uint8_t* p;
  size_t left;
  template <typename T>
  T Take() {
    T v{};
    const size_t n = std::min(sizeof(T), left);
    std::memcpy(&v, p, n);
    p += n;
    left -= n;
    return v;
  }
};

void FuzzTime(std::string_view text) {
  platform::SystemTime t;
  if (!ParseFileTime(text, &t)) return;
  FUZZ_CHECK(t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour <= 23 &&
                 t.minute <= 59 && t.second <= 60 && t.year >= 1 && t.year <= 9999,
             "a time out of its bounds parsed");
  char back[kFileTimeChars + 1];
  FormatFileTime(t, back);
  FUZZ_CHECK(text.substr(0, kFileTimeChars) == back, "the time wrote back as %s", back);
}

void FuzzFacts(std::string_view text) {
  const uint8_t facts = ParseListingFacts(text);
  FUZZ_CHECK((facts & ~kAllListingFacts) == 0, "unknown fact bits");
  char written[64];
  WriteSelectedFacts(facts, written, sizeof(written));
  FUZZ_CHECK(ParseListingFacts(written) == facts, "the selection read back differently");
  char feature[64];
  WriteFactsFeature(facts, feature, sizeof(feature));
  const std::string_view line(feature);
  FUZZ_CHECK(line.substr(0, 6) == " MLST ", "the feature line begins \"%s\"", feature);
  for (const char* name : {"type", "size", "modify", "perm"}) {
    const bool marked = line.find(std::string(name) + "*;") != std::string_view::npos;
    FUZZ_CHECK(marked == ((ParseListingFacts(name) & facts) != 0), "%s marked wrongly", name);
  }
}

void FuzzEntry(Reader in) {
  platform::FindData e{};
  e.attributes = in.Take<uint32_t>();
  e.size = in.Take<uint64_t>();
  e.last_write.year = in.Take<uint16_t>() % 10000;
  e.last_write.month = in.Take<uint8_t>() % 13;
  e.last_write.day = in.Take<uint8_t>() % 32;
  e.last_write.hour = in.Take<uint8_t>() % 24;
  e.last_write.minute = in.Take<uint8_t>() % 60;
  e.last_write.second = in.Take<uint8_t>() % 61;
  const uint8_t facts = in.Take<uint8_t>() & kAllListingFacts;
  const bool writable = (in.Take<uint8_t>() & 1) != 0;
  const size_t cap = 1 + in.Take<uint16_t>() % 700;
  size_t n = 0;
  while (in.left >= 2 && n < 259) {
    e.name[n] = in.Take<char16_t>();
    if (e.name[n] == 0) break;
    ++n;
  }
  e.name[n] = 0;
  for (const size_t size : {cap, kWideWorkUnits}) {
    std::unique_ptr<char16_t[]> out(new char16_t[size]);
    for (size_t i = 0; i < size; ++i) out[i] = u'#';
    FormatMachineLine(e, facts, writable, out.get(), size);
    size_t length = 0;
    while (length < size && out[length] != 0) ++length;
    FUZZ_CHECK(length < size, "no terminator within %zu units", size);
    if (size != kWideWorkUnits) continue;
    const std::u16string_view line(out.get(), length);
    const std::u16string_view name(e.name, n);
    FUZZ_CHECK(line.size() > name.size() && line.substr(line.size() - name.size()) == name &&
                   line[line.size() - name.size() - 1] == u' ',
               "the line does not end with a space and the whole name");
    const std::u16string_view facts_part = line.substr(0, line.size() - name.size() - 1);
    struct Shown {
      const char16_t* prefix;
      const char* name;
    };
    for (const Shown& fact : {Shown{u"type=", "type"}, Shown{u"size=", "size"},
                              Shown{u"modify=", "modify"}, Shown{u"perm=", "perm"}}) {
      const bool shown = facts_part.find(fact.prefix) != std::u16string_view::npos;
      const bool wanted = (facts & ParseListingFacts(fact.name)) != 0;
      FUZZ_CHECK(shown == wanted, "the fact %s shown or missing wrongly", fact.name);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0:
      FuzzTime(text);
      break;
    case 1:
      FuzzFacts(text);
      break;
    default:
      FuzzEntry(Reader{data + 1, size - 1});
      break;
  }
  return 0;
}

// The hive parser on arbitrary text. Whatever it accepts must survive being written and read
// again: parse, serialize, parse gives the same hive, and serializing that gives the same text.
// The parse that leaves out unreadable lines keeps a hive that does the same, and names each line
// it left out.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support/fuzz_check.h"
#include "platform/hive.h"

namespace {

bool SameHive(const platform::Hive& a, const platform::Hive& b) {
  if (a.keys.size() != b.keys.size()) return false;
  for (size_t k = 0; k < a.keys.size(); ++k) {
    const platform::HiveKey& x = a.keys[k];
    const platform::HiveKey& y = b.keys[k];
    if (x.path != y.path || x.values.size() != y.values.size()) return false;
    for (size_t v = 0; v < x.values.size(); ++v) {
      if (x.values[v].name != y.values[v].name || x.values[v].type != y.values[v].type ||
          x.values[v].data != y.values[v].data) {
        return false;
      }
    }
  }
  return true;
}

void CheckRoundTrip(const platform::Hive& first) {
  std::string error;
  const std::string written = platform::SerializeHive(first);
  platform::Hive second;
  FUZZ_CHECK(platform::ParseHive(written, second, &error), "the written hive is refused: %s\n%s",
             error.c_str(), written.c_str());
  FUZZ_CHECK(SameHive(first, second), "the written hive reads back different:\n%s",
             written.c_str());
  FUZZ_CHECK(platform::SerializeHive(second) == written, "writing again gives other text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  platform::Hive kept;
  std::vector<platform::HiveLineProblem> skipped;
  std::string error;
  const bool read = platform::ParseHiveSkippingBadLines(text, kept, &skipped, &error);
  FUZZ_CHECK(read || !error.empty(), "no hive without a message");
  const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  for (const platform::HiveLineProblem& problem : skipped) {
    FUZZ_CHECK(!problem.reason.empty() && problem.line >= 1 && problem.line <= lines,
               "a line left out without its number or reason: %zu", problem.line);
  }
  if (read) CheckRoundTrip(kept);

  platform::Hive first;
  if (!platform::ParseHive(text, first, &error)) {
    FUZZ_CHECK(!error.empty(), "a refused hive without a message");
    FUZZ_CHECK(!read || !skipped.empty(), "refused whole but read without a problem");
    return 0;
  }
  FUZZ_CHECK(read && skipped.empty(), "accepted whole but lines left out");
  CheckRoundTrip(first);
  return 0;
}

// ParsePortArgument on arbitrary text, against a plain reading of its contract: six comma-separated
// fields, each blanks, an optional sign and digits, wrapping modulo 2^32.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_check.h"
#include "server/port_command.h"

namespace {

uint32_t ExpectedField(const std::string& field) {
  size_t i = 0;
  while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  uint32_t v = 0;
  while (i < field.size() && field[i] >= '0' && field[i] <= '9') v = v * 10u + (field[i++] - '0');
  return negative ? 0u - v : v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The text ends at its terminator, exactly where the allocation ends, so a read past it is
  // caught.
  std::unique_ptr<char[]> text(new char[size + 1]);
  std::memcpy(text.get(), data, size);
  text[size] = 0;
  const std::string line(text.get());

  std::vector<std::string> fields;
  size_t start = 0;
  while (fields.size() < 5) {
    const size_t comma = line.find(',', start);
    if (comma == std::string::npos) break;
    fields.push_back(line.substr(start, comma - start));
    start = comma + 1;
  }
  const bool expected_ok = fields.size() == 5;
  if (expected_ok) fields.push_back(line.substr(start));

  PortArgument port;
  const bool ok = ParsePortArgument(text.get(), &port);
  FUZZ_CHECK(ok == expected_ok, "ok=%d for \"%s\"", ok, line.c_str());
  if (!ok) {
    const PortArgument empty;
    FUZZ_CHECK(std::memcmp(&port, &empty, sizeof(port)) == 0, "a failed parse left a value");
    return 0;
  }
  uint32_t v[6];
  for (int i = 0; i < 6; ++i) v[i] = ExpectedField(fields[i]);
  for (int i = 0; i < 4; ++i) {
    FUZZ_CHECK(port.address[i] == (v[i] & 0xFFu), "field %d of \"%s\"", i, line.c_str());
  }
  FUZZ_CHECK(port.port == ((v[4] * 256u + v[5]) & 0xFFFFu), "port of \"%s\"", line.c_str());
  return 0;
}

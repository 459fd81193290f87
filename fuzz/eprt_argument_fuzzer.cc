// ParseEprtArgument on arbitrary text, against a plain reading of RFC 2428's form: a delimiter,
// three fields each ended by it and nothing after; the family a number, the address the text form
// of that family, the port a number from 1 to 65535.
#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_check.h"
#include "platform/sockets.h"
#include "server/port_command.h"

namespace {

// Digits only, at least one: the value, held at 2^32 - 1.
bool Number(const std::string& field, uint64_t* value) {
  if (field.empty() || field.find_first_not_of("0123456789") != std::string::npos) return false;
  uint64_t v = 0;
  for (char c : field) v = std::min<uint64_t>(v * 10 + static_cast<uint64_t>(c - '0'), 0xFFFFFFFFu);
  *value = v;
  return true;
}

struct Expected {
  EprtParse result = EprtParse::kSyntax;
  platform::SocketAddress address;
};

Expected Read(const std::string& line) {
  Expected e;
  if (line.empty() || line[0] < 33 || line[0] > 126) return e;
  const char d = line[0];
  std::vector<std::string> parts;
  size_t start = 1;
  for (size_t at; (at = line.find(d, start)) != std::string::npos; start = at + 1) {
    parts.push_back(line.substr(start, at - start));
  }
  parts.push_back(line.substr(start));
  if (parts.size() != 4 || !parts[3].empty()) return e;
  uint64_t family = 0, port = 0;
  if (!Number(parts[0], &family)) return e;
  if (family != 1 && family != 2) {
    e.result = EprtParse::kUnknownFamily;
    return e;
  }
  const std::string& text = parts[1];
  if (text.size() >= platform::kAddressTextBytes) return e;
  if ((text.find(':') != std::string::npos) != (family == 2)) return e;
  uint8_t bytes[16];
  if (inet_pton(family == 1 ? AF_INET : AF_INET6, text.c_str(), bytes) != 1) return e;
  if (!Number(parts[2], &port) || port < 1 || port > 65535) return e;
  static constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (family == 1 || std::memcmp(bytes, kMapped, 12) == 0) {
    std::memcpy(&e.address.address, family == 1 ? bytes : bytes + 12, 4);
  } else {
    e.address.family = platform::AddressFamily::kIPv6;
    std::memcpy(e.address.address6, bytes, 16);
  }
  e.address.port = platform::HostToNetwork16(static_cast<uint16_t>(port));
  e.result = EprtParse::kOk;
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The text ends at its terminator, exactly where the allocation ends, so a read past it is
  // caught.
  std::unique_ptr<char[]> text(new char[size + 1]);
  std::memcpy(text.get(), data, size);
  text[size] = 0;
  const std::string line(text.get());

  const Expected expected = Read(line);
  platform::SocketAddress got;
  got.port = 7;
  got.scope = 9;
  const EprtParse result = ParseEprtArgument(text.get(), &got);
  FUZZ_CHECK(result == expected.result, "result %d, expected %d, for \"%s\"",
             static_cast<int>(result), static_cast<int>(expected.result), line.c_str());
  if (result != EprtParse::kOk) {
    FUZZ_CHECK(got.port == 7 && got.scope == 9, "a refused argument changed the address");
    return 0;
  }
  FUZZ_CHECK(platform::SameHost(got, expected.address), "address of \"%s\"", line.c_str());
  FUZZ_CHECK(got.port == expected.address.port, "port of \"%s\"", line.c_str());
  FUZZ_CHECK(got.scope == 0, "a scope from \"%s\"", line.c_str());
  // What it read is written back as an argument that reads the same.
  char address[platform::kAddressTextBytes];
  platform::FormatAddress(got, address, sizeof(address));
  const std::string again =
      std::string("|") + (got.family == platform::AddressFamily::kIPv6 ? "2" : "1") + "|" +
      address + "|" + std::to_string(platform::NetworkToHost16(got.port)) + "|";
  platform::SocketAddress reread;
  FUZZ_CHECK(ParseEprtArgument(again.c_str(), &reread) == EprtParse::kOk &&
                 platform::SameHost(reread, got) && reread.port == got.port,
             "\"%s\" does not read back", again.c_str());
  return 0;
}

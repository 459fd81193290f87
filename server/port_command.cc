#include "server/port_command.h"

#include <cstring>

#include "platform/sockets.h"

namespace {

// Reads one field as decimal text; `end` is where the field stops (its comma or terminator).
uint32_t FieldValue(const char* p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  uint32_t v = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) v = v * 10u + static_cast<uint32_t>(*p - '0');
  // Negating in unsigned arithmetic wraps: "-1" becomes 0xFFFFFFFF, of which an address byte keeps
  // 255.
  return negative ? 0u - v : v;
}

// A field of EPRT: the text from `p` up to the next `delimiter`, with `*next` after that
// delimiter. False when the text ends first.
bool EprtField(const char* p, char delimiter, const char** begin, const char** end,
               const char** next) {
  const char* e = p;
  while (*e != 0 && *e != delimiter) ++e;
  if (*e != delimiter) return false;
  *begin = p;
  *end = e;
  *next = e + 1;
  return true;
}

// A field of decimal digits only, at least one; its value, held at 2^32 - 1 when larger.
bool DecimalField(const char* p, const char* end, uint32_t* value) {
  if (p == end) return false;
  uint64_t v = 0;
  for (; p < end; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10u + static_cast<uint64_t>(*p - '0');
    if (v > UINT32_MAX) v = UINT32_MAX;
  }
  *value = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

EprtParse ParseEprtArgument(const char* text, platform::SocketAddress* out) {
  const char delimiter = text[0];
  if (delimiter < 33 || delimiter > 126) return EprtParse::kSyntax;
  const char* fields[3][2];
  const char* p = text + 1;
  for (auto& field : fields) {
    if (!EprtField(p, delimiter, &field[0], &field[1], &p)) return EprtParse::kSyntax;
  }
  if (*p != 0) return EprtParse::kSyntax;
  // The family: a number; one that names no family this server knows is told apart.
  uint32_t family = 0;
  if (!DecimalField(fields[0][0], fields[0][1], &family)) return EprtParse::kSyntax;
  if (family != 1 && family != 2) return EprtParse::kUnknownFamily;
  const bool ipv6 = family == 2;
  // The address in its family's own text form: IPv4 text never holds a colon, IPv6 text always.
  char address_text[platform::kAddressTextBytes];
  const size_t length = static_cast<size_t>(fields[1][1] - fields[1][0]);
  if (length == 0 || length >= sizeof(address_text)) return EprtParse::kSyntax;
  std::memcpy(address_text, fields[1][0], length);
  address_text[length] = 0;
  if ((std::strchr(address_text, ':') != nullptr) != ipv6) return EprtParse::kSyntax;
  platform::SocketAddress address;
  if (!platform::ParseAddress(address_text, &address)) return EprtParse::kSyntax;
  uint32_t port = 0;
  if (!DecimalField(fields[2][0], fields[2][1], &port) || port < 1 || port > 65535) {
    return EprtParse::kSyntax;
  }
  address.port = platform::HostToNetwork16(static_cast<uint16_t>(port));
  *out = address;
  return EprtParse::kOk;
}

bool ParsePortArgument(const char* text, PortArgument* out) {
  *out = PortArgument();
  uint32_t fields[6];
  const char* p = text;
  for (int i = 0; i < 6; ++i) {
    const char* end = p;
    if (i < 5) {
      while (*end != 0 && *end != ',') ++end;
      // `*out` was reset on entry and is filled only after the loop, so a failed parse leaves it
      // all zero.
      if (*end != ',') return false;
    } else {
      while (*end != 0) ++end;
    }
    fields[i] = FieldValue(p, end);
    p = *end == ',' ? end + 1 : end;
  }
  for (int i = 0; i < 4; ++i) out->address[i] = static_cast<uint8_t>(fields[i] & 0xFFu);
  out->port = static_cast<uint16_t>((fields[4] * 256u + fields[5]) & 0xFFFFu);
  return true;
}

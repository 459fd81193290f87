/*
 * Converts socket addresses to and from text and compares them. ParseAddress stores an IPv4
 * address written in IPv6 form as plain IPv4, so SameHost and IsUnspecified can treat the two
 * families separately. The formatting functions cut their text to the caller's buffer and end it
 * with a zero, and write nothing when the buffer's size is 0.
 */
#include "platform/socket_address.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>

namespace platform {
namespace {

constexpr uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

void CopyCut(const char* text, char* out, size_t cap) {
  if (cap == 0) return;
  size_t n = std::strlen(text);
  if (n > cap - 1) n = cap - 1;
  std::memcpy(out, text, n);
  out[n] = 0;
}

}  // namespace

bool ParseAddress(const char* text, SocketAddress* out) {
  SocketAddress parsed;
  in_addr v4;
  in6_addr v6;
  if (inet_pton(AF_INET, text, &v4) == 1) {
    parsed.address = v4.s_addr;
  } else if (inet_pton(AF_INET6, text, &v6) == 1) {
    if (std::memcmp(v6.s6_addr, kMappedPrefix, sizeof(kMappedPrefix)) == 0) {
      std::memcpy(&parsed.address, v6.s6_addr + 12, 4);
    } else {
      parsed.family = AddressFamily::kIPv6;
      std::memcpy(parsed.address6, v6.s6_addr, 16);
    }
  } else {
    return false;
  }
  *out = parsed;
  return true;
}

void FormatAddress(const SocketAddress& address, char* out, size_t cap) {
  if (address.family == AddressFamily::kIPv4) {
    FormatIPv4(address.address, out, cap);
    return;
  }
  char text[kAddressTextBytes] = {};
  in6_addr v6;
  std::memcpy(v6.s6_addr, address.address6, 16);
  if (inet_ntop(AF_INET6, &v6, text, INET6_ADDRSTRLEN) == nullptr) text[0] = 0;
  char name[IF_NAMESIZE];
  // An interface index that no longer has a name leaves the address shown without its "%name"
  // part.
  if (address.scope != 0 && if_indextoname(address.scope, name) != nullptr) {
    const size_t n = std::strlen(text);
    text[n] = '%';
    CopyCut(name, text + n + 1, sizeof(text) - n - 1);
  }
  CopyCut(text, out, cap);
}

void FormatIPv4(uint32_t address, char* out, size_t cap) {
  // Written by hand: it runs for every connection, and printf costs more than the rest of what
  // the connection's start does with it.
  if (cap == 0) return;
  // The address is in network byte order, so its bytes in memory already stand in the order they
  // are written.
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&address);
  char text[16];
  size_t n = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) text[n++] = '.';
    const unsigned v = b[i];
    if (v >= 100) text[n++] = static_cast<char>('0' + v / 100);
    // Testing v rather than the digit keeps an inner zero: 207 gives 2, 0, 7.
    if (v >= 10) text[n++] = static_cast<char>('0' + v / 10 % 10);
    text[n++] = static_cast<char>('0' + v % 10);
  }
  if (n > cap - 1) n = cap - 1;
  std::memcpy(out, text, n);
  out[n] = 0;
}

// The scope takes no part: one link-local address on two interfaces compares equal.
bool SameHost(const SocketAddress& a, const SocketAddress& b) {
  if (a.family != b.family) return false;
  if (a.family == AddressFamily::kIPv4) return a.address == b.address;
  return std::memcmp(a.address6, b.address6, 16) == 0;
}

bool IsUnspecified(const SocketAddress& address) {
  if (address.family == AddressFamily::kIPv4) return address.address == 0;
  static constexpr uint8_t kZero[16] = {};
  return std::memcmp(address.address6, kZero, 16) == 0;
}

}  // namespace platform

// Socket addresses of both families: IPv4 and IPv6, read from text and written as text.
//
// An IPv4 peer that reaches an IPv6 socket through a mapped address (::ffff:a.b.c.d) is an IPv4
// address everywhere here: it is stored, compared and shown as a.b.c.d.
//
// Thread contract: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The numbers are those of RFC 2428's address families (EPRT's first field).
enum class AddressFamily : uint8_t { kIPv4 = 1, kIPv6 = 2 };

// An address and port, both in network byte order.
struct SocketAddress {
  AddressFamily family = AddressFamily::kIPv4;
  uint32_t address = 0;       // IPv4
  uint8_t address6[16] = {};  // IPv6
  uint32_t scope = 0;         // IPv6: the interface of a link-local address, 0 for none
  uint16_t port = 0;
};

// Room for any address as FormatAddress writes it: an IPv6 address with its interface name.
constexpr size_t kAddressTextBytes = 64;

// Reads a numeric address: dotted decimal IPv4 (four decimal numbers, nothing else) or IPv6 in any
// of its text forms, without an interface. A mapped IPv6 address becomes its IPv4 address. The
// port is left 0. False for anything else.
bool ParseAddress(const char* text, SocketAddress* out);

// The address as text: dotted decimal, or the shortest IPv6 form (RFC 5952) followed by
// "%interface" when it has one. Always terminated; cut when `cap` is too small.
void FormatAddress(const SocketAddress& address, char* out, size_t cap);

// Dotted decimal text of an IPv4 address in network byte order, into a buffer of at least 16
// bytes.
void FormatIPv4(uint32_t address, char* out, size_t cap);

// Whether both name the same host: the same family and address, whatever the ports and
// interfaces.
bool SameHost(const SocketAddress& a, const SocketAddress& b);

// Whether the IPv6 address is the unspecified one (::) or the IPv4 address 0.0.0.0.
bool IsUnspecified(const SocketAddress& address);

}  // namespace platform

// The arguments of PORT (six decimal numbers h1,h2,h3,h4,p1,p2) and of EPRT (RFC 2428:
// <d>family<d>address<d>port<d>).
//
// Thread contract: pure functions.
#pragma once

#include <cstdint>

#include "platform/socket_address.h"

struct PortArgument {
  uint8_t address[4] = {};  // h1..h4, each taken modulo 256
  uint16_t port = 0;        // (p1 * 256 + p2) modulo 65536, host order
};

// Each field is the text up to the next comma (the sixth: the rest of the line), read as decimal
// text: leading blanks skipped, an optional sign, digits up to the first other character, 0 when
// there are none, wrapping rather than overflowing. False when the text has fewer than six fields;
// nothing past its terminator is read.
bool ParsePortArgument(const char* text, PortArgument* out);

// What ParseEprtArgument found.
enum class EprtParse {
  kOk,
  kSyntax,         // not of the form, an address that does not read, a port outside 1 to 65535
  kUnknownFamily,  // well formed, but the family is neither 1 (IPv4) nor 2 (IPv6)
};

// EPRT's argument: a delimiter (any printable character but the space), the family number, the
// delimiter, the address in the text form of its family, the delimiter, the port in decimal and
// the delimiter again, nothing after it. On kOk `*out` holds the address and the port (network
// order; a mapped IPv6 address reads as its IPv4 one); otherwise it is left as it was. Nothing past
// the text's terminator is read.
EprtParse ParseEprtArgument(const char* text, platform::SocketAddress* out);

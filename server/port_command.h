// The argument of PORT: six decimal numbers h1,h2,h3,h4,p1,p2.
//
// Thread contract: pure function.
#pragma once

#include <cstdint>

struct PortArgument {
  uint8_t address[4] = {};  // h1..h4, each taken modulo 256
  uint16_t port = 0;        // (p1 * 256 + p2) modulo 65536, host order
};

// Each field is the text up to the next comma (the sixth: the rest of the line), read as decimal
// text: leading blanks skipped, an optional sign, digits up to the first other character, 0 when
// there are none, wrapping rather than overflowing. False when the text has fewer than six fields;
// nothing past its terminator is read.
bool ParsePortArgument(const char* text, PortArgument* out);

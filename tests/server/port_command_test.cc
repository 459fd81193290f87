/*
 * Checks how the six comma-separated numbers of a port argument become four address bytes and a
 * port. The table shows that the commas decide success: five are enough even with empty or
 * non-numeric fields, which read as 0, while fewer fail.
 */
#include "server/port_command.h"

#include <gtest/gtest.h>

namespace {

TEST(PortArgument, Fields) {
  struct Case {
    const char* text;
    bool ok;
    uint8_t a, b, c, d;
    uint16_t port;
  } const cases[] = {
      {"10,0,0,5,4,1", true, 10, 0, 0, 5, 1025},
      {"127,0,0,1,255,255", true, 127, 0, 0, 1, 65535},
      {" 127, 0 ,0,+1,4,1", true, 127, 0, 0, 1, 1025},
      {"383,256,-1,1,0,21", true, 127, 0, 255, 1, 21},            // modulo 256
      {"1,2,3,4,256,1", true, 1, 2, 3, 4, 1},                     // port modulo 65536
      {"99999999999999999999,0,0,1,0,0", true, 255, 0, 0, 1, 0},  // wraps, never overflows
      {"a,b,c,d,e,f", true, 0, 0, 0, 0, 0},
      {",,,,,", true, 0, 0, 0, 0, 0},
      {"", false, 0, 0, 0, 0, 0},
      {"1", false, 0, 0, 0, 0, 0},
      {"1,2,3,4,5", false, 0, 0, 0, 0, 0},
      {"1,2,3,4", false, 0, 0, 0, 0, 0},
  };
  // The port is the fifth field times 256 plus the sixth: 4,1 gives 1025, and 256,1 gives 65537,
  // which is kept as 1.
  for (const Case& c : cases) {
    PortArgument p;
    ASSERT_EQ(ParsePortArgument(c.text, &p), c.ok) << c.text;
    // After a failed parse the output is not examined, so the zeros in those rows are only
    // fillers.
    if (!c.ok) continue;
    EXPECT_EQ(p.address[0], c.a) << c.text;
    EXPECT_EQ(p.address[1], c.b) << c.text;
    EXPECT_EQ(p.address[2], c.c) << c.text;
    EXPECT_EQ(p.address[3], c.d) << c.text;
    EXPECT_EQ(p.port, c.port) << c.text;
  }
  // The sixth field is the rest of the line: "6,7" reads as 6.
  PortArgument p;
  ASSERT_TRUE(ParsePortArgument("1,2,3,4,5,6,7", &p));
  EXPECT_EQ(p.port, 5 * 256 + 6);
}

}  // namespace

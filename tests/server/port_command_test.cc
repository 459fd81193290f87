/*
 * Runs two tables of command arguments through the address parsers, one for six comma-separated
 * numbers and one for the delimited family, address and port form. The first parser is lenient: it
 * reduces numbers that are too large and reads letters as 0, and the refused rows are those with
 * fewer than six fields. The second is strict and tells a syntax error from an unknown address
 * family. Each row holds the text and the expected outcome, and a row that must be refused is
 * checked for its result before the loop moves on.
 */
#include "server/port_command.h"

#include <gtest/gtest.h>

#include "platform/sockets.h"

namespace {

// The port is the fifth field times 256 plus the sixth, so "4,1" gives 4 * 256 + 1 = 1025. Address
// fields keep their low eight bits: 383 becomes 127, 256 becomes 0 and -1 becomes 255.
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
  for (const Case& c : cases) {
    PortArgument p;
    ASSERT_EQ(ParsePortArgument(c.text, &p), c.ok) << c.text;
    // The zeros in a refused row are fillers, so the fields are compared only after a successful
    // parse.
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
  // The seventh number adds nothing: 5 * 256 + 6 = 1286.
  EXPECT_EQ(p.port, 5 * 256 + 6);
}

// The family number is checked before the rest: "|99999999999|x|y|" is an unknown family although
// its address and port are unreadable too. An IPv4-mapped IPv6 address comes out as plain IPv4.
TEST(EprtArgument, FamiliesAddressesAndPorts) {
  using platform::AddressFamily;
  struct Case {
    const char* text;
    EprtParse result;
    AddressFamily family;
    const char* address;  // as FormatAddress writes it
    uint16_t port;
  } const cases[] = {
      {"|1|132.235.1.2|6275|", EprtParse::kOk, AddressFamily::kIPv4, "132.235.1.2", 6275},
      {"|2|1080::8:800:200C:417A|5282|", EprtParse::kOk, AddressFamily::kIPv6,
       "1080::8:800:200c:417a", 5282},
      {"|2|::1|65535|", EprtParse::kOk, AddressFamily::kIPv6, "::1", 65535},
      {"!1!10.0.0.5!1!", EprtParse::kOk, AddressFamily::kIPv4, "10.0.0.5", 1},  // any delimiter
      {"|01|10.0.0.5|21|", EprtParse::kOk, AddressFamily::kIPv4, "10.0.0.5", 21},
      {"|2|::ffff:127.0.0.1|21|", EprtParse::kOk, AddressFamily::kIPv4, "127.0.0.1", 21},
      {"|2|::|1025|", EprtParse::kOk, AddressFamily::kIPv6, "::", 1025},
      {"|3|10.0.0.5|21|", EprtParse::kUnknownFamily, {}, "", 0},
      {"|0|10.0.0.5|21|", EprtParse::kUnknownFamily, {}, "", 0},
      {"|99999999999|x|y|", EprtParse::kUnknownFamily, {}, "", 0},
      {"", EprtParse::kSyntax, {}, "", 0},
      {" 1 10.0.0.5 21 ", EprtParse::kSyntax, {}, "", 0},   // a space is no delimiter
      {"|1|10.0.0.5|21", EprtParse::kSyntax, {}, "", 0},    // the last delimiter missing
      {"|1|10.0.0.5|21||", EprtParse::kSyntax, {}, "", 0},  // something after it
      {"|1|10.0.0.5|0|", EprtParse::kSyntax, {}, "", 0},
      {"|1|10.0.0.5|65536|", EprtParse::kSyntax, {}, "", 0},
      {"|1|10.0.0.5|+21|", EprtParse::kSyntax, {}, "", 0},
      {"|1|10.0.0.5||", EprtParse::kSyntax, {}, "", 0},
      {"||10.0.0.5|21|", EprtParse::kSyntax, {}, "", 0},
      {"|a|10.0.0.5|21|", EprtParse::kSyntax, {}, "", 0},
      {"|1|::1|21|", EprtParse::kSyntax, {}, "", 0},       // an IPv6 address named IPv4
      {"|2|10.0.0.5|21|", EprtParse::kSyntax, {}, "", 0},  // and the other way round
      {"|1|10.0.0.256|21|", EprtParse::kSyntax, {}, "", 0},
      {"|1|10.0.0|21|", EprtParse::kSyntax, {}, "", 0},
      {"|1|010.0.0.5|21|", EprtParse::kSyntax, {}, "", 0},
      {"|2|fe80::1%eth0|21|", EprtParse::kSyntax, {}, "", 0},
      {"|2|::1::2|21|", EprtParse::kSyntax, {}, "", 0},
      {"|1||21|", EprtParse::kSyntax, {}, "", 0},
  };
  for (const Case& c : cases) {
    platform::SocketAddress a;
    // A marker that no row expects back from a successful parse, so a parser that writes the port
    // before it refuses is caught below.
    a.port = 7;
    ASSERT_EQ(ParseEprtArgument(c.text, &a), c.result) << c.text;
    if (c.result != EprtParse::kOk) {
      EXPECT_EQ(a.port, 7) << "a refused argument leaves the address as it was: " << c.text;
      continue;
    }
    char text[platform::kAddressTextBytes];
    // Comparing the formatted text covers the address bytes of both families at once; it is also
    // why the expected IPv6 text is in lower case.
    platform::FormatAddress(a, text, sizeof(text));
    EXPECT_EQ(a.family, c.family) << c.text;
    EXPECT_STREQ(text, c.address) << c.text;
    // The parsed port is in network byte order, while the table holds host order.
    EXPECT_EQ(platform::NetworkToHost16(a.port), c.port) << c.text;
  }
}

}  // namespace

#include "server/line_cutter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Feeds segments one after another, as receives would, and collects every line run.
struct Feeder {
  char data[1024] = {};
  int32_t count = 0;
  bool lf_pending = false;
  std::vector<std::string> lines;
  int stop_after = -1;  // the run returns 0 at this line (QUIT)

  LineBuffer buffer() { return {data, sizeof(data), &count, &lf_pending}; }
  int Feed(const std::string& segment) {
    std::memcpy(data + count, segment.data(), segment.size());
    AcceptReceivedBytes(buffer(), segment.size());
    return RunCompleteLines(
        buffer(),
        [](void* p) {
          Feeder* f = static_cast<Feeder*>(p);
          f->lines.emplace_back(f->data);
          return static_cast<int>(f->lines.size()) == f->stop_after ? 0 : 1;
        },
        this);
  }
};

TEST(LineCutter, LineEndsAndSegments) {
  struct Case {
    std::vector<std::string> segments;
    std::vector<std::string> lines;
    int32_t left;
  } const cases[] = {
      {{"NOOP\r\n"}, {"NOOP"}, 0},
      {{"NOOP\n"}, {"NOOP"}, 0},
      {{"NOOP\r"}, {"NOOP"}, 0},
      {{"NO", "OP\r", "\n"}, {"NOOP"}, 0},  // LF of a CR LF comes later
      {{"A\r", "\nB\r\n"}, {"A", "B"}, 0},
      {{"A\r", "B\n"}, {"A", "B"}, 0},                  // a lone CR ends its line
      {{"A\r\nB\nC\rD\r\n"}, {"A", "B", "C", "D"}, 0},  // all complete lines run
      {{"A\r\nB"}, {"A"}, 1},                           // the rest waits
      {{"\r\n"}, {""}, 0},
      {{"\n\n"}, {"", ""}, 0},
      {{"A\r\r\n"}, {"A", ""}, 0},
      {{std::string("RE\0TR x\r\n", 9)}, {"RE"}, 0},  // a NUL ends the text early
  };
  for (const Case& c : cases) {
    Feeder f;
    for (const std::string& s : c.segments) EXPECT_EQ(f.Feed(s), 1);
    EXPECT_EQ(f.lines, c.lines) << c.segments[0];
    EXPECT_EQ(f.count, c.left) << c.segments[0];
  }
}

TEST(LineCutter, StopsAtTheLineThatEndsTheSession) {
  Feeder f;
  f.stop_after = 2;
  EXPECT_EQ(f.Feed("A\r\nQUIT\r\nC\r\n"), 0);
  EXPECT_EQ(f.lines, (std::vector<std::string>{"A", "QUIT"}));
}

TEST(LineCutter, ARemainderMovesToTheFrontIntact) {
  Feeder f;
  f.Feed("A\r\nBCD");
  ASSERT_EQ(f.count, 3);
  EXPECT_EQ(std::string(f.data, 3), "BCD");
  f.Feed("E\n");
  EXPECT_EQ(f.lines.back(), "BCDE");
}

}  // namespace

// The command-line cutter fed the bytes of a control connection in arbitrary segments, as the
// session's receive loop feeds it, against a reading of the whole stream at once.
//
// Input: segments, each one length byte and then that many stream bytes (cut short by the room
// left in the buffer, as a receive would be).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_check.h"
#include "server/line_cutter.h"
#include "session/session.h"

namespace {

struct Cutter {
  std::unique_ptr<char[]> data{new char[kReceiveBufferBytes]()};
  int32_t count = 0;
  bool lf_pending = false;
  std::vector<std::string> lines;

  LineBuffer buffer() { return {data.get(), kReceiveBufferBytes, &count, &lf_pending}; }
};

int RunLine(void* context) {
  Cutter* c = static_cast<Cutter*>(context);
  FUZZ_CHECK(c->count > 0 && static_cast<size_t>(c->count) <= kReceiveBufferBytes, "count %d",
             c->count);
  const void* end = std::memchr(c->data.get(), 0, static_cast<size_t>(c->count));
  FUZZ_CHECK(end != nullptr, "a line run without its terminator inside the held bytes");
  const std::string line(c->data.get());
  FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos, "a line end inside a line");
  c->lines.push_back(line);
  return 1;
}

// The lines of a stream: ends at CR, LF or CR LF; each line's text stops at its first NUL.
std::vector<std::string> ExpectedLines(const std::string& stream) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < stream.size(); ++i) {
    if (stream[i] != '\r' && stream[i] != '\n') continue;
    lines.push_back(std::string(stream.substr(start, i - start).c_str()));
    if (stream[i] == '\r' && i + 1 < stream.size() && stream[i + 1] == '\n') ++i;
    start = i + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Cutter c;
  std::string stream;  // every byte the cutter was given
  size_t i = 0;
  while (i < size) {
    const size_t held = static_cast<size_t>(c.count);
    // The session ends when a line fills the buffer without an end.
    if (held >= kReceiveBufferBytes) break;
    size_t n = data[i++];
    if (n == 0) n = 256;  // a receive gives at least one byte
    n = std::min({n, size - i, kReceiveBufferBytes - held});
    if (n == 0) break;
    std::memcpy(c.data.get() + held, data + i, n);
    stream.append(reinterpret_cast<const char*>(data + i), n);
    i += n;
    AcceptReceivedBytes(c.buffer(), n);
    FUZZ_CHECK(c.count >= 0 && static_cast<size_t>(c.count) <= kReceiveBufferBytes, "count %d",
               c.count);
    FUZZ_CHECK(RunCompleteLines(c.buffer(), RunLine, &c) == 1, "stopped without being asked");
    FUZZ_CHECK(c.count >= 0 && static_cast<size_t>(c.count) <= kReceiveBufferBytes, "count %d",
               c.count);
    // What stays held is the start of a line: no line end in it.
    for (int32_t k = 0; k < c.count; ++k) {
      FUZZ_CHECK(c.data[k] != '\r' && c.data[k] != '\n', "a complete line was left unrun");
    }
  }
  const std::vector<std::string> expected = ExpectedLines(stream);
  FUZZ_CHECK(c.lines == expected, "%zu lines run, %zu in the stream", c.lines.size(),
             expected.size());
  return 0;
}

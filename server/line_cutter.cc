#include "server/line_cutter.h"

#include <cstring>

void AcceptReceivedBytes(LineBuffer b, size_t received) {
  char* start = b.data + *b.count;
  if (*b.lf_pending && received > 0) {
    *b.lf_pending = false;
    if (start[0] == '\n') {
      std::memmove(start, start + 1, received - 1);
      --received;
    }
  }
  *b.count += static_cast<int32_t>(received);
}

int RunCompleteLines(LineBuffer b, int (*run)(void* context), void* context) {
  while (*b.count > 0) {
    const size_t held = static_cast<size_t>(*b.count);
    size_t end = 0;
    while (end < held && b.data[end] != '\r' && b.data[end] != '\n') ++end;
    if (end == held) return 1;  // no line end yet: wait for more data
    size_t end_length = 1;
    if (b.data[end] == '\r') {
      if (end + 1 < held) {
        if (b.data[end + 1] == '\n') end_length = 2;
      } else {
        *b.lf_pending = true;
      }
    }
    b.data[end] = 0;
    if (run(context) == 0) return 0;
    const size_t consumed = end + end_length;
    if (consumed < held) {
      std::memmove(b.data, b.data + consumed, held - consumed);
      *b.count = static_cast<int32_t>(held - consumed);
    } else {
      *b.count = 0;
    }
  }
  return 1;
}

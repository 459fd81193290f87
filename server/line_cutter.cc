/*
 * Appends received bytes to a buffer and hands each complete line to a callback, with count and
 * lf_pending carrying the state between segments.
 */
#include "server/line_cutter.h"

#include <cstring>

void AcceptReceivedBytes(LineBuffer buffer, size_t received) {
  char* start = buffer.data + *buffer.count;
  if (*buffer.lf_pending && received > 0) {
    *buffer.lf_pending = false;
    if (start[0] == '\n') {
      std::memmove(start, start + 1, received - 1);
      --received;
    }
  }
  *buffer.count += static_cast<int32_t>(received);
}

int RunCompleteLines(LineBuffer buffer, int (*run)(void* context), void* context) {
  while (*buffer.count > 0) {
    const size_t held = static_cast<size_t>(*buffer.count);
    size_t end = 0;
    while (end < held && buffer.data[end] != '\r' && buffer.data[end] != '\n') ++end;
    if (end == held) return 1;  // no line end yet: wait for more data
    size_t end_length = 1;
    if (buffer.data[end] == '\r') {
      if (end + 1 < held) {
        if (buffer.data[end + 1] == '\n') end_length = 2;
      } else {
        *buffer.lf_pending = true;
      }
    }
    buffer.data[end] = 0;
    // Stopping here leaves the line in the buffer and in the count.
    if (run(context) == 0) return 0;
    const size_t consumed = end + end_length;
    // With "NOOP\r\nPWD" 9 bytes are held: end 4 plus end_length 2 consumes 6, and "PWD" moves to
    // the front with a count of 3.
    if (consumed < held) {
      std::memmove(buffer.data, buffer.data + consumed, held - consumed);
      *buffer.count = static_cast<int32_t>(held - consumed);
    } else {
      *buffer.count = 0;
    }
  }
  return 1;
}

// Cutting command lines out of the bytes received on a control connection, in place.
//
// A line ends at the first CR or LF; a CR followed by an LF is one line end, also when the LF
// arrives in a later segment. The line end is overwritten with a zero byte so that the line is a
// terminated string at the start of the buffer; after it has run, the rest moves to the front.
//
// Thread contract: pure functions over the caller's buffer.
#pragma once

#include <cstddef>
#include <cstdint>

struct LineBuffer {
  char* data;
  size_t capacity;
  int32_t* count;
  bool* lf_pending;  // the last line ended with a CR that was the last byte held
};

// Adds `received` bytes that were just written at data + *count. A LF that follows a CR from the
// last segment ends no new line and is dropped.
void AcceptReceivedBytes(LineBuffer buffer, size_t received);

// Runs `run(context)` for every complete line held, in order; each line is the terminated string
// at buffer.data when `run` is called. Stops early when `run` returns 0 and returns 0 then;
// otherwise 1.
int RunCompleteLines(LineBuffer buffer, int (*run)(void* context), void* context);

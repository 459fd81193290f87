// The two loops every POSIX call of the platform needs: a call interrupted by a signal before it
// did anything is made again, and a write that took part of its bytes is continued with the rest.
//
// Thread contract: pure helpers; errno is the calling thread's.
#pragma once

#include <cerrno>
#include <cstddef>

namespace platform::internal {

// Makes `call` (returning a count, or -1 with errno) again while it fails with EINTR.
template <typename Call>
auto RetryInterrupted(Call call) {
  auto result = call();
  while (result < 0 && errno == EINTR) result = call();
  return result;
}

// Hands `size` bytes to `write_some(p, n)` (a write, send or the like of up to n bytes from p)
// until it has taken them all; returns how many it took, fewer when it failed or took none.
template <typename WriteSome>
size_t WriteAll(WriteSome write_some, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    const auto n = RetryInterrupted([&] { return write_some(p + done, size - done); });
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

}  // namespace platform::internal

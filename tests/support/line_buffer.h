// What a control connection's reader holds between replies: it hands out one line at a time,
// its CR LF taken off, and keeps what follows the line for the next one.
#pragma once

#include <cstddef>
#include <string>

namespace ftp_test {

class LineBuffer {
 public:
  // The next line into `*line`. `receive(buffer, size)` is asked for more while no line end is
  // held and returns how much it read; 0 or less ends the search (false, the partial line kept
  // in `*line`).
  template <typename Receive>
  bool ReadLine(std::string* line, Receive&& receive) {
    line->clear();
    while (true) {
      for (size_t i = start_; i < end_; ++i) {
        if (buffer_[i] == '\n') {
          size_t stop = i;
          if (stop > start_ && buffer_[stop - 1] == '\r') --stop;
          line->append(buffer_ + start_, stop - start_);
          start_ = i + 1;
          return true;
        }
      }
      line->append(buffer_ + start_, end_ - start_);
      start_ = end_ = 0;
      const long n = receive(buffer_, sizeof(buffer_));
      if (n <= 0) return false;
      end_ = static_cast<size_t>(n);
    }
  }

  // Forgets what is held (a new connection).
  void Clear() { start_ = end_ = 0; }

 private:
  char buffer_[4096];
  size_t start_ = 0;
  size_t end_ = 0;
};

}  // namespace ftp_test

// A reply text put together from pieces (a fixed text around a client's argument) in the
// session's reply buffer, for SendReply.
//
// Thread contract: the session's own thread only.
#pragma once

#include <cstring>

#include "session/session.h"

// Builds the text always from empty; what does not fit the buffer is cut.
class ReplyText {
 public:
  explicit ReplyText(FtpSession* s) : buffer_(s->reply_buffer) { buffer_[0] = 0; }
  ReplyText& Add(const char* text) { return Add(text, std::strlen(text)); }
  ReplyText& Add(const char* text, size_t length) {
    if (length > kReplyBufferBytes - 1 - length_) length = kReplyBufferBytes - 1 - length_;
    std::memcpy(buffer_ + length_, text, length);
    length_ += length;
    buffer_[length_] = 0;
    return *this;
  }
  const char* text() const { return buffer_; }

 private:
  char* buffer_;
  size_t length_ = 0;
};

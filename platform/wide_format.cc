/*
 * Expands a percent-style format and its arguments into UTF-16 text, held either in a growing
 * string or in a fixed buffer. Both FormatWideArgs overloads wrap their target in a Sink and run
 * the same FormatInto, which walks the format once, passes literal runs straight on and sends
 * converted values through PutPadded. The buffer overload must end with Finish, which writes the
 * terminator and reports whether everything fitted.
 */
#include "platform/wide_format.h"

#include <algorithm>

namespace platform {
namespace {

// Writes into either a growing string or a fixed buffer, so the parser below exists once.
class Sink {
 public:
  explicit Sink(std::u16string* out) : str_(out) {}
  Sink(char16_t* dst, size_t cap) : dst_(dst), cap_(cap) {}

  void Put(char16_t c) {
    if (str_ != nullptr) {
      str_->push_back(c);
    } else if (len_ + 1 < cap_) {
      dst_[len_++] = c;
    } else {
      overflow_ = true;
    }
  }
  // Texts and runs of padding go in at once: a listing line is mostly such runs.
  void Put(std::u16string_view s) {
    if (str_ != nullptr) {
      str_->append(s);
      return;
    }
    const size_t n = Fitting(s.size());
    std::copy_n(s.data(), n, dst_ + len_);
    len_ += n;
  }
  void PutRepeated(char16_t c, size_t count) {
    if (str_ != nullptr) {
      str_->append(count, c);
      return;
    }
    const size_t n = Fitting(count);
    std::fill_n(dst_ + len_, n, c);
    len_ += n;
  }
  // Needed after the last Put, since no Put writes a terminator. A capacity of 0 leaves the buffer
  // untouched and counts as failure.
  bool Finish() {
    if (str_ == nullptr && cap_ > 0) dst_[len_] = 0;
    return !overflow_ && (str_ != nullptr || cap_ > 0);
  }

 private:
  // How many of `count` units fit before the terminator's place; marks the overflow when not all.
  size_t Fitting(size_t count) {
    // Tested before subtracting, because the unsigned difference would wrap at capacity 0. With
    // cap_ 8 and len_ 5 there is room for 2. A run that is too long still fills that room, so
    // nothing later can land behind the cut.
    const size_t room = len_ + 1 < cap_ ? cap_ - len_ - 1 : 0;
    if (count <= room) return count;
    overflow_ = true;
    return room;
  }

  std::u16string* str_ = nullptr;
  char16_t* dst_ = nullptr;
  size_t cap_ = 0;
  size_t len_ = 0;
  bool overflow_ = false;
};

void PutPadded(Sink& sink, std::u16string_view body, size_t width, bool left, char16_t pad,
               bool sign_first) {
  const size_t fill = body.size() < width ? width - body.size() : 0;
  if (left) {
    sink.Put(body);
    sink.PutRepeated(u' ', fill);
    return;
  }
  // The sign goes ahead of the zeros: "-42" in width 6 has a fill of 3 and becomes "-00042".
  if (sign_first && pad == u'0' && !body.empty() && body[0] == u'-') {
    sink.Put(u'-');
    body.remove_prefix(1);
  }
  sink.PutRepeated(pad, fill);
  sink.Put(body);
}

void FormatInto(Sink& sink, std::u16string_view format, const FormatArg* args, size_t count) {
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != u'%') {
      const size_t end = std::min(format.find(u'%', i), format.size());
      sink.Put(format.substr(i, end - i));
      // The loop's own increment then lands on the percent sign or the end.
      i = end - 1;
      continue;
    }
    bool left = false;
    char16_t pad = u' ';
    size_t j = i + 1;
    // Zeros are taken as flags here, so the width starts at the first other digit: "%05d" gives
    // pad '0' and width 5.
    for (; j < format.size() && (format[j] == u'-' || format[j] == u'0'); ++j) {
      if (format[j] == u'-') left = true;
      if (format[j] == u'0') pad = u'0';
    }
    size_t width = 0;
    for (; j < format.size() && format[j] >= u'0' && format[j] <= u'9'; ++j) {
      width = width * 10 + (format[j] - u'0');
    }
    // A format that ends inside a conversion drops that unfinished tail.
    if (j >= format.size()) break;
    const char16_t conv = format[j];
    i = j;
    if (conv == u'%') {
      sink.Put(u'%');
      continue;
    }
    const FormatArg* arg = next < count ? &args[next] : nullptr;
    // Advances even if the conversion prints nothing, so later conversions keep their own
    // arguments.
    ++next;
    if (arg == nullptr) continue;
    if (conv == u's' && arg->kind == FormatArg::Kind::kText) {
      PutPadded(sink, arg->text, width, left, u' ', false);
    } else if ((conv == u'd' || conv == u'u') && arg->kind != FormatArg::Kind::kText) {
      bool negative = false;
      uint64_t magnitude = arg->bits;
      if (arg->kind != FormatArg::Kind::kUnsigned64) {
        magnitude = static_cast<uint32_t>(arg->bits);
        if (conv == u'd' && static_cast<int32_t>(magnitude) < 0) {
          negative = true;
          // Negating in unsigned arithmetic also works for the lowest value: 0x80000000 stays
          // 2147483648, which an int32_t could not hold.
          magnitude = (~magnitude + 1) & 0xFFFFFFFFu;
        }
      }
      char16_t digits[24];
      size_t n = 0;
      // Digits are filled in from the end of the array; the body runs at least once, so zero
      // prints "0".
      do {
        digits[sizeof(digits) / sizeof(digits[0]) - 1 - n++] = u'0' + magnitude % 10;
        magnitude /= 10;
      } while (magnitude != 0);
      if (negative) digits[sizeof(digits) / sizeof(digits[0]) - 1 - n++] = u'-';
      PutPadded(sink, std::u16string_view(digits + sizeof(digits) / sizeof(digits[0]) - n, n),
                width, left, left ? u' ' : pad, true);
    }
  }
}

}  // namespace

void FormatWideArgs(std::u16string& out, std::u16string_view format, const FormatArg* args,
                    size_t count) {
  Sink sink(&out);
  FormatInto(sink, format, args, count);
}

bool FormatWideArgs(char16_t* dst, size_t cap, std::u16string_view format, const FormatArg* args,
                    size_t count) {
  Sink sink(dst, cap);
  FormatInto(sink, format, args, count);
  return sink.Finish();
}

}  // namespace platform

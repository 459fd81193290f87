#include "vorsendctl/password.h"

#include "platform/console.h"
#include "platform/program_face.h"
#include "vorsendctl/text.h"

namespace {

// UTF-8 takes at most 4 bytes for a character that a code page's 127 bytes might hold; a longer
// line is refused before it is converted.
constexpr size_t kLineBytes = 127 * 4;

bool ReadLine(platform::LineRead result, std::string* refusal) {
  switch (result) {
    case platform::LineRead::kLine:
      return true;
    case platform::LineRead::kNoLine:
      *refusal = "no password: standard input is empty";
      return false;
    case platform::LineRead::kTooLong:
      *refusal = "the password is longer than a client can send";
      return false;
    case platform::LineRead::kError:
      *refusal = "standard input cannot be read";
      return false;
  }
  return false;
}

}  // namespace

bool ReadNewPassword(const std::string& name, std::string* narrow, std::string* refusal) {
  std::string first;
  if (!platform::StandardInputIsTerminal()) {
    if (!ReadLine(platform::ReadFirstLine(&first, kLineBytes), refusal)) return false;
  } else {
    const std::string prompt = "New password for " + name + ": ";
    if (!ReadLine(platform::ReadHiddenLine(prompt.c_str(), &first, kLineBytes), refusal)) {
      return false;
    }
    std::string second;
    const bool read =
        ReadLine(platform::ReadHiddenLine("Type it again: ", &second, kLineBytes), refusal);
    const bool same = read && second == first;
    platform::Wipe(second);
    if (!read || !same) {
      platform::Wipe(first);
      if (read) *refusal = "the two passwords differ";
      return false;
    }
  }
  const bool ok = CheckedPassword(first, narrow, refusal);
  // Kept as typed, as a client sends it; but a space at an end is easy to type unseen.
  const bool leading = !first.empty() && first.front() == ' ';
  const bool trailing = !first.empty() && first.back() == ' ';
  platform::Wipe(first);
  if (ok && (leading || trailing)) {
    platform::ReportToOperator(std::string("warning: the password ") +
                               (leading && trailing ? "starts and ends"
                                : leading           ? "starts"
                                                    : "ends") +
                               " with a space, which a client must send too");
  }
  return ok;
}

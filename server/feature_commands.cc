#include "server/feature_commands.h"

#include <strings.h>

#include <cstdio>
#include <iterator>

#include "platform/codepage.h"
#include "session/replies.h"

namespace {

// A multi-line feature list: each feature line begins with a space.
constexpr const char* kUtf8Features[] = {"Features:", " UTF8", "End"};

bool NamesAreUtf8() { return platform::AnsiCodePage() == platform::kUtf8CodePage; }

}  // namespace

int HandleFeat(FtpSession* s, const char*) {
  if (NamesAreUtf8()) {
    SendMultilineReply(s, 211, kUtf8Features, std::size(kUtf8Features));
  } else {
    // A list without features is one line.
    SendReply(s, 211, "No features.");
  }
  return 1;
}

int HandleOpts(FtpSession* s, const char* argument) {
  if (strcasecmp(argument, "UTF8 ON") != 0) {
    SendReply(s, 501, "Option not understood.");
  } else if (NamesAreUtf8()) {
    SendReply(s, 200, "UTF8 set to on.");
  } else {
    char text[96];
    std::snprintf(text, sizeof(text), "UTF8 not supported: names are in code page %u.",
                  static_cast<unsigned>(platform::AnsiCodePage()));
    SendReply(s, 501, text);
  }
  return 1;
}

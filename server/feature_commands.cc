/*
 * Answers FEAT and OPTS from one shared test, whether the code page is UTF-8, so that the list and
 * the option's answer agree. Accepting the option changes no state, because the code page alone
 * decides how names are sent.
 */
#include "server/feature_commands.h"

#include <cstdio>
#include <iterator>

#include "platform/ascii_text.h"
#include "platform/codepage.h"
#include "session/replies.h"
#include "session/reply_codes.h"

namespace {

// A multi-line feature list: each feature line begins with a space.
constexpr const char* kUtf8Features[] = {"Features:", " UTF8", "End"};

bool NamesAreUtf8() { return platform::AnsiCodePage() == platform::kUtf8CodePage; }

}  // namespace

int HandleFeat(FtpSession* session, const char*) {
  if (NamesAreUtf8()) {
    SendMultilineReply(session, reply::kFeatureList, kUtf8Features, std::size(kUtf8Features));
  } else {
    // A list without features is one line.
    SendReply(session, reply::kFeatureList, "No features.");
  }
  return 1;
}

int HandleOpts(FtpSession* session, const char* argument) {
  // The whole argument must match, so "UTF8 OFF" or a trailing blank is not understood, whatever
  // the code page.
  if (!platform::AsciiEqualsIgnoreCase(argument, "UTF8 ON")) {
    SendReply(session, reply::kArgumentError, "Option not understood.");
  } else if (NamesAreUtf8()) {
    SendReply(session, reply::kCommandOk, "UTF8 set to on.");
  } else {
    char text[96];
    std::snprintf(text, sizeof(text), "UTF8 not supported: names are in code page %u.",
                  static_cast<unsigned>(platform::AnsiCodePage()));
    SendReply(session, reply::kArgumentError, text);
  }
  return 1;
}

/*
 * Answers FEAT by collecting line pointers in a local array and sending them as one multiline
 * reply, and OPTS by matching its argument against the options it knows. The two share the
 * session's listing_facts: OPTS MLST replaces the selection, and a later FEAT writes its facts
 * line from it. Both ask the same code page test about UTF8, so the list and the OPTS answer
 * agree.
 */
#include "server/feature_commands.h"

#include <cstdio>
#include <iterator>

#include "fileservice/machine_facts.h"
#include "platform/ascii_text.h"
#include "platform/codepage.h"
#include "server/tls_commands.h"
#include "session/replies.h"
#include "session/reply_codes.h"
#include "session/session.h"

namespace {

// The features that need nothing but themselves, each line beginning with a space.
constexpr const char* kFixedFeatures[] = {" REST STREAM", " SIZE", " MDTM",
                                          " MFMT",        " EPRT", " EPSV"};

bool NamesAreUtf8() { return platform::AnsiCodePage() == platform::kUtf8CodePage; }

}  // namespace

int HandleFeat(FtpSession* session, const char*) {
  // Nothing checks count against the 16 slots; with every optional line present 13 are used (1 + 6
  // + 1 + 1 + 3 + 1).
  const char* lines[16];
  size_t count = 0;
  lines[count++] = "Features:";
  for (const char* feature : kFixedFeatures) lines[count++] = feature;
  // The array keeps only a pointer to this buffer, so it must live until the reply is sent.
  char facts[64];
  WriteFactsFeature(session->listing_facts, facts, sizeof(facts));
  lines[count++] = facts;
  if (NamesAreUtf8()) lines[count++] = " UTF8";
  // Listed only while a certificate is loaded: a client trusts the list and never falls back.
  if (TlsOffered()) {
    lines[count++] = " AUTH TLS";
    lines[count++] = " PBSZ";
    lines[count++] = " PROT";
  }
  lines[count++] = "End";
  SendMultilineReply(session, reply::kFeatureList, lines, count);
  return 1;
}

int HandleOpts(FtpSession* session, const char* argument) {
  if (platform::AsciiStartsWithIgnoreCase(argument, "MLST ") ||
      platform::AsciiEqualsIgnoreCase(argument, "MLST")) {
    // With "MLST" alone, index 4 is the terminator and offset 5 would lie past it; "MLST size;"
    // passes "size;".
    session->listing_facts = ParseListingFacts(argument[4] == 0 ? "" : argument + 5);
    char facts[48];
    WriteSelectedFacts(session->listing_facts, facts, sizeof(facts));
    char text[64];
    std::snprintf(text, sizeof(text), "MLST OPTS%s%s", facts[0] != 0 ? " " : "", facts);
    SendReply(session, reply::kCommandOk, text);
  } else if (!platform::AsciiEqualsIgnoreCase(argument, "UTF8 ON")) {
    // "UTF8 OFF" ends here too.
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

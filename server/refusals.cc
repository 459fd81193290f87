/*
 * Picks the refusal from the session's `logged_in` flag: the fixed login text, or a quote of the
 * receive buffer.
 */
#include "server/refusals.h"

#include "platform/sound.h"
#include "session/replies.h"
#include "session/reply_codes.h"
#include "session/reply_text.h"
#include "session/session.h"

namespace {

constexpr char kLoginRefusal[] = "Please login with USER and PASS.";

}  // namespace

void SendLoginRefusal(FtpSession* session) {
  SendReply(session, reply::kNotLoggedIn, kLoginRefusal);
  platform::PlayExclamationSound();
}

int ReplyUnrecognizedCommand(FtpSession* session) {
  // Read as a terminated string, so the buffer must still hold the command line at this point.
  const char* line = session->receive_buffer;
  if (session->logged_in == 0) {
    SendLoginRefusal(session);
  } else {
    SendReply(
        session, reply::kUnknownCommand,
        ReplyText(session).Add("'").Add(line).Add("': I can not understand this command").text());
  }
  return 1;
}

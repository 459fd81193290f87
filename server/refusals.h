// The refusals the interpreter and the commands beyond its table share: the login refusal, and
// the reply to a line that no command takes.
//
// Thread contract: runs on the session's own thread.
#pragma once

struct FtpSession;

// 530 "Please login with USER and PASS." and the exclamation sound.
void SendLoginRefusal(FtpSession* session);

// The reply to the line at the start of the receive buffer when no command takes it: the login
// refusal before login, else 500 quoting the line. Returns 1.
int ReplyUnrecognizedCommand(FtpSession* session);

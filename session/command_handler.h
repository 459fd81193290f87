// The shape of a command's handler, shared by the interpreter's table and the file service's
// entry points: it runs the command on the rest of the line after the command word, sends its
// replies, and returns 1 to go on or 0 when the session must end.
#pragma once

struct FtpSession;

using CommandHandler = int (*)(FtpSession* session, const char* argument);

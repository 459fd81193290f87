// FEAT and OPTS UTF8: the feature list clients ask for to choose their character set.
//
// With the code page UTF-8 the list names UTF8 and "OPTS UTF8 ON" is accepted, so that a client
// left at its defaults sends and shows names in UTF-8. With any other code page nothing is listed
// and the option is refused, so that the client keeps the charset it was told to use. Both are
// answered before and after login.
//
// Thread contract: runs on the session's own thread.
#pragma once

struct FtpSession;

// FEAT: "211-Features:", " UTF8", "211 End" with the code page UTF-8; "211 No features." else.
int HandleFeat(FtpSession* session, const char* argument);
// OPTS with `argument` the rest after "OPTS ": "UTF8 ON" (in any case) gives 200 with the code
// page UTF-8 and 501 with another; any other option is not understood (501).
int HandleOpts(FtpSession* session, const char* argument);

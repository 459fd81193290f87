// The commands that set up data connections: PORT and PASV over IPv4, EPRT and EPSV (RFC 2428)
// over either family, and EPSV ALL, after which only EPSV does.
//
// On an IPv6 control connection PASV and PORT, whose addresses are IPv4 ones, are refused (522);
// EPRT with a family other than the control connection's is refused the same way.
//
// Thread contract: runs on the session's own thread.
#pragma once

struct FtpSession;

int HandlePort(FtpSession* session, const char* argument);
int HandlePasv(FtpSession* session, const char* argument);
int HandleEprt(FtpSession* session, const char* argument);
// EPSV alone (the argument is not looked at), and EPSV with an argument: "1", "2" or "ALL" (any
// case).
int HandleEpsv(FtpSession* session, const char* argument);
int HandleEpsvArgument(FtpSession* session, const char* argument);

// FTP over TLS on the control connection: AUTH TLS (also AUTH SSL and AUTH TLS-C) and its
// handshake, PBSZ, PROT and CCC, and what the setting "tls" 2 refuses in clear.
//
// TLS is offered while "tls" is not 0 and a certificate is loaded; otherwise the four commands
// are unknown ones, as they were before TLS existed.
//
// Thread contract: runs on the session's own thread.
#pragma once

struct FtpSession;

// Whether AUTH TLS is offered now (what FEAT lists).
bool TlsOffered();

int HandleAuth(FtpSession* session, const char* argument);
int HandlePbsz(FtpSession* session, const char* argument);
int HandleProt(FtpSession* session, const char* argument);
int HandleCcc(FtpSession* session, const char* argument);

// Takes the settings a command's data connection follows, and gives a long-lived control
// connection a fresh ticket before its next transfer; at the start of every command.
void PrepareTlsForCommand(FtpSession* session);

// With "tls" 2 a login in clear is refused: true when it was (530 sent).
bool RefuseLoginInClear(FtpSession* session);

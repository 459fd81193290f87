// The path commands: CWD and CDUP, MKD and XMKD, RMD and XRMD, DELE. Each works on one path
// argument and sends its reply: a fixed text on success, else 550 with the argument and a fixed
// failure text (the X forms keep the texts they have always had).
//
// Thread contract: the session's own thread only.
#pragma once

struct FtpSession;

// CWD: the current directory becomes the argument's directory, when it is one.
int ChangeDirectory(FtpSession* session, const char* argument);
// CDUP: as "CWD ..": the parent of the current directory; the root stays the root.
int ChangeToParentDirectory(FtpSession* session, const char* argument);
// MKD and XMKD.
int MakeDirectory(FtpSession* session, const char* argument);
int MakeDirectoryX(FtpSession* session, const char* argument);
// RMD and XRMD.
int RemoveDirectory(FtpSession* session, const char* argument);
int RemoveDirectoryX(FtpSession* session, const char* argument);
// DELE.
int DeleteFile(FtpSession* session, const char* argument);

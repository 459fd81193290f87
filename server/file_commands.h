// The file service's operations that the command interpreter calls. Each takes the narrow argument
// text (the rest of the line after the command and its space).
//
// Thread contract: called on the session's own thread only.
#pragma once

struct FtpSession;

// Directory and delete commands: nonzero on success; they send no reply.
int CreateDirectoryAt(FtpSession* session, const char* argument);
int RemoveDirectoryAt(FtpSession* session, const char* argument);
int DeleteFileAt(FtpSession* session, const char* argument);

// Resolves a UTF-16 argument against `current` into `out` (260 units). 0 when the result would
// not fit a device path; the command then fails as for a path that does not exist.
int ResolvePath(const char16_t* current, char16_t* out, const char16_t* argument);

// Converts the narrow argument into the session's wide work buffer and resolves it against the
// current directory into `path` (260 units). 0 when it cannot name a device path (too long); the
// wide work buffer then still holds the argument, as far as it fits.
int ResolveArgument(FtpSession* session, const char* argument, char16_t* path);

// PASV: opens the passive listener and writes the 227 text into `out` (reply buffer). 1 on success.
int OpenPassiveListener(FtpSession* session, char* out);

// These send their own replies.
void RetrieveFile(FtpSession* session, const char* argument);
void StoreFile(FtpSession* session, const char* argument);
void ListDirectory(FtpSession* session, int full);
void ReplyFileSize(FtpSession* session, const char* argument);
void RenameFrom(FtpSession* session, const char* argument);
void RenameTo(FtpSession* session, const char* argument);

// FTP path arguments into device paths: "/" and "\" alike as separators, a leading separator for
// a path from the device root, otherwise a path from the current directory with its leading "."
// and ".." steps worked out. A resolved path never ends in a single "\"; the root resolves to the
// empty path.
//
// Examples, from the current directory \My Documents:
//   a.txt -> \My Documents\a.txt      ../Temp/x -> \Temp\x       .. -> (empty)
//   ..x   -> \x                       sub/../x  -> \My Documents\sub\..\x
//   //Windows -> \Windows             /  -> (empty)
//
// Thread contract: pure functions over the caller's buffers (ResolveArgument: over the session's,
// on its own thread).
#pragma once

#include <cstddef>

struct FtpSession;

// Replaces every "/" by "\".
void ToBackslashes(char16_t* path);

// Applies `relative` to the directory path `directory` (capacity `cap` units). False, with
// `directory` unspecified, when the result does not fit.
bool AppendRelativePath(char16_t* directory, size_t cap, const char16_t* relative);

// Resolves a UTF-16 argument against `current` into `out` (260 units). 0 when the result would
// not fit a device path; the command then fails as for a path that does not exist.
int ResolvePath(const char16_t* current, char16_t* out, const char16_t* argument);

// Converts the narrow argument into the session's wide work buffer and resolves it against the
// current directory into `path` (260 units). 0 when it cannot name a device path (too long); the
// wide work buffer then still holds the argument, as far as it fits.
int ResolveArgument(FtpSession* session, const char* argument, char16_t* path);

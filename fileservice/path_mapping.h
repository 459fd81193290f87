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
// Thread contract: pure functions over the caller's buffers.
#pragma once

#include <cstddef>

// Replaces every "/" by "\".
void ToBackslashes(char16_t* path);

// Applies `relative` to the directory path `directory` (capacity `cap` units). False, with
// `directory` unspecified, when the result does not fit.
bool AppendRelativePath(char16_t* directory, size_t cap, const char16_t* relative);

// ResolvePath is declared with the other file commands in server/file_commands.h.

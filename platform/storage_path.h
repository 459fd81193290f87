// Internal to platform/: turning device paths into confined host lookups.
#pragma once

#include <cstddef>

namespace platform::internal {

// Longest host path (bytes, terminator included) a device path may become.
constexpr size_t kHostPathBytes = 4096;

// Writes the storage-relative UTF-8 form of a device path into `out` ("." for the root).
// False when it does not fit.
bool DeviceToRelative(const char16_t* path, char* out, size_t cap);

// Opens a device path inside the storage root. Returns the descriptor or -1 (errno set).
int OpenConfined(const char16_t* path, int flags, unsigned mode);
int OpenConfinedRelative(const char* relative, int flags, unsigned mode);

// Splits a device path into its confined parent directory (an O_PATH descriptor the caller
// closes) and its last component, copied into `leaf`. False when the path has no last component
// (the root) or the parent cannot be opened.
bool OpenParent(const char16_t* path, int* parent_fd, char* leaf, size_t leaf_cap);

}  // namespace platform::internal

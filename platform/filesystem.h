// The device's file system on device paths: UTF-16, "\" as separator, full paths from the device
// root (a leading "\" is optional; the empty path is the root itself).
//
// Every path is looked up inside the storage folder of the device directory and can never leave
// it: "..", symlinks and absolute symlinks resolve as if the storage folder were "/" (openat2 with
// RESOLVE_IN_ROOT). Operations that change a directory entry (create, remove, delete, move) act on
// the last component itself inside its confined parent, so a symlink there is removed or renamed,
// never followed out.
//
// Failures return false (or the invalid value) and never report the reason, as on the device.
//
// Thread contract: safe from any thread; the file system settles races between callers.
#pragma once

#include <cstdint>

namespace platform {

constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

uint32_t GetFileAttributes(const char16_t* path);
bool CreateDirectory(const char16_t* path);
bool RemoveDirectory(const char16_t* path);
bool DeleteFile(const char16_t* path);

}  // namespace platform

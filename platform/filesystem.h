// The device's file system on device paths: UTF-16, "\" as separator, full paths from the device
// root (a leading "\" is optional; the empty path is the root itself).
//
// Every path is looked up inside the storage folder of the device directory and can never leave
// it: "..", symlinks and absolute symlinks resolve as if the storage folder were "/" (openat2 with
// RESOLVE_IN_ROOT, or a walk of the platform's own where a sandbox refuses openat2:
// platform/confined_open.h). Operations that change a directory entry (create, remove, delete,
// move) act on the last component itself inside its confined parent, so a symlink there is removed
// or renamed, never followed out.
//
// Failures return false (or the invalid value) and never report the reason, as on the device.
//
// Thread contract: safe from any thread; the file system settles races between callers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

uint32_t GetFileAttributes(const char16_t* path);
bool CreateDirectory(const char16_t* path);
bool RemoveDirectory(const char16_t* path);
bool DeleteFile(const char16_t* path);  // fails for a read-only file

// Renames or moves a file or directory within the storage. Fails when `to` exists.
bool MoveFile(const char16_t* from, const char16_t* to);
// The same, but an existing file at `to` is replaced in one step (never a directory or a
// read-only file).
bool MoveFileReplacing(const char16_t* from, const char16_t* to);

// Open files. Reads and writes continue after interruptions; WriteFile writes everything or fails.
using FileHandle = int;
constexpr FileHandle INVALID_FILE = -1;

// Opens an existing file (not a directory) for reading; others may read it at the same time.
// `size` (when given) receives its size, read with the check that it is a file.
FileHandle OpenFileForReading(const char16_t* path, uint64_t* size = nullptr);
// Creates a file for writing, or empties an existing one.
FileHandle CreateFileForWriting(const char16_t* path);
long ReadFile(FileHandle file, void* buffer, size_t size);  // bytes read, 0 at the end, -1 error
bool WriteFile(FileHandle file, const void* data, size_t size);
bool FlushFileBuffers(FileHandle file);  // the data reaches the storage
bool GetFileSize(FileHandle file, uint64_t* size);
// A file in memory alone, outside the storage and every folder: for what is written and then read
// back or sent like a file when the storage has no room for it. Its data counts as the process's
// memory, and is gone when it is closed.
FileHandle CreateMemoryFile();
// Moves the file's position back to its start, to read what was written.
bool RewindFile(FileHandle file);
// Moves the file's position to `offset` bytes from its start (beyond the end too).
bool SeekFile(FileHandle file, uint64_t offset);
// Writes the first `count` bytes of `from` at the start of `to` (holes stay holes, the copy stays
// in the kernel) and leaves the position of `to` after them. False when `from` is shorter or a
// step fails.
bool CopyFileStart(FileHandle from, FileHandle to, uint64_t count);
void CloseFile(FileHandle file);

// A file written under a temporary name beside its target, ".vorsend-<unique>.tmp" (or
// ".vorsend-<unique>-<n>.tmp" when that name is taken: an existing entry is never opened), that
// takes the target's name only on Commit; until then an existing target keeps its content. The
// target's folder is held open from Create to the end, so that a folder renamed or swapped for a
// link meanwhile changes nothing about where the file goes. Destroying an uncommitted file removes
// it.
class ReplacementFile final {
 public:
  ReplacementFile() = default;
  ~ReplacementFile() { Abort(); }
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // False when the file cannot be made (no such folder, the target is a directory or read-only).
  bool Create(const char16_t* target, uint32_t unique);
  FileHandle handle() const { return file_; }
  // Flushes the data to the storage, closes the file and gives it the target's name (replacing a
  // file there). False, with the temporary file removed, when any step fails.
  bool Commit();
  // Closes and removes the temporary file.
  void Abort();

 private:
  int folder_ = -1;
  FileHandle file_ = INVALID_FILE;
  char temp_[32] = {};
  char leaf_[1024] = {};
};

// Calendar fields, as the device's clock and file system give them.
struct SystemTime {
  uint16_t year, month, day_of_week, day, hour, minute, second;
};
void GetLocalTime(SystemTime* out);
// Sets the last-write time of a file (not a directory) to the UTC time `utc`. False when the path
// is no file, the time is no calendar time (seconds 0 to 60) or the file system refuses.
bool SetFileLastWriteTime(const char16_t* path, const SystemTime& utc);

// One directory entry.
struct FindData {
  uint32_t attributes;
  uint64_t size;
  SystemTime last_write;  // the file system's time (UTC), no time-zone conversion
  char16_t name[260];
};

// Enumerates the entries that match `pattern`: a device path whose last component may hold "*"
// (any run of characters) and "?" (one character), compared without regard to ASCII letter case;
// "*.*" matches every name. A pattern without wildcards finds that entry itself. Returns null
// when nothing matches. Entries whose names do not fit FindData are skipped.
struct FindState;
using FindHandle = FindState*;
FindHandle FindFirstFile(const char16_t* pattern, FindData* out);
bool FindNextFile(FindHandle handle, FindData* out);
void FindClose(FindHandle handle);

// The entry of one path itself, the root included (its name then empty), without wildcards.
// False when nothing is there.
bool GetFileInformation(const char16_t* path, FindData* out);

// True when `name` matches the wildcard `pattern` as FindFirstFile matches them.
bool WildcardMatch(const char16_t* pattern, const char16_t* name);

}  // namespace platform

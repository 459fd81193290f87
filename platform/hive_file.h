// The hive file, handled as the secret it is (it holds every account's password digest):
// - it is read only when it is a regular file of at most 1 MiB; a symbolic link, a directory, a
//   FIFO, a device or a socket is refused, named for what it is, without being opened, so that
//   neither a link to another user's hive nor /dev/zero nor a FIFO is read and nothing hangs;
// - it is replaced through a file that has no name while it is written (O_TMPFILE), linked under
//   an unpredictable name with O_EXCL semantics and renamed into place, so that nothing planted
//   at any name is written through; where the file system has no O_TMPFILE, the file is made
//   with O_EXCL under an unpredictable name;
// - a kill between the link and the rename (Linux cannot link a file over an existing name, so
//   that moment cannot be avoided) leaves the new file under its temporary name: every load and
//   every write of the hive removes such leftovers. A write holds a lock (flock) on its temporary
//   file from before it has a name until it has replaced the hive, so that what a write under
//   way in another process holds is never taken for a leftover;
// - every write leaves it mode 0600, its owner kept; a hive that others may read is loaded with a
//   warning.
//
// Thread contract: plain functions; the caller serialises writes of one hive (the registry's
// lock, and the device directory's locks between programs).
#pragma once

#include <cstddef>
#include <string>

namespace platform {

inline constexpr size_t kHiveFileMaxBytes = 1 << 20;

enum class HiveFileRead {
  kRead,     // `*text` holds the file
  kMissing,  // there is no file at the path
  kRefused,  // `*reason` says why: not a regular file, too large, or a read error
};

// Reads the hive file `path`. `*warning` (empty when none) says when others than its owner may
// read it.
HiveFileRead ReadHiveFile(const std::string& path, std::string* text, std::string* reason,
                          std::string* warning);

// Removes the temporary files that killed writes left beside the hive file `name` of the
// directory `dir`: names of our own pattern only, regular files of our own (root: also of the
// directory's or the hive's owner) that no write under way holds; links are not followed and
// nothing is written through them. Nothing when the directory cannot be written.
void RemoveLeftHiveTemporaries(const std::string& dir, const std::string& name);

// Replaces the hive file `name` of the directory `dir` by `text`, atomically, mode 0600 and the
// owner of the file it replaces (a new one made by root in a directory of another owner takes the
// directory's owner). Temporary files that a kill left beside it are removed first. False with
// the reason in `*error`, the old file as it was.
bool ReplaceHiveFile(const std::string& dir, const std::string& name, const std::string& text,
                     std::string* error);

// What `mode` (st_mode) is, for a message: "a symbolic link", "a FIFO", "a directory", ...
const char* FileKindText(unsigned mode);

}  // namespace platform

// Open files on device paths, and moves.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/filesystem.h"
#include "platform/interrupted_calls.h"
#include "platform/storage_path.h"
#include "platform/wide_string.h"

namespace platform {

using internal::OpenConfined;
using internal::OpenParent;

namespace {

// Room for one path component and its terminator; OpenParent refuses a longer name instead of
// cutting it.
constexpr size_t kLeafBytes = 1024;
// Names a replacement file tries before it gives up; each one taken belongs to some other file.
constexpr int kTemporaryNameAttempts = 100;

// Both folders are opened first and the rename works relative to those descriptors, so a folder
// renamed after its lookup does not redirect the move. The source folder is closed even when the
// lookup of `to` fails.
bool Move(const char16_t* from, const char16_t* to, unsigned flags) {
  int from_parent = -1, to_parent = -1;
  char from_leaf[kLeafBytes], to_leaf[kLeafBytes];
  if (!OpenParent(from, &from_parent, from_leaf, sizeof(from_leaf))) return false;
  bool ok = false;
  if (OpenParent(to, &to_parent, to_leaf, sizeof(to_leaf))) {
    ok = renameat2(from_parent, from_leaf, to_parent, to_leaf, flags) == 0;
    close(to_parent);
  }
  close(from_parent);
  return ok;
}

}  // namespace

// The kernel tests for an existing target as part of the rename, so no other caller can create one
// between a check and the move.
bool MoveFile(const char16_t* from, const char16_t* to) { return Move(from, to, RENAME_NOREPLACE); }

bool MoveFileReplacing(const char16_t* from, const char16_t* to) {
  const uint32_t target = GetFileAttributes(to);
  // INVALID_FILE_ATTRIBUTES has every bit set, so it must be ruled out before the mask; otherwise
  // a missing target would pass for a read-only directory.
  if (target != INVALID_FILE_ATTRIBUTES &&
      (target & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    return false;
  }
  return Move(from, to, 0);
}

FileHandle OpenFileForReading(const char16_t* path, uint64_t* size) {
  const int fd = OpenConfined(path, O_RDONLY, 0);
  if (fd < 0) return INVALID_FILE;
  struct stat st;
  // A directory can be opened with O_RDONLY too, so the type is checked, and on the open
  // descriptor: what is checked is what will be read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return INVALID_FILE;
  }
  if (size != nullptr) *size = static_cast<uint64_t>(st.st_size);
  return fd;
}

FileHandle CreateFileForWriting(const char16_t* path) {
  const int fd = OpenConfined(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  return fd >= 0 ? fd : INVALID_FILE;
}

// Abort comes first so that an object used again removes its earlier temporary file while folder_
// and temp_ still name it. After success both descriptors are open; after a failure both are
// invalid.
bool ReplacementFile::Create(const char16_t* target, uint32_t unique) {
  Abort();
  const uint32_t existing = GetFileAttributes(target);
  if (existing != INVALID_FILE_ATTRIBUTES &&
      (existing & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    return false;
  }
  if (!OpenParent(target, &folder_, leaf_, sizeof(leaf_))) return false;
  // The entry Commit will replace, looked at itself: a target written with trailing separators
  // names it too, though the lookup above finds nothing there.
  struct stat st;
  if (fstatat(folder_, leaf_, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0))) {
    close(folder_);
    folder_ = -1;
    return false;
  }
  // Only a new file: an entry of that name (a client's file, even the target itself) is never
  // emptied, nor removed by Abort.
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    // With `unique` 7 the names tried are .vorsend-7.tmp, then .vorsend-7-1.tmp up to
    // .vorsend-7-99.tmp. The longest possible name, with a ten-digit `unique`, takes 26 characters
    // and so fits temp_.
    if (attempt == 0) {
      std::snprintf(temp_, sizeof(temp_), ".vorsend-%u.tmp", unique);
    } else {
      std::snprintf(temp_, sizeof(temp_), ".vorsend-%u-%d.tmp", unique, attempt);
    }
    file_ = openat(folder_, temp_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file_ >= 0) return true;
    file_ = INVALID_FILE;
    // Only a taken name can be cured by trying another; any other error would come back for each
    // of them.
    if (errno != EEXIST) break;
  }
  close(folder_);
  folder_ = -1;
  return false;
}

bool ReplacementFile::Commit() {
  if (file_ == INVALID_FILE) return false;
  // The data must be flushed before the rename: otherwise a crash could leave the target's name on
  // a file whose content never reached the storage.
  const bool flushed = fdatasync(file_) == 0;
  close(file_);
  // From here Abort, which the destructor also runs, no longer unlinks temp_; a failed Commit
  // removes that file itself below.
  file_ = INVALID_FILE;
  struct stat st;
  // The target may have become a directory meanwhile: never put a file over one.
  const bool target_is_folder =
      fstatat(folder_, leaf_, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
  const bool ok = flushed && !target_is_folder && renameat(folder_, temp_, folder_, leaf_) == 0;
  if (!ok) unlinkat(folder_, temp_, 0);
  close(folder_);
  folder_ = -1;
  return ok;
}

void ReplacementFile::Abort() {
  // A valid file_ means that temp_ names a file this object created, the only case in which it may
  // be unlinked. The folder is closed afterwards because unlinkat needs it. A second call does
  // nothing.
  if (file_ != INVALID_FILE) {
    close(file_);
    file_ = INVALID_FILE;
    unlinkat(folder_, temp_, 0);
  }
  if (folder_ >= 0) close(folder_);
  folder_ = -1;
}

long ReadFile(FileHandle file, void* buffer, size_t size) {
  // One successful read is returned as it is, so fewer bytes than `size` do not mean the end of
  // the file; only 0 does.
  const ssize_t n = internal::RetryInterrupted([&] { return read(file, buffer, size); });
  return n < 0 ? -1 : static_cast<long>(n);
}

bool WriteFile(FileHandle file, const void* data, size_t size) {
  const auto write_some = [file](const char* p, size_t n) { return write(file, p, n); };
  // After a failure the file may already hold part of the data.
  return internal::WriteAll(write_some, data, size) == size;
}

bool FlushFileBuffers(FileHandle file) { return fdatasync(file) == 0; }

bool GetFileSize(FileHandle file, uint64_t* size) {
  struct stat st;
  if (fstat(file, &st) != 0) return false;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

FileHandle CreateMemoryFile() {
  const int fd = memfd_create("vorsend-memory-file", MFD_CLOEXEC);
  return fd >= 0 ? fd : INVALID_FILE;
}

bool RewindFile(FileHandle file) { return lseek(file, 0, SEEK_SET) == 0; }

bool SeekFile(FileHandle file, uint64_t offset) {
  // off_t is signed: an offset of 2^63 would turn negative in the cast below.
  if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
  const off_t at = static_cast<off_t>(offset);
  return lseek(file, at, SEEK_SET) == at;
}

// Take a count of 100 KiB with data at 0-4 KiB and 64-68 KiB: two passes copy those runs, the
// third finds no more data, and ftruncate sets the length to 100 KiB. Holes are not written, so
// bytes that `to` already has at those offsets stay. The seeks also move the position of `from`.
bool CopyFileStart(FileHandle from, FileHandle to, uint64_t count) {
  struct stat st;
  if (count > static_cast<uint64_t>(INT64_MAX) || fstat(from, &st) != 0 ||
      static_cast<uint64_t>(st.st_size) < count) {
    return false;
  }
  const off_t end = static_cast<off_t>(count);
  // Only the runs of data are copied; the holes between them come back with the final length.
  off_t at = 0;
  while (at < end) {
    off_t data = lseek(from, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // nothing but a hole to the end
    if (data < 0) data = at;                // a file system that knows no holes
    if (data >= end) break;
    off_t hole = lseek(from, data, SEEK_HOLE);
    // Without hole support this seek fails as well, and the rest up to `end` is copied as one run.
    // A run that passes `end` is cut there.
    if (hole < 0 || hole > end) hole = end;
    off_t in = data, out = data;
    while (in < hole) {
      const ssize_t n = internal::RetryInterrupted(
          [&] { return copy_file_range(from, &in, to, &out, static_cast<size_t>(hole - in), 0); });
      // A call may copy less than asked; it advances `in` and `out`, so the loop goes on from
      // there. Zero means the source ended early, and without this exit the loop would never
      // finish.
      if (n <= 0) return false;
    }
    at = hole;
  }
  // Cuts a longer file down to `count`, or extends it over a hole at the end that was not copied.
  return ftruncate(to, end) == 0 && lseek(to, end, SEEK_SET) == end;
}

bool SetFileLastWriteTime(const char16_t* path, const SystemTime& utc) {
  if (utc.year < 1 || utc.month < 1 || utc.month > 12 || utc.day < 1 || utc.day > 31 ||
      utc.hour > 23 || utc.minute > 59 || utc.second > 60) {
    return false;
  }
  struct tm t = {};
  t.tm_year = utc.year - 1900;
  t.tm_mon = utc.month - 1;
  t.tm_mday = utc.day;
  t.tm_hour = utc.hour;
  t.tm_min = utc.minute;
  t.tm_sec = utc.second;
  const time_t when = timegm(&t);
  // A day the month lacks (31 April) comes back as another date: no such time.
  struct tm back;
  // timegm turns 31 April into 1 May and rewrites `t` to match, so the day has to be compared with
  // utc.day: 1 is not 31.
  if (when == static_cast<time_t>(-1) || gmtime_r(&when, &back) == nullptr ||
      back.tm_mday != utc.day || back.tm_mon != t.tm_mon) {
    return false;
  }
  // Setting the time takes ownership of the file, not a writable descriptor, so O_RDONLY serves
  // for read-only files too. O_NONBLOCK keeps the open from waiting on a pipe without a writer,
  // which the S_ISREG test then refuses.
  const int fd = OpenConfined(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
  if (fd < 0) return false;
  struct stat st;
  // UTIME_OMIT leaves the access time as it was.
  struct timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
  const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && futimens(fd, times) == 0;
  close(fd);
  return ok;
}

void CloseFile(FileHandle file) {
  if (file >= 0) close(file);
}

void GetLocalTime(SystemTime* out) {
  const time_t now = time(nullptr);
  struct tm t;
  // The fields follow the process's time zone. tm_year counts from 1900 and tm_mon from 0, hence
  // the additions below.
  localtime_r(&now, &t);
  *out = SystemTime{static_cast<uint16_t>(t.tm_year + 1900), static_cast<uint16_t>(t.tm_mon + 1),
                    static_cast<uint16_t>(t.tm_wday),        static_cast<uint16_t>(t.tm_mday),
                    static_cast<uint16_t>(t.tm_hour),        static_cast<uint16_t>(t.tm_min),
                    static_cast<uint16_t>(t.tm_sec)};
}

}  // namespace platform

// Open files on device paths, and moves.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/filesystem.h"
#include "platform/storage_path.h"
#include "platform/wide_string.h"

namespace platform {

using internal::OpenConfined;
using internal::OpenParent;

namespace {

constexpr size_t kLeafBytes = 1024;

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

bool MoveFile(const char16_t* from, const char16_t* to) { return Move(from, to, RENAME_NOREPLACE); }

bool MoveFileReplacing(const char16_t* from, const char16_t* to) {
  const uint32_t target = GetFileAttributes(to);
  if (target != INVALID_FILE_ATTRIBUTES && (target & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  return Move(from, to, 0);
}

FileHandle OpenFileForReading(const char16_t* path) {
  const int fd = OpenConfined(path, O_RDONLY, 0);
  if (fd < 0) return INVALID_FILE;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return INVALID_FILE;
  }
  return fd;
}

FileHandle CreateFileForWriting(const char16_t* path) {
  const int fd = OpenConfined(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  return fd >= 0 ? fd : INVALID_FILE;
}

FileHandle CreateTemporaryFileBeside(const char16_t* target, uint32_t unique, char16_t* temp_path,
                                     size_t cap) {
  const std::u16string_view t(target);
  const size_t slash = t.find_last_of(u'\\');
  char name[32];
  std::snprintf(name, sizeof(name), "\\.vorsend-%u.tmp", unique);
  std::u16string path(t.substr(0, slash == std::u16string_view::npos ? 0 : slash));
  for (const char* p = name; *p != 0; ++p) path.push_back(static_cast<char16_t>(*p));
  if (!WideCopy(temp_path, cap, path)) return INVALID_FILE;
  return CreateFileForWriting(temp_path);
}

long ReadFile(FileHandle file, void* buffer, size_t size) {
  while (true) {
    const ssize_t n = read(file, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<long>(n);
  }
}

bool WriteFile(FileHandle file, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(file, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool FlushFileBuffers(FileHandle file) { return fdatasync(file) == 0; }

bool GetFileSize(FileHandle file, uint64_t* size) {
  struct stat st;
  if (fstat(file, &st) != 0) return false;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

void CloseFile(FileHandle file) {
  if (file >= 0) close(file);
}

void GetLocalTime(SystemTime* out) {
  const time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  *out = SystemTime{static_cast<uint16_t>(t.tm_year + 1900), static_cast<uint16_t>(t.tm_mon + 1),
                    static_cast<uint16_t>(t.tm_wday),        static_cast<uint16_t>(t.tm_mday),
                    static_cast<uint16_t>(t.tm_hour),        static_cast<uint16_t>(t.tm_min),
                    static_cast<uint16_t>(t.tm_sec)};
}

}  // namespace platform

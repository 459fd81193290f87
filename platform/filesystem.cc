/*
 * Turns device paths into storage-relative UTF-8 paths and opens them confined to the storage
 * root, then builds the attribute, create, remove and delete calls on that. A path goes through
 * DeviceToRelative and then OpenConfinedRelative, which picks the kernel's lookup or the walk.
 * Calls that change an entry go through OpenParent instead: it opens the folder and hands back the
 * last component, and OnLeaf runs the operation on that pair and closes the folder. The internal
 * openers leave the reason in errno, while the public functions report only failure.
 */
#include "platform/filesystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/confined_open.h"
#include "platform/device.h"
#include "platform/storage_path.h"
#include "platform/wide_string.h"

namespace platform {
namespace internal {

// "\a\b" becomes "a/b"; an empty path or bare separators become ".", the root. Leading separators
// must go, since the result is looked up relative to the root descriptor.
bool DeviceToRelative(const char16_t* path, char* out, size_t cap) {
  while (*path == u'\\' || *path == u'/') ++path;
  const std::u16string_view units(path);
  size_t n = 0;
  for (size_t i = 0; i < units.size();) {
    const char32_t c = NextCodePoint(units, &i);
    char bytes[4];
    const size_t length = EncodeUtf8(c == U'\\' ? U'/' : c, bytes);
    // Reaching `cap` exactly is refused too, which keeps a byte for the terminator.
    if (n + length >= cap) return false;
    std::memcpy(out + n, bytes, length);
    n += length;
  }
  if (n == 0) {
    if (cap < 2) return false;
    out[n++] = '.';
  }
  out[n] = 0;
  return true;
}

int OpenConfinedRelative(const char* relative, int flags, unsigned mode) {
  const int root = StorageRootFd();
  if (root < 0) {
    errno = ENOENT;
    return -1;
  }
  const bool walk = ChosenConfinementWay(root) == ConfinementWay::kWalk;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const int fd = walk ? OpenInRootByWalk(root, relative, flags, mode)
                        : OpenInRootByKernel(root, relative, flags, mode);
    if (fd >= 0) return fd;
    // EAGAIN: a rename raced the lookup; the lookup is tried again.
    if (errno != EINTR && errno != EAGAIN) return -1;
  }
  // The kernel's lookup answers EAGAIN for as long as renames anywhere on the machine race its
  // ".." steps; the walk, as strict, depends only on the folders it passes.
  if (!walk && errno == EAGAIN) return OpenInRootByWalk(root, relative, flags, mode);
  return -1;
}

int OpenConfined(const char16_t* path, int flags, unsigned mode) {
  char rel[kHostPathBytes];
  if (!DeviceToRelative(path, rel, sizeof(rel))) {
    errno = ENAMETOOLONG;
    return -1;
  }
  return OpenConfinedRelative(rel, flags, mode);
}

// "a\b\" gives the folder "a" and the leaf "b"; "b" alone gives the folder "." and the leaf "b".
// The root is refused because it has no entry to act on. On success the caller owns *parent_fd and
// must close it.
bool OpenParent(const char16_t* path, int* parent_fd, char* leaf, size_t leaf_cap) {
  char rel[kHostPathBytes];
  if (!DeviceToRelative(path, rel, sizeof(rel))) return false;
  size_t len = std::strlen(rel);
  while (len > 0 && rel[len - 1] == '/') rel[--len] = 0;
  if (len == 0 || std::strcmp(rel, ".") == 0) return false;
  char* slash = std::strrchr(rel, '/');
  const char* name = slash != nullptr ? slash + 1 : rel;
  if (std::strlen(name) + 1 > leaf_cap) return false;
  std::strcpy(leaf, name);
  if (slash != nullptr) {
    *slash = 0;
    if (rel[0] == 0) std::strcpy(rel, ".");
  } else {
    std::strcpy(rel, ".");
  }
  *parent_fd = OpenConfinedRelative(rel, O_PATH | O_DIRECTORY, 0);
  return *parent_fd >= 0;
}

}  // namespace internal

using internal::OpenConfined;
using internal::OpenParent;

namespace {

constexpr size_t kLeafBytes = 1024;

// Runs `op` on the last component of `path` inside its confined parent.
template <typename Op>
bool OnLeaf(const char16_t* path, Op op) {
  int parent = -1;
  char leaf[kLeafBytes];
  if (!OpenParent(path, &parent, leaf, sizeof(leaf))) return false;
  const bool ok = op(parent, leaf);
  close(parent);
  return ok;
}

}  // namespace

uint32_t GetFileAttributes(const char16_t* path) {
  // O_PATH needs no read permission on the file itself, so unreadable files have attributes too.
  const int fd = OpenConfined(path, O_PATH, 0);
  if (fd < 0) return INVALID_FILE_ATTRIBUTES;
  struct stat st;
  const int r = fstat(fd, &st);
  close(fd);
  if (r != 0) return INVALID_FILE_ATTRIBUTES;
  uint32_t attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  // Only the owner's write bit decides, whichever user the process runs as.
  if ((st.st_mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

bool CreateDirectory(const char16_t* path) {
  return OnLeaf(path,
                [](int parent, const char* leaf) { return mkdirat(parent, leaf, 0777) == 0; });
}

bool RemoveDirectory(const char16_t* path) {
  return OnLeaf(
      path, [](int parent, const char* leaf) { return unlinkat(parent, leaf, AT_REMOVEDIR) == 0; });
}

bool DeleteFile(const char16_t* path) {
  return OnLeaf(path, [](int parent, const char* leaf) {
    // A read-only file is not deleted, as on the device.
    struct stat st;
    // unlink asks for write permission on the folder, not on the file, so without this test a
    // read-only file would go. A symlink is looked at itself and removed whatever the mode of its
    // target.
    if (fstatat(parent, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        (st.st_mode & S_IWUSR) == 0) {
      return false;
    }
    return unlinkat(parent, leaf, 0) == 0;
  });
}

}  // namespace platform

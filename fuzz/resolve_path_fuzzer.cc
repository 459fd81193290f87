// ResolvePath and AppendRelativePath on arbitrary current directories and arguments, and the
// resolved path looked up through the platform's confined file system.
//
// Invariants: neither writes past its output (a 260-unit path; `cap` units), a resolved path is at
// most 259 units and uses "\" only; and whatever the path, every descriptor the platform opens for
// it lies inside storage, nothing read through it comes from outside, and no descriptor is left
// open. The platform's lookups take its own walk (unless VORSEND_CONFINEMENT says otherwise), and
// the two ways of confinement (the kernel's openat2 and the platform's own walk) agree on
// every lookup: the same entry, or the same error — for the resolved path and for the argument
// taken as a host path below storage as it is.
//
// Input: one byte for AppendRelativePath's capacity, then UTF-8 text: the current directory, a
// line feed, the argument.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fileservice/path_mapping.h"
#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/scratch_device.h"
#include "platform/confined_open.h"
#include "platform/device.h"
#include "platform/filesystem.h"
#include "platform/storage_path.h"
#include "platform/wide_string.h"
#include "session/session.h"

namespace {

ScratchDevice& Device() {
  static ScratchDevice* device = new ScratchDevice;
  return *device;
}

// A terminated copy in a heap block of exactly its size, so a read past the end is caught.
std::unique_ptr<char16_t[]> Exact(std::u16string_view s, size_t cap) {
  std::unique_ptr<char16_t[]> out(new char16_t[cap]);
  std::memset(out.get(), 0x5A, cap * sizeof(char16_t));
  std::memcpy(out.get(), s.data(), s.size() * sizeof(char16_t));
  out[s.size()] = 0;
  return out;
}

size_t TerminatedLength(const char16_t* s, size_t cap) {
  size_t n = 0;
  while (n < cap && s[n] != 0) ++n;
  FUZZ_CHECK(n < cap, "no terminator within %zu units", cap);
  return n;
}

void CheckDescriptor(int fd) {
  if (fd < 0) return;
  Device().CheckInsideStorage(fd);
  close(fd);
}

// The kernel's way and the walk open `relative` alike (where the kernel's way works at all).
void CompareWays(const std::string& relative) {
  using namespace platform::internal;
  const int root = platform::StorageRootFd();
  static const bool kernel_works = [root] {
    const int fd = OpenInRootByKernel(root, ".", O_PATH, 0);
    if (fd >= 0) close(fd);
    return fd >= 0;
  }();
  if (!kernel_works || relative.size() >= kHostPathBytes) return;
  for (const int flags : {O_PATH, O_PATH | O_NOFOLLOW, O_RDONLY | O_DIRECTORY}) {
    // The kernel answers EAGAIN to a ".." when any rename on the machine raced it: try again.
    int by_kernel = -1;
    int kernel_error = EAGAIN;
    for (int attempt = 0; attempt < 16 && by_kernel < 0 && kernel_error == EAGAIN; ++attempt) {
      errno = 0;
      by_kernel = OpenInRootByKernel(root, relative.c_str(), flags, 0);
      kernel_error = errno;
    }
    if (by_kernel < 0 && kernel_error == EAGAIN) continue;
    errno = 0;
    const int by_walk = OpenInRootByWalk(root, relative.c_str(), flags, 0);
    const int walk_error = errno;
    FUZZ_CHECK((by_kernel >= 0) == (by_walk >= 0),
               "\"%s\" flags %#x: openat2 %d (%s), walk %d (%s)", relative.c_str(), flags,
               by_kernel, std::strerror(kernel_error), by_walk, std::strerror(walk_error));
    if (by_kernel < 0) {
      FUZZ_CHECK(kernel_error == walk_error, "\"%s\" flags %#x: openat2 %s, walk %s",
                 relative.c_str(), flags, std::strerror(kernel_error), std::strerror(walk_error));
      continue;
    }
    struct stat a, b;
    FUZZ_CHECK(fstat(by_kernel, &a) == 0 && fstat(by_walk, &b) == 0, "fstat failed");
    FUZZ_CHECK(a.st_ino == b.st_ino && a.st_dev == b.st_dev, "\"%s\" flags %#x: other entries",
               relative.c_str(), flags);
    CheckDescriptor(by_walk);
    close(by_kernel);
  }
}

// Every way the platform looks a device path up, reading only.
void LookUp(const char16_t* path) {
  char relative[platform::internal::kHostPathBytes];
  if (platform::internal::DeviceToRelative(path, relative, sizeof(relative))) {
    CompareWays(relative);
  }
  platform::GetFileAttributes(path);
  CheckDescriptor(platform::internal::OpenConfined(path, O_PATH, 0));
  const platform::FileHandle file = platform::OpenFileForReading(path);
  if (file != platform::INVALID_FILE) {
    Device().CheckInsideStorage(file);
    char buffer[256];
    const long n = platform::ReadFile(file, buffer, sizeof(buffer));
    FUZZ_CHECK(n < 0 || !ScratchDevice::HoldsOutsideData(std::string_view(buffer, n)),
               "read a file outside storage");
    platform::CloseFile(file);
  }
  int parent = -1;
  char leaf[1024];
  if (platform::internal::OpenParent(path, &parent, leaf, sizeof(leaf))) CheckDescriptor(parent);
  platform::FindData entry;
  platform::FindHandle find = platform::FindFirstFile(path, &entry);
  for (int i = 0; find != nullptr && i < 64; ++i) {
    const std::string name = platform::WideToUtf8(entry.name);
    FUZZ_CHECK(!ScratchDevice::HoldsOutsideData(name) && name != "secret.txt",
               "listed an entry outside storage");
    if (!platform::FindNextFile(find, &entry)) break;
  }
  platform::FindClose(find);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The platform's own lookups go through the walk, which CompareWays checks against the kernel's
  // way on every input; a run may ask for the kernel's way instead.
  setenv("VORSEND_CONFINEMENT", "walk", 0);
  Device();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t cap = 1 + data[0] * 3;  // 1 .. 766 units
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t nl = text.find('\n');
  std::u16string current = platform::Utf8ToWide(text.substr(0, nl));
  std::u16string argument =
      nl == std::string_view::npos ? std::u16string() : platform::Utf8ToWide(text.substr(nl + 1));
  // As the session holds them: a current directory of at most 259 units, an argument of 519.
  current.resize(std::min(current.size(), kPathUnits - 1));
  argument.resize(std::min(argument.size(), kWideWorkUnits - 1));
  current = current.c_str();
  argument = argument.c_str();

  const int descriptors = OpenDescriptorCount();
  const auto current_buffer = Exact(current, current.size() + 1);
  const auto argument_buffer = Exact(argument, argument.size() + 1);
  const auto out = Exact(u"", kPathUnits);
  if (ResolvePath(current_buffer.get(), out.get(), argument_buffer.get())) {
    const size_t n = TerminatedLength(out.get(), kPathUnits);
    FUZZ_CHECK(std::u16string_view(out.get(), n).find(u'/') == std::u16string_view::npos,
               "a resolved path holds \"/\"");
    LookUp(out.get());
  }

  const std::string_view raw = nl == std::string_view::npos ? text : text.substr(nl + 1);
  CompareWays(std::string(raw.substr(0, raw.find('\0'))));

  if (current.size() < cap) {
    const auto directory = Exact(current, cap);
    if (AppendRelativePath(directory.get(), cap, argument_buffer.get())) {
      const size_t n = TerminatedLength(directory.get(), cap);
      FUZZ_CHECK(std::u16string_view(directory.get(), n).find(u'/') == std::u16string_view::npos,
                 "an appended path holds \"/\"");
    }
  }
  FUZZ_CHECK(OpenDescriptorCount() == descriptors, "a lookup left a descriptor open");
  return 0;
}

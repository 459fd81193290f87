#include "platform/program_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/device.h"
#include "platform/wide_string.h"

namespace platform {
namespace {

constexpr char16_t kProgramFile[] = u"\\Program Files\\vorsend\\vorsend.exe";
// The device path of the folder, with its closing separator.
constexpr std::u16string_view kProgramFolder = u"\\Program Files\\vorsend\\";

// The host path of the file that a device path in the program's folder names; false for any other
// device path (a deeper one, the folder itself, "." or "..").
bool HostPathOf(const char16_t* path, std::string* out) {
  const std::u16string_view p(path);
  if (p.substr(0, kProgramFolder.size()) != kProgramFolder) return false;
  const std::u16string_view name = p.substr(kProgramFolder.size());
  if (name.empty() || name == u"." || name == u".." ||
      name.find_first_of(u"\\/") != std::u16string_view::npos) {
    return false;
  }
  *out = ProgramHostFolder() + "/" + WideToUtf8(name);
  return true;
}

}  // namespace

const char16_t* ProgramFilePath() { return kProgramFile; }

FileHandle CreateProgramFile(const char16_t* path) {
  std::string host;
  if (!HostPathOf(path, &host)) return INVALID_FILE;
  constexpr int kFlags = O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
  int fd = open(host.c_str(), kFlags, 0600);
  // The operator may have removed the folder while the program ran.
  if (fd < 0 && errno == ENOENT && EnsureProgramFolder()) fd = open(host.c_str(), kFlags, 0600);
  return fd >= 0 ? fd : INVALID_FILE;
}

bool DeleteProgramFile(const char16_t* path) {
  std::string host;
  return HostPathOf(path, &host) && unlink(host.c_str()) == 0;
}

}  // namespace platform

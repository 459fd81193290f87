/*
 * Settles where the device directory is, makes its folders and keeps the storage root open. The
 * path sits in g_dir and the root's descriptor in g_storage, plain globals without a lock, so the
 * calls that change them belong before other threads start. DeviceStartup refuses an empty
 * variable, makes the device directory and its storage folder, opens the root, then tries the
 * program folder. StorageRootFd lends out that descriptor, which stays owned here.
 */
#include "platform/device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/directory_writers.h"

namespace platform {
namespace {

// Empty means not decided yet: DeviceDirectory fills it on first use, and later changes of the
// environment no longer move it.
std::string g_dir;
bool g_selected = false;  // by the command line, not the environment
int g_storage = -1;

constexpr char kVariable[] = "VORSEND_DEVICE_DIR";

std::string DefaultDirectory() {
  // An empty variable falls through to the default here; refusing it is left to
  // DeviceDirectoryNamed.
  if (const char* d = std::getenv(kVariable); d != nullptr && *d != 0) return d;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x != nullptr && *x != 0) {
    return std::string(x) + "/vorsend";
  }
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr && *home != 0 ? home : ".") + "/.local/share/vorsend";
}

// mkdir -p; false with errno set on failure.
bool MakeDirectories(const std::string& path) {
  std::string partial;
  size_t pos = 0;
  // For "/a/b" the prefixes are "" (skipped), "/a" and "/a/b"; after the last one `pos` is size +
  // 1, which ends the loop.
  while (pos <= path.size()) {
    const size_t slash = path.find('/', pos);
    partial = path.substr(0, slash == std::string::npos ? path.size() : slash);
    pos = slash == std::string::npos ? path.size() + 1 : slash + 1;
    if (partial.empty()) continue;
    if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  // EEXIST also comes from a plain file of that name, so only this check proves a directory. A
  // symbolic link to a directory passes, since stat follows it.
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

}  // namespace

const std::string& DeviceDirectory() {
  if (g_dir.empty()) g_dir = DefaultDirectory();
  return g_dir;
}

void SelectDeviceDirectory(const std::string& dir) {
  g_dir = dir;
  g_selected = true;
}

bool DeviceDirectoryNamed(std::string* error) {
  const char* d = std::getenv(kVariable);
  if (g_selected || d == nullptr || *d != 0) return true;
  // Most often a variable that a script meant to fill: the default would be another directory.
  *error = std::string(kVariable) +
           " is set but empty: set it to the device directory, or unset it for the default " +
           DefaultDirectory();
  return false;
}

bool MakeDeviceDirectory(std::string* error) {
  if (!DeviceDirectoryNamed(error)) return false;
  const std::string& dir = DeviceDirectory();
  if (MakeDirectories(dir)) return true;
  *error = "cannot create the device directory " + dir + ": " + std::strerror(errno) +
           " (set VORSEND_DEVICE_DIR to a writable folder)";
  return false;
}

bool DeviceDirectoryIsPrivate(std::string* refusal) {
  const std::string& dir = DeviceDirectory();
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return true;
  const OtherWriters others = FindOtherWriters(dir, st);
  if (!others.any) return true;
  *refusal = dir + " is writable by others: " + others.fix + " " + dir;
  if (!others.who.empty()) *refusal += " (" + others.who + ")";
  return false;
}

bool DeviceStartup(std::string* error) {
  const std::string& dir = DeviceDirectory();
  if (!MakeDeviceDirectory(error)) return false;
  const std::string storage = dir + "/storage";
  if (!MakeDirectories(storage)) {
    *error = "cannot create the storage folder " + storage + ": " + std::strerror(errno);
    return false;
  }
  // A repeated startup replaces the descriptor instead of leaking the earlier one.
  if (g_storage >= 0) close(g_storage);
  g_storage = open(storage.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (g_storage < 0) {
    *error = "cannot open the storage folder " + storage + ": " + std::strerror(errno);
    return false;
  }
  // Listings put their temporary files in the program's folder. A device directory that is
  // read-only still serves downloads, so a folder that cannot be made is not an error here.
  EnsureProgramFolder();
  return true;
}

std::string ProgramHostFolder() { return DeviceDirectory() + "/program"; }

bool EnsureProgramFolder() {
  const std::string folder = ProgramHostFolder();
  // Makes the last component alone, so the device directory has to exist already.
  if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
  struct stat st;
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int StorageRootFd() { return g_storage; }

bool OpenExistingStorage() {
  if (g_storage >= 0) return true;
  const std::string storage = DeviceDirectory() + "/storage";
  g_storage = open(storage.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  return g_storage >= 0;
}

bool MayChangeFolder(const std::string& folder) {
  // A folder still to be made is made in the nearest one that exists.
  std::string path = folder;
  // With only "/a" there, "/a/b/c" shrinks to "/a/b" and then "/a", which is tested. The root
  // keeps its slash, a bare relative name falls back to ".", and an error other than ENOENT ends
  // the climb and fails the last test.
  while (access(path.c_str(), F_OK) != 0 && errno == ENOENT) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return access(".", W_OK | X_OK) == 0;
    path.resize(slash == 0 ? 1 : slash);
  }
  return access(path.c_str(), W_OK | X_OK) == 0;
}

void SetDeviceDirectoryForTesting(const std::string& dir) {
  g_dir = dir;
  if (g_storage >= 0) close(g_storage);
  // Back to -1, so that OpenExistingStorage opens the new directory's root rather than keeping the
  // old one.
  g_storage = -1;
}

}  // namespace platform

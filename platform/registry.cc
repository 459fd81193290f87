#include "platform/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/device.h"
#include "platform/filesystem.h"
#include "platform/interrupted_calls.h"
#include "platform/program_face.h"
#include "platform/wide_string.h"

struct platform::RegistryKey {
  std::u16string path;
};

namespace platform {
namespace {

constexpr char16_t kRootName[] = u"HKEY_LOCAL_MACHINE";

std::mutex g_mutex;
Hive g_hive;              // guarded by g_mutex
bool g_loaded = false;    // guarded by g_mutex
HiveReadReport g_report;  // of the read that g_hive holds; guarded by g_mutex

std::string HiveFile() { return DeviceDirectory() + "/registry.reg"; }

bool ReadWholeFile(const std::string& path, std::string& out, int* err) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *err = errno;
    return false;
  }
  out.clear();
  char buf[65536];
  while (true) {
    const ssize_t n = internal::RetryInterrupted([&] { return read(fd, buf, sizeof(buf)); });
    if (n < 0) {
      *err = errno;
      close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

// REQUIRES: g_mutex held.
void EnsureLoaded() {
  if (g_loaded) return;
  g_loaded = true;
  g_hive.keys.clear();
  g_report = HiveReadReport();
  g_report.path = HiveFile();
  std::string text;
  int err = 0;
  if (!ReadWholeFile(g_report.path, text, &err)) {
    if (err != ENOENT) {
      g_report.state = HiveReadReport::State::kUnreadable;
      g_report.reason = std::strerror(err);
    }
    return;
  }
  g_report.state = HiveReadReport::State::kRead;
  std::string why;
  if (!ParseHiveSkippingBadLines(text, g_hive, &g_report.skipped, &why)) {
    g_report.state = HiveReadReport::State::kNotAHive;
    g_report.reason = why;
    return;
  }
  for (const HiveKey& key : g_hive.keys) {
    g_report.names.push_back({key.path, u"", false, key.line});
    for (const HiveValue& value : key.values) {
      g_report.names.push_back({key.path, value.name, true, value.line});
    }
  }
}

// Gives the new hive file `fd` the owner and mode of the file it replaces, so that the system
// service's hive stays its user's when root edits it. A new hive is 0600; made by root in a device
// directory of another owner, it takes the directory's owner. False with errno when it cannot.
bool TakeOwnerAndMode(int fd, const std::string& path) {
  struct stat old;
  if (stat(path.c_str(), &old) == 0) {
    struct stat now;
    if (fstat(fd, &now) != 0) return false;
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        fchown(fd, old.st_uid, old.st_gid) != 0) {
      return false;
    }
    return fchmod(fd, old.st_mode & 07777) == 0;
  }
  if (errno != ENOENT) return false;
  struct stat dir;
  if (geteuid() == 0 && stat(DeviceDirectory().c_str(), &dir) == 0 && dir.st_uid != 0) {
    return fchown(fd, dir.st_uid, dir.st_gid) == 0;
  }
  return true;
}

// REQUIRES: g_mutex held.
long WriteHiveFile() {
  const std::string path = HiveFile();
  // A name of this process's own, so that two programs saving at once never write one file.
  const std::string tmp = path + "." + std::to_string(getpid()) + ".tmp";
  const std::string text = SerializeHive(g_hive);
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    std::fprintf(stderr, "%s: cannot save the registry hive %s: %s\n", ProgramName(), tmp.c_str(),
                 std::strerror(errno));
    return ERROR_WRITE_FAULT;
  }
  if (!TakeOwnerAndMode(fd, path)) {
    std::fprintf(stderr,
                 "%s: cannot save the registry hive %s: cannot keep its owner and "
                 "mode: %s\n",
                 ProgramName(), path.c_str(), std::strerror(errno));
    close(fd);
    unlink(tmp.c_str());
    return ERROR_WRITE_FAULT;
  }
  const bool ok = WriteFile(fd, text.data(), text.size()) && fsync(fd) == 0;
  const int saved_errno = errno;
  close(fd);
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "%s: cannot save the registry hive %s: %s\n", ProgramName(), path.c_str(),
                 std::strerror(ok ? errno : saved_errno));
    unlink(tmp.c_str());
    return ERROR_WRITE_FAULT;
  }
  const int dir = open(DeviceDirectory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return ERROR_SUCCESS;
}

std::u16string FullPath(const char16_t* subkey) {
  std::u16string path(kRootName);
  std::u16string_view sub = subkey != nullptr ? subkey : u"";
  while (!sub.empty() && sub.front() == u'\\') sub.remove_prefix(1);
  while (!sub.empty() && sub.back() == u'\\') sub.remove_suffix(1);
  if (!sub.empty()) {
    path.push_back(u'\\');
    path.append(sub);
  }
  return path;
}

long OpenKey(HKEY root, const char16_t* subkey, HKEY* result, bool create) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (root != HKEY_LOCAL_MACHINE) return ERROR_INVALID_HANDLE;
  std::u16string path = FullPath(subkey);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    EnsureLoaded();
    if (g_hive.FindKey(path) == nullptr) {
      if (!create) return ERROR_FILE_NOT_FOUND;
      g_hive.FindOrAddKey(path);
    }
  }
  RegistryKey* key = new (std::nothrow) RegistryKey{std::move(path)};
  if (key == nullptr) return ERROR_INVALID_HANDLE;
  *result = key;
  return ERROR_SUCCESS;
}

bool IsOpenedKey(HKEY key) { return key != nullptr && key != HKEY_LOCAL_MACHINE; }

}  // namespace

long RegOpenKeyEx(HKEY root, const char16_t* subkey, HKEY* result) {
  return OpenKey(root, subkey, result, false);
}

long RegCreateKeyEx(HKEY root, const char16_t* subkey, HKEY* result) {
  return OpenKey(root, subkey, result, true);
}

long RegQueryValueEx(HKEY key, const char16_t* name, uint32_t* type, uint8_t* data,
                     uint32_t* size) {
  if (!IsOpenedKey(key)) return ERROR_INVALID_HANDLE;
  std::lock_guard<std::mutex> lock(g_mutex);
  EnsureLoaded();
  HiveKey* k = g_hive.FindKey(key->path);
  if (k == nullptr) return ERROR_FILE_NOT_FOUND;
  HiveValue* v = k->FindValue(name != nullptr ? name : u"");
  if (v == nullptr) return ERROR_FILE_NOT_FOUND;
  if (type != nullptr) *type = v->type;
  if (size == nullptr) return data == nullptr ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
  const uint32_t needed = static_cast<uint32_t>(v->data.size());
  if (data != nullptr && *size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (data != nullptr && needed > 0) std::memcpy(data, v->data.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

long RegSetValueEx(HKEY key, const char16_t* name, uint32_t type, const uint8_t* data,
                   uint32_t size) {
  if (!IsOpenedKey(key)) return ERROR_INVALID_HANDLE;
  if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(g_mutex);
  EnsureLoaded();
  HiveKey& k = g_hive.FindOrAddKey(key->path);
  k.SetValue(name != nullptr ? name : u"", type, data, size);
  return ERROR_SUCCESS;
}

long RegCloseKey(HKEY key) {
  if (!IsOpenedKey(key)) return ERROR_INVALID_HANDLE;
  delete key;
  return ERROR_SUCCESS;
}

long RegFlushKey(HKEY key) {
  if (key != HKEY_LOCAL_MACHINE && !IsOpenedKey(key)) return ERROR_INVALID_HANDLE;
  std::lock_guard<std::mutex> lock(g_mutex);
  EnsureLoaded();
  return WriteHiveFile();
}

void RegistryReload() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_loaded = false;
  g_hive.keys.clear();
}

void RegistryReloadForTesting() { RegistryReload(); }

HiveReadReport RegistryReadReport() {
  std::lock_guard<std::mutex> lock(g_mutex);
  EnsureLoaded();
  return g_report;
}

std::string RegistryFilePath() { return HiveFile(); }

bool RegistryKeepFileAside(std::string* kept, std::string* error) {
  const std::string path = HiveFile();
  std::string text;
  int err = 0;
  if (!ReadWholeFile(path, text, &err)) {
    *error = std::strerror(err);
    return false;
  }
  const long long now = static_cast<long long>(std::time(nullptr));
  for (int attempt = 1; attempt <= 100; ++attempt) {
    char suffix[48];
    if (attempt == 1) {
      std::snprintf(suffix, sizeof(suffix), ".bad-%lld", now);
    } else {
      std::snprintf(suffix, sizeof(suffix), ".bad-%lld-%d", now, attempt);
    }
    const std::string name = path + suffix;
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      *error = std::strerror(errno);
      return false;
    }
    const bool ok = WriteFile(fd, text.data(), text.size()) && fsync(fd) == 0;
    const int saved_errno = errno;
    close(fd);
    if (!ok) {
      unlink(name.c_str());
      *error = std::strerror(saved_errno);
      return false;
    }
    *kept = name;
    return true;
  }
  *error = "too many copies set aside already";
  return false;
}

}  // namespace platform

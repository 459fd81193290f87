/*
 * Keeps the registry as one Hive in memory and serves the Reg calls from it. Calls that touch the
 * hive or its report take g_mutex and run EnsureLoaded first, which reads the file once and fills
 * g_report. Changes stay in memory until RegFlushKey writes the whole hive, and RegistryReload
 * makes the next call read the file again. RegistryKeepFileAside works on the file alone, without
 * the lock or the hive.
 */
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
#include "platform/hive_file.h"
#include "platform/interrupted_calls.h"
#include "platform/program_face.h"
#include "platform/wide_string.h"

// An open handle holds only the key's full path, looked up anew at each call, so it stays usable
// when RegistryReload drops the hive. If the key is then gone, a query gives ERROR_FILE_NOT_FOUND
// and a set adds it again.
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

// REQUIRES: g_mutex held.
void EnsureLoaded() {
  if (g_loaded) return;
  // Set before the read, so a missing or refused file is not tried again at each call but only
  // after RegistryReload.
  g_loaded = true;
  g_hive.keys.clear();
  g_report = HiveReadReport();
  g_report.path = HiveFile();
  // Every program removes at its load what a write killed before its rename left.
  RemoveLeftHiveTemporaries(DeviceDirectory(), "registry.reg");
  std::string text;
  switch (ReadHiveFile(g_report.path, &text, &g_report.reason, &g_report.warning)) {
    case HiveFileRead::kMissing:
      return;
    case HiveFileRead::kRefused:
      g_report.state = HiveReadReport::State::kUnreadable;
      return;
    case HiveFileRead::kRead:
      break;
  }
  g_report.state = HiveReadReport::State::kRead;
  std::string why;
  if (!ParseHiveSkippingBadLines(text, g_hive, &g_report.skipped, &why)) {
    g_report.state = HiveReadReport::State::kNotAHive;
    g_report.reason = why;
    return;
  }
  // Reached only when the parse succeeded; the other outcomes return above with `names` empty.
  for (const HiveKey& key : g_hive.keys) {
    g_report.names.push_back({key.path, u"", false, key.line});
    for (const HiveValue& value : key.values) {
      g_report.names.push_back({key.path, value.name, true, value.line});
    }
  }
}

// REQUIRES: g_mutex held.
long WriteHiveFile() {
  std::string error;
  if (!ReplaceHiveFile(DeviceDirectory(), "registry.reg", SerializeHive(g_hive), &error)) {
    std::fprintf(stderr, "%s: cannot save the registry hive %s: %s\n", ProgramName(),
                 HiveFile().c_str(), error.c_str());
    return ERROR_WRITE_FAULT;
  }
  return ERROR_SUCCESS;
}

// Strips separators at both ends: "\Software\App\" gives "HKEY_LOCAL_MACHINE\Software\App". A null
// or empty subkey gives the root's own path.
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

// Shared by open and create. `*result` is null after every failure past the first check, and a key
// added here is in memory only until a flush.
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
  // The handle belongs to the caller until RegCloseKey.
  RegistryKey* key = new (std::nothrow) RegistryKey{std::move(path)};
  if (key == nullptr) return ERROR_INVALID_HANDLE;
  *result = key;
  return ERROR_SUCCESS;
}

// HKEY_LOCAL_MACHINE is a number cast to a pointer, with no object behind it, so it must be sorted
// out before any `key->path` or delete. Other values are taken as live handles: one already closed
// is not recognised.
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
  // Without `size` a caller can still ask whether the value exists and for its type, but a buffer
  // of unknown length is refused.
  if (size == nullptr) return data == nullptr ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
  const uint32_t needed = static_cast<uint32_t>(v->data.size());
  // For a value of 12 bytes and a buffer of 8, `*size` becomes 12 and the buffer stays untouched,
  // so the caller can retry with enough room. A null `data` skips this and succeeds with the size.
  if (data != nullptr && *size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  // An empty value may have a null data pointer, which memcpy must not be given.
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
  // Frees the handle only; the key and its values stay in the hive. Each handle may be closed
  // once.
  delete key;
  return ERROR_SUCCESS;
}

// Accepts the root as well as opened keys, and whichever is given, the whole hive is written.
long RegFlushKey(HKEY key) {
  if (key != HKEY_LOCAL_MACHINE && !IsOpenedKey(key)) return ERROR_INVALID_HANDLE;
  std::lock_guard<std::mutex> lock(g_mutex);
  // Without this, a flush straight after RegistryReload would replace the file with an empty hive.
  EnsureLoaded();
  return WriteHiveFile();
}

void RegistryReload() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Changes not yet flushed are lost here. g_report keeps its old content until EnsureLoaded
  // resets it.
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

// Copies the file's text rather than the parsed hive, so lines that the parse skipped are kept
// too.
bool RegistryKeepFileAside(std::string* kept, std::string* error) {
  const std::string path = HiveFile();
  std::string text, warning;
  if (ReadHiveFile(path, &text, error, &warning) != HiveFileRead::kRead) {
    // A read that failed without giving a reason is reported as a missing file.
    if (error->empty()) *error = std::strerror(ENOENT);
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
    // O_EXCL keeps an earlier copy from being overwritten. When the name is taken the next attempt
    // adds a number: ".bad-1000", then ".bad-1000-2".
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      *error = std::strerror(errno);
      return false;
    }
    const bool ok = WriteFile(fd, text.data(), text.size()) && fsync(fd) == 0;
    // close and unlink may change errno, so the reason for the failure is saved before them.
    const int saved_errno = errno;
    close(fd);
    if (!ok) {
      // An incomplete copy is not left behind.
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

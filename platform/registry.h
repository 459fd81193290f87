// The device registry: keys under HKEY_LOCAL_MACHINE with REG_DWORD and REG_SZ values, kept in
// memory and backed by the hive file "registry.reg" of the device directory.
//
// The hive is read at the first call, and again at the first call after RegistryReload.
// RegFlushKey writes the whole hive to its file atomically (temporary file, fsync, rename), so that
// a crash or a kill leaves the old or the new file, never a torn one. Reading has no side effect on
// the file: a line that cannot be read is left out, a file that is no hive at all gives an empty
// registry, and RegistryReadReport tells what was found; the caller decides whether to go on with
// what was read and whether to keep the file aside (RegistryKeepFileAside).
//
// Results are ERROR_SUCCESS or an error number, as on the device.
//
// Thread contract: every call is safe from any thread; one lock guards the hive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/hive.h"

namespace platform {

struct RegistryKey;
using HKEY = RegistryKey*;

inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002));

constexpr long ERROR_SUCCESS = 0;
constexpr long ERROR_FILE_NOT_FOUND = 2;
constexpr long ERROR_INVALID_HANDLE = 6;
constexpr long ERROR_WRITE_FAULT = 29;
constexpr long ERROR_INVALID_PARAMETER = 87;
constexpr long ERROR_MORE_DATA = 234;

constexpr uint32_t REG_SZ = kRegSz;
constexpr uint32_t REG_BINARY = kRegBinary;
constexpr uint32_t REG_DWORD = kRegDword;

// Opens an existing key below `root` (only HKEY_LOCAL_MACHINE exists).
long RegOpenKeyEx(HKEY root, const char16_t* subkey, HKEY* result);
// Opens a key, creating it when missing.
long RegCreateKeyEx(HKEY root, const char16_t* subkey, HKEY* result);
// Reads a value. `*size` is the buffer's size in bytes on entry and the value's size on return;
// ERROR_MORE_DATA when the buffer is too small (nothing is copied then). `data` may be null to ask
// only for the size; `type` may be null.
long RegQueryValueEx(HKEY key, const char16_t* name, uint32_t* type, uint8_t* data, uint32_t* size);
long RegSetValueEx(HKEY key, const char16_t* name, uint32_t type, const uint8_t* data,
                   uint32_t size);
long RegCloseKey(HKEY key);
// Writes the hive to its file. ERROR_WRITE_FAULT when the file cannot be written; the reason is
// then on standard error.
long RegFlushKey(HKEY key);

// What the read of the hive file in effect found (reading it first when it is not read yet).
struct HiveReadReport {
  enum class State {
    kNoFile,      // there is no hive file: the registry started empty
    kRead,        // read; the lines in `skipped` were left out
    kUnreadable,  // the file cannot be read (`reason`): the registry started empty
    kNotAHive,    // the file is no hive at all (`reason`): the registry started empty
  };
  State state = State::kNoFile;
  std::string path;  // the hive file
  std::string reason;
  std::string warning;  // read, but others than its owner may read it: what to do about it
  std::vector<HiveLineProblem> skipped;
  // Every key and value the file holds, with the line that names it (kRead only): what a load
  // checks against the names it knows.
  struct Name {
    std::u16string key;         // the key's full path
    std::u16string value_name;  // empty for the key's own line
    bool names_a_value = false;
    size_t line = 0;
  };
  std::vector<Name> names;
};
HiveReadReport RegistryReadReport();

// Forgets the hive in memory so that the next call reads the file of the current device directory
// again (a reload, or a test that changed the file or the directory).
void RegistryReload();
void RegistryReloadForTesting();

// The hive file of the current device directory.
std::string RegistryFilePath();
// Copies the hive file as it is to "registry.reg.bad-<time>" beside it (the original stays until a
// save replaces it). The copy's path in `*kept`; false with the reason in `*error`.
bool RegistryKeepFileAside(std::string* kept, std::string* error);

}  // namespace platform

// The settings record and the ten user accounts, with their persistence in the registry key
// HKEY_LOCAL_MACHINE\Software\BRIVOWARE\FTPD.
//
// Thread contract: the integer settings are aligned 32-bit words, read and written whole
// (LoadSetting / StoreSetting). The text settings and the accounts are guarded by SettingsLock:
// the editor changes them through the Set... functions, readers take consistent copies through
// the Copy... functions and FindAccount. LoadSettings and SaveSettings may run while server
// threads read.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/threads.h"
#include "server/settings_record.h"

struct FtpSession;

extern ServerSettingsRecord ServerSettings;
extern platform::CriticalSection SettingsLock;

// Whole-word access to one integer setting of ServerSettings.
inline int32_t LoadSetting(int32_t& field) {
  return std::atomic_ref<int32_t>(field).load(std::memory_order_relaxed);
}
inline void StoreSetting(int32_t& field, int32_t value) {
  std::atomic_ref<int32_t>(field).store(value, std::memory_order_relaxed);
}

// What a load does with a hive that holds a value outside its bounds or of the wrong type, or a
// line that cannot be read: vorsendd and vorsendctl refuse it; the window program repairs it.
enum class HiveProblems {
  kRefuse,  // nothing is loaded; the result says why. A key or value name that the hive does not
            // hold by design (a typo) and a hive without the settings key are refused alike, and
            // a hive without "anonym" means anonymous login off
  kRepair,  // the file is kept aside, each failing value takes its repair value (its default, or
            // for anonym and an account's rw the value granting least), an unreadable line is
            // left out, an unknown name is left as it is; each is said on standard error
};

struct SettingsLoadResult {
  bool refused = false;       // kRefuse only: nothing was loaded; `problem` says why
  std::string problem;        // the first problem: "<file>: line N: reason", or
                              // "<file>: \"port\" holds \"2121\" (a string); allowed: ..."
  bool file_differs = false;  // the file does not say what was loaded (a plain-text password, a
                              // missing value, a repaired one): a save would change it
  std::string warning;        // loaded or not: others may read the file (what to do about it)
};

// Fills ServerSettings from the registry as it is read now (platform::RegistryReload makes the
// next read take the file again). Every value is checked with the settings sheet's bounds and
// types; a missing value takes its default; a password stored as plain text is replaced by its
// digest in memory. A refused load leaves ServerSettings untouched. Sessions may run meanwhile:
// the integers change whole, the texts and the accounts together under SettingsLock.
SettingsLoadResult LoadSettings(HiveProblems mode);
// The window program's load: LoadSettings(HiveProblems::kRepair).
void LoadSettings();
// Writes every setting and account to the registry and flushes the hive to its file; true when the
// file was written (the reason of a failure is on standard error).
bool SaveSettings();

// The account lookup of the login: the first enabled slot whose name equals `user` (case counts)
// and whose password is empty or matches `password`. On success sets the session's access mode
// from the account and returns 1; otherwise 0 and the session is unchanged.
int FindAccount(FtpSession* session, const char* user, const char* password);

// Consistent copies of the text settings into fixed buffers (cut to fit, always terminated).
void CopyFolder(char16_t* out, size_t cap);
void CopyWelcome(char16_t* out, size_t cap);
void CopyAccount(int slot, UserAccount* out);
// All ten slots as one consistent copy.
void CopyAccounts(UserAccount (&out)[kAccountSlots]);

// A consistent copy of any text setting of the record.
std::u16string CopyTextSetting(std::u16string ServerSettingsRecord::*field);

// Editor side.
void SetTextSetting(std::u16string ServerSettingsRecord::*field, std::u16string text);
void SetFolder(std::u16string folder);
void SetWelcome(std::u16string welcome);
void SetAccount(int slot, const UserAccount& account);
// Replaces all ten slots in one step (a deletion that moves the later accounts up).
void SetAccounts(const UserAccount (&accounts)[kAccountSlots]);
// Stores `password` (ANSI code page) in `account` as its digest; an empty password stays empty.
// False when the digest cannot be made.
bool SetAccountPassword(UserAccount* account, const char* password);

/*
 * Holds the one settings record in memory, hands out copies of it, and writes it to the registry.
 * Texts and accounts pass in and out under SettingsLock, while integers are read as single atomic
 * words without it. A save copies the guarded part first and writes from the copies, so the
 * registry work does not block logins or the editor. Where both locks are needed, the persist lock
 * is taken before SettingsLock; the reverse order could deadlock with a save.
 */
#include "server/settings.h"

#include <cstring>
#include <iterator>
#include <utility>

#include "platform/codepage.h"
#include "platform/registry.h"
#include "platform/wide_format.h"
#include "platform/wide_string.h"
#include "server/setting_rules.h"
#include "server/settings_tables.h"
#include "session/session.h"

using platform::HKEY;
using platform::HKEY_LOCAL_MACHINE;

ServerSettingsRecord ServerSettings;
platform::CriticalSection SettingsLock;

using settings_tables::AccountInteger;
using settings_tables::kAccountIntegers;
using settings_tables::kNameSuffix;
using settings_tables::kPasswordSuffix;
using settings_tables::kPasswordUnits;
using settings_tables::kSettingsKey;
using settings_tables::SlotValueName;

// A local static is built on the first call, so the lock is ready whatever order the program's
// globals are initialized in.
platform::CriticalSection& settings_tables::SettingsPersistLock() {
  static platform::CriticalSection lock;
  return lock;
}

namespace {

void WriteInteger(HKEY key, const char16_t* name, int32_t value) {
  platform::RegSetValueEx(key, name, platform::REG_DWORD, reinterpret_cast<const uint8_t*>(&value),
                          sizeof(value));
}

void WriteText(HKEY key, const char16_t* name, const char16_t* text) {
  // The size is in bytes and includes the terminator: "ftp" gives (3 + 1) * 2 = 8.
  const uint32_t bytes = static_cast<uint32_t>((platform::WideLength(text) + 1) * sizeof(char16_t));
  platform::RegSetValueEx(key, name, platform::REG_SZ, reinterpret_cast<const uint8_t*>(text),
                          bytes);
}

// Every value, in registry order, from the copies SaveSettings took.
void WriteValues(HKEY key, const char16_t (&texts)[std::size(kTextSettings)][kSettingTextUnits],
                 const UserAccount (&accounts)[kAccountSlots]) {
  for (const IntegerSetting& setting : kIntegerSettings) {
    // Integers come from the live record, not from a copy: one changed during a save is written
    // either old or new, but whole.
    WriteInteger(key, setting.name, LoadSetting(ServerSettings.*setting.field));
  }
  for (const AccountInteger& field : kAccountIntegers) {
    // The slots run inside the fields, so one field is written for all accounts before the next
    // field starts. Swapping the loops would change the registry order.
    for (int i = 0; i < kAccountSlots; ++i) {
      WriteInteger(key, SlotValueName(i, field.suffix).text, accounts[i].*field.field);
    }
  }
  for (size_t t = 0; t < std::size(kTextSettings); ++t) {
    WriteText(key, kTextSettings[t].name, texts[t]);
  }
  for (int i = 0; i < kAccountSlots; ++i) {
    char16_t password[kPasswordUnits];
    platform::AnsiToWide(accounts[i].passwd, password, kPasswordUnits);
    WriteText(key, SlotValueName(i, kPasswordSuffix).text, password);
  }
  // A separate loop, because the names follow after the passwords of all slots.
  for (int i = 0; i < kAccountSlots; ++i) {
    char16_t name[kAccountNameBytes];
    platform::AnsiToWide(accounts[i].id, name, kAccountNameBytes);
    WriteText(key, SlotValueName(i, kNameSuffix).text, name);
  }
}

}  // namespace

bool SaveSettings() {
  // Held until the flush is done, so that two saves cannot mix their values.
  platform::CriticalSectionLock persist(settings_tables::SettingsPersistLock());
  // A text setting is saved as far as 79 units of it fit.
  char16_t texts[std::size(kTextSettings)][kSettingTextUnits];
  UserAccount accounts[kAccountSlots];
  {
    // One lock spans texts and accounts, so the saved set belongs to a single moment; the block
    // ends it before the registry is touched.
    platform::CriticalSectionLock lock(SettingsLock);
    for (size_t t = 0; t < std::size(kTextSettings); ++t) {
      platform::WideCopy(texts[t], kSettingTextUnits, ServerSettings.*kTextSettings[t].field);
    }
    for (int i = 0; i < kAccountSlots; ++i) accounts[i] = ServerSettings.users[i];
  }
  HKEY key = nullptr;
  if (platform::RegCreateKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, &key) == platform::ERROR_SUCCESS) {
    WriteValues(key, texts, accounts);
    platform::RegCloseKey(key);
  }
  return platform::RegFlushKey(HKEY_LOCAL_MACHINE) == platform::ERROR_SUCCESS;
}

int FindAccount(FtpSession* session, const char* user, const char* password) {
  // One copy of the whole table, so that an account moving to another slot is seen once.
  UserAccount table[kAccountSlots];
  // The password checks below run on this copy, without holding SettingsLock.
  CopyAccounts(table);
  const size_t length = std::strlen(password);
  bool checked = false;
  for (const UserAccount& slot : table) {
    if (slot.enabled == 0 || slot.id[0] == 0 || std::strcmp(slot.id, user) != 0) continue;
    // An account with an empty stored password accepts whatever password was sent.
    if (slot.passwd[0] != 0) {
      checked = true;
      // A mismatch moves on to the next slot: if two enabled slots share a name, either password
      // logs in, each with its own slot's access mode.
      if (!platform::VerifyPassword(slot.passwd, password, length)) continue;
    }
    session->access_mode = slot.rw;
    return 1;
  }
  // A name without an account (or with a disabled one) costs a check all the same, so that the
  // time of the refusal does not tell which names exist.
  if (!checked) platform::VerifyDummyPassword(password, length);
  return 0;
}

void CopyFolder(char16_t* out, size_t cap) {
  platform::CriticalSectionLock lock(SettingsLock);
  platform::WideCopy(out, cap, ServerSettings.folder);
}

void CopyWelcome(char16_t* out, size_t cap) {
  platform::CriticalSectionLock lock(SettingsLock);
  platform::WideCopy(out, cap, ServerSettings.welcome);
}

// `slot` indexes the array directly, so it must be from 0 to kAccountSlots - 1.
void CopyAccount(int slot, UserAccount* out) {
  platform::CriticalSectionLock lock(SettingsLock);
  *out = ServerSettings.users[slot];
}

void CopyAccounts(UserAccount (&out)[kAccountSlots]) {
  platform::CriticalSectionLock lock(SettingsLock);
  for (int i = 0; i < kAccountSlots; ++i) out[i] = ServerSettings.users[i];
}

std::u16string CopyTextSetting(std::u16string ServerSettingsRecord::*field) {
  platform::CriticalSectionLock lock(SettingsLock);
  // The returned string is built before the lock is released.
  return ServerSettings.*field;
}

// The swap leaves the old text in the parameter, which outlives the lock, so its memory is freed
// outside SettingsLock.
void SetTextSetting(std::u16string ServerSettingsRecord::*field, std::u16string text) {
  platform::CriticalSectionLock lock(SettingsLock);
  (ServerSettings.*field).swap(text);
}

void SetFolder(std::u16string folder) {
  SetTextSetting(&ServerSettingsRecord::folder, std::move(folder));
}

void SetWelcome(std::u16string welcome) {
  SetTextSetting(&ServerSettingsRecord::welcome, std::move(welcome));
}

void SetAccount(int slot, const UserAccount& account) {
  UserAccount copy = account;
  // Forces a terminator into both fields, since FindAccount and SaveSettings read them as strings.
  copy.id[kAccountNameBytes - 1] = 0;
  copy.passwd[sizeof(copy.passwd) - 1] = 0;
  platform::CriticalSectionLock lock(SettingsLock);
  ServerSettings.users[slot] = copy;
}

void SetAccounts(const UserAccount (&accounts)[kAccountSlots]) {
  // Prepared before locking, so a reader sees the old table or the new one, never a mixture.
  UserAccount copy[kAccountSlots];
  for (int i = 0; i < kAccountSlots; ++i) {
    copy[i] = accounts[i];
    copy[i].id[kAccountNameBytes - 1] = 0;
    copy[i].passwd[sizeof(copy[i].passwd) - 1] = 0;
  }
  platform::CriticalSectionLock lock(SettingsLock);
  for (int i = 0; i < kAccountSlots; ++i) ServerSettings.users[i] = copy[i];
}

// Changes only the caller's record; SetAccount or SetAccounts then puts it in force.
bool SetAccountPassword(UserAccount* account, const char* password) {
  account->passwd[0] = 0;
  if (password[0] == 0) return true;
  return platform::HashPassword(password, std::strlen(password), account->passwd);
}

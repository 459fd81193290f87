#include "server/settings.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "platform/codepage.h"
#include "platform/registry.h"
#include "platform/wide_format.h"
#include "platform/wide_string.h"
#include "server/setting_rules.h"
#include "session/session.h"

using platform::HKEY;
using platform::HKEY_LOCAL_MACHINE;

ServerSettingsRecord ServerSettings;
platform::CriticalSection SettingsLock;

namespace {

constexpr char16_t kSettingsKey[] = u"Software\\BRIVOWARE\\FTPD";

// A stored password in plain text or as a digest; larger than the 80-byte limit of other texts.
constexpr size_t kPasswordUnits = 256;
// Other text values are read through 80 bytes: 39 units and the terminator fit.
constexpr uint32_t kTextReadBytes = 80;

// An account's integer fields, each stored for every slot as "user<slot><suffix>"; in registry
// order, the first field of all slots, then the next.
struct AccountInteger {
  int32_t UserAccount::*field;
  int32_t fallback;
  const char16_t* suffix;
};
constexpr AccountInteger kAccountIntegers[] = {
    {&UserAccount::enabled, 0, u""},
    {&UserAccount::rw, 1, u"_rw"},
};

// The record's text settings, in their registry order, after the integers.
struct TextSetting {
  std::u16string ServerSettingsRecord::*field;
  const char16_t* fallback;
  const char16_t* name;
};
constexpr TextSetting kTextSettings[] = {
    {&ServerSettingsRecord::folder, u"\\", u"folder"},
    {&ServerSettingsRecord::welcome, u"Brivo FTP Server", u"\u6B22\u8FCE"},
};

// The account texts follow, all slots' passwords and then all slots' names.
constexpr char16_t kPasswordSuffix[] = u"_passwd";
constexpr char16_t kNameSuffix[] = u"_id";

// The value name of an account field: "user<slot><suffix>".
struct SlotValueName {
  SlotValueName(int slot, const char16_t* suffix) {
    platform::FormatWideInto(text, sizeof(text) / sizeof(text[0]), u"user%d%s", slot, suffix);
  }
  char16_t text[24];
};

// A password value as read: none, a text (plain or a digest), or one too long to read, which
// locks its account rather than leave it without a password.
struct StoredPassword {
  enum class State { kNone, kText, kLocked } state = State::kNone;
  char16_t text[kPasswordUnits] = {};
};

int32_t ReadInteger(HKEY key, const char16_t* name, int32_t fallback) {
  int32_t value = fallback;
  uint8_t raw[4];
  uint32_t size = sizeof(raw);
  if (key != nullptr &&
      platform::RegQueryValueEx(key, name, nullptr, raw, &size) == platform::ERROR_SUCCESS) {
    // Whatever the value's type, its first bytes are the number (zero-filled when shorter).
    uint8_t padded[4] = {};
    std::memcpy(padded, raw, size < 4 ? size : 4);
    std::memcpy(&value, padded, 4);
  }
  return value;
}

// Reads a text value of at most `limit` bytes with its terminator into `out` (`cap` units).
long ReadText(HKEY key, const char16_t* name, uint32_t limit, char16_t* out, size_t cap) {
  char16_t scratch[kPasswordUnits] = {};
  uint32_t size = std::min<uint32_t>(limit, sizeof(scratch) - sizeof(char16_t));
  const long status = key == nullptr
                          ? platform::ERROR_FILE_NOT_FOUND
                          : platform::RegQueryValueEx(key, name, nullptr,
                                                      reinterpret_cast<uint8_t*>(scratch), &size);
  if (status == platform::ERROR_SUCCESS) {
    scratch[std::min<size_t>(size / sizeof(char16_t), kPasswordUnits - 1)] = 0;
    platform::WideCopy(out, cap, scratch);
  }
  return status;
}

// A text setting: the value, or its fallback when missing or longer than 39 units.
std::u16string ReadTextSetting(HKEY key, const char16_t* name, const char16_t* fallback) {
  char16_t text[kSettingTextUnits];
  if (ReadText(key, name, kTextReadBytes, text, kSettingTextUnits) != platform::ERROR_SUCCESS) {
    return fallback;
  }
  return text;
}

StoredPassword ReadPassword(HKEY key, int slot) {
  StoredPassword stored;
  const long status = ReadText(key, SlotValueName(slot, kPasswordSuffix).text, sizeof(stored.text),
                               stored.text, kPasswordUnits);
  if (status == platform::ERROR_SUCCESS && stored.text[0] != 0) {
    stored.state = StoredPassword::State::kText;
  } else if (status == platform::ERROR_MORE_DATA) {
    stored.state = StoredPassword::State::kLocked;
  }
  return stored;
}

// A stored password into the account's digest field.
void TakePassword(const StoredPassword& stored, UserAccount& account) {
  account.passwd[0] = 0;
  switch (stored.state) {
    case StoredPassword::State::kNone:
      return;
    case StoredPassword::State::kLocked:
      // A digest of random bytes, which no password matches.
      platform::HashRandomPassword(account.passwd);
      return;
    case StoredPassword::State::kText:
      break;
  }
  char narrow[kPasswordUnits * 3];
  platform::WideToAnsi(stored.text, narrow, sizeof(narrow));
  if (platform::IsPasswordDigest(narrow) && std::strlen(narrow) < sizeof(account.passwd)) {
    std::strcpy(account.passwd, narrow);
  } else {
    platform::HashPassword(narrow, std::strlen(narrow), account.passwd);
  }
}

void WriteInteger(HKEY key, const char16_t* name, int32_t value) {
  platform::RegSetValueEx(key, name, platform::REG_DWORD, reinterpret_cast<const uint8_t*>(&value),
                          sizeof(value));
}

void WriteText(HKEY key, const char16_t* name, const char16_t* text) {
  const uint32_t bytes = static_cast<uint32_t>((platform::WideLength(text) + 1) * sizeof(char16_t));
  platform::RegSetValueEx(key, name, platform::REG_SZ, reinterpret_cast<const uint8_t*>(text),
                          bytes);
}

// Every value, in registry order, from the copies SaveSettings took.
void WriteValues(HKEY key, const char16_t (&texts)[std::size(kTextSettings)][kSettingTextUnits],
                 const UserAccount (&accounts)[kAccountSlots]) {
  for (const IntegerSetting& setting : kIntegerSettings) {
    WriteInteger(key, setting.name, LoadSetting(ServerSettings.*setting.field));
  }
  for (const AccountInteger& field : kAccountIntegers) {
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
  for (int i = 0; i < kAccountSlots; ++i) {
    char16_t name[kAccountNameBytes];
    platform::AnsiToWide(accounts[i].id, name, kAccountNameBytes);
    WriteText(key, SlotValueName(i, kNameSuffix).text, name);
  }
}

platform::CriticalSection g_persist_lock;  // one LoadSettings or SaveSettings at a time

}  // namespace

void LoadSettings() {
  platform::CriticalSectionLock persist(g_persist_lock);
  HKEY key = nullptr;
  if (platform::RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, &key) != platform::ERROR_SUCCESS) {
    key = nullptr;  // every value takes its default
  }
  // Integer settings are stored whole, one at a time.
  for (const IntegerSetting& setting : kIntegerSettings) {
    StoreSetting(ServerSettings.*setting.field, ReadInteger(key, setting.name, setting.fallback));
  }
  UserAccount accounts[kAccountSlots];
  for (const AccountInteger& field : kAccountIntegers) {
    for (int i = 0; i < kAccountSlots; ++i) {
      accounts[i].*field.field =
          ReadInteger(key, SlotValueName(i, field.suffix).text, field.fallback);
    }
  }
  std::u16string texts[std::size(kTextSettings)];
  for (size_t t = 0; t < std::size(kTextSettings); ++t) {
    texts[t] = ReadTextSetting(key, kTextSettings[t].name, kTextSettings[t].fallback);
  }
  StoredPassword passwords[kAccountSlots];
  for (int i = 0; i < kAccountSlots; ++i) passwords[i] = ReadPassword(key, i);
  for (int i = 0; i < kAccountSlots; ++i) {
    const std::u16string name = ReadTextSetting(key, SlotValueName(i, kNameSuffix).text, u"");
    // The name field holds 39 bytes and its terminator; a longer name is cut at a character.
    platform::WideToAnsi(name, accounts[i].id, sizeof(accounts[i].id));
    TakePassword(passwords[i], accounts[i]);
  }
  if (key != nullptr) platform::RegCloseKey(key);

  platform::CriticalSectionLock lock(SettingsLock);
  for (size_t t = 0; t < std::size(kTextSettings); ++t) {
    ServerSettings.*kTextSettings[t].field = std::move(texts[t]);
  }
  for (int i = 0; i < kAccountSlots; ++i) ServerSettings.users[i] = accounts[i];
}

void SaveSettings() {
  platform::CriticalSectionLock persist(g_persist_lock);
  // A text setting is saved as far as 79 units of it fit.
  char16_t texts[std::size(kTextSettings)][kSettingTextUnits];
  UserAccount accounts[kAccountSlots];
  {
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
  platform::RegFlushKey(HKEY_LOCAL_MACHINE);
}

int FindAccount(FtpSession* session, const char* user, const char* password) {
  // One copy of the whole table, so that an account moving to another slot is seen once.
  UserAccount table[kAccountSlots];
  CopyAccounts(table);
  for (const UserAccount& slot : table) {
    if (slot.enabled == 0 || slot.id[0] == 0 || std::strcmp(slot.id, user) != 0) continue;
    if (slot.passwd[0] != 0 &&
        !platform::VerifyPassword(slot.passwd, password, std::strlen(password))) {
      continue;
    }
    session->access_mode = slot.rw;
    return 1;
  }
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

void CopyAccount(int slot, UserAccount* out) {
  platform::CriticalSectionLock lock(SettingsLock);
  *out = ServerSettings.users[slot];
}

void CopyAccounts(UserAccount (&out)[kAccountSlots]) {
  platform::CriticalSectionLock lock(SettingsLock);
  for (int i = 0; i < kAccountSlots; ++i) out[i] = ServerSettings.users[i];
}

void SetFolder(std::u16string folder) {
  platform::CriticalSectionLock lock(SettingsLock);
  ServerSettings.folder.swap(folder);
}

void SetWelcome(std::u16string welcome) {
  platform::CriticalSectionLock lock(SettingsLock);
  ServerSettings.welcome.swap(welcome);
}

void SetAccount(int slot, const UserAccount& account) {
  UserAccount copy = account;
  copy.id[kAccountNameBytes - 1] = 0;
  copy.passwd[sizeof(copy.passwd) - 1] = 0;
  platform::CriticalSectionLock lock(SettingsLock);
  ServerSettings.users[slot] = copy;
}

void SetAccounts(const UserAccount (&accounts)[kAccountSlots]) {
  UserAccount copy[kAccountSlots];
  for (int i = 0; i < kAccountSlots; ++i) {
    copy[i] = accounts[i];
    copy[i].id[kAccountNameBytes - 1] = 0;
    copy[i].passwd[sizeof(copy[i].passwd) - 1] = 0;
  }
  platform::CriticalSectionLock lock(SettingsLock);
  for (int i = 0; i < kAccountSlots; ++i) ServerSettings.users[i] = copy[i];
}

bool SetAccountPassword(UserAccount* account, const char* password) {
  account->passwd[0] = 0;
  if (password[0] == 0) return true;
  return platform::HashPassword(password, std::strlen(password), account->passwd);
}

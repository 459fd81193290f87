#include "server/settings.h"

#include <algorithm>
#include <cstring>

#include "platform/codepage.h"
#include "platform/registry.h"
#include "platform/wide_string.h"
#include "session/session.h"

using platform::HKEY;
using platform::HKEY_LOCAL_MACHINE;

ServerSettingsRecord ServerSettings;
platform::CriticalSection SettingsLock;

namespace {

constexpr char16_t kSettingsKey[] = u"Software\\BRIVOWARE\\FTPD";

// A stored password in plain text or as a digest; larger than the 80-byte limit of other texts.
constexpr size_t kPasswordUnits = 256;

struct IntegerEntry {
  int32_t* field;
  int32_t fallback;
  const char16_t* name;
};

struct TextEntry {
  char16_t* buffer;
  size_t units;
  const char16_t* fallback;
  const char16_t* name;
};

// Mirror buffers between the registry and the live strings and accounts.
char16_t g_folder_buffer[kSettingTextUnits];
char16_t g_welcome_buffer[kSettingTextUnits];
char16_t g_name_buffers[kAccountSlots][kSettingTextUnits];
char16_t g_password_buffers[kAccountSlots][kPasswordUnits];
platform::CriticalSection g_persist_lock;  // one LoadSettings or SaveSettings at a time

const char16_t* const kUserEnabled[] = {u"user0", u"user1", u"user2", u"user3", u"user4",
                                        u"user5", u"user6", u"user7", u"user8", u"user9"};
const char16_t* const kUserRw[] = {u"user0_rw", u"user1_rw", u"user2_rw", u"user3_rw", u"user4_rw",
                                   u"user5_rw", u"user6_rw", u"user7_rw", u"user8_rw", u"user9_rw"};
const char16_t* const kUserPasswd[] = {
    u"user0_passwd", u"user1_passwd", u"user2_passwd", u"user3_passwd", u"user4_passwd",
    u"user5_passwd", u"user6_passwd", u"user7_passwd", u"user8_passwd", u"user9_passwd"};
const char16_t* const kUserId[] = {u"user0_id", u"user1_id", u"user2_id", u"user3_id", u"user4_id",
                                   u"user5_id", u"user6_id", u"user7_id", u"user8_id", u"user9_id"};

// The 27 integer values, in their registry order. The account fields live in a shadow copy that
// is exchanged with the live table under SettingsLock.
struct IntegerTable {
  UserAccount shadow[kAccountSlots];
  IntegerEntry entries[28];
};

void BuildIntegerTable(IntegerTable& t) {
  ServerSettingsRecord& s = ServerSettings;
  int n = 0;
  t.entries[n++] = {&s.anonym, 1, u"anonym"};
  t.entries[n++] = {&s.port, 21, u"port"};
  t.entries[n++] = {&s.timeout, 0, u"timeout"};
  t.entries[n++] = {&s.logsize, 100, u"logsize"};
  t.entries[n++] = {&s.logmode, 1, u"logmode"};
  t.entries[n++] = {&s.autolisten, 1, u"autolisten"};
  t.entries[n++] = {&s.poweron, 1, u"poweron"};
  for (int i = 0; i < kAccountSlots; ++i)
    t.entries[n++] = {&t.shadow[i].enabled, 0, kUserEnabled[i]};
  for (int i = 0; i < kAccountSlots; ++i) t.entries[n++] = {&t.shadow[i].rw, 1, kUserRw[i]};
  t.entries[n] = {nullptr, 0, nullptr};
}

// The 22 text values, in their registry order.
void BuildTextTable(TextEntry (&t)[23]) {
  int n = 0;
  t[n++] = {g_folder_buffer, kSettingTextUnits, u"\\", u"folder"};
  t[n++] = {g_welcome_buffer, kSettingTextUnits, u"Brivo FTP Server", u"\u6B22\u8FCE"};
  for (int i = 0; i < kAccountSlots; ++i) {
    t[n++] = {g_password_buffers[i], kPasswordUnits, u"", kUserPasswd[i]};
  }
  for (int i = 0; i < kAccountSlots; ++i) {
    t[n++] = {g_name_buffers[i], kSettingTextUnits, u"", kUserId[i]};
  }
  t[n] = {nullptr, 0, nullptr, nullptr};
}

int32_t ReadInteger(const IntegerEntry& e) {
  HKEY key = nullptr;
  if (platform::RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, &key) != platform::ERROR_SUCCESS) {
    return e.fallback;
  }
  int32_t value = e.fallback;
  uint8_t raw[4];
  uint32_t size = sizeof(raw);
  if (platform::RegQueryValueEx(key, e.name, nullptr, raw, &size) == platform::ERROR_SUCCESS) {
    // Whatever the value's type, its first bytes are the number (zero-filled when shorter).
    uint8_t padded[4] = {};
    std::memcpy(padded, raw, size < 4 ? size : 4);
    std::memcpy(&value, padded, 4);
  }
  platform::RegCloseKey(key);
  return value;
}

// Text values are read through a scratch buffer of 80 bytes (40 units with the terminator);
// a longer value counts as missing. Passwords use a buffer of their own size.
void ReadText(const TextEntry& e) {
  const bool password = e.units == kPasswordUnits;
  char16_t scratch[kPasswordUnits] = {};
  const uint32_t limit = password ? sizeof(scratch) - sizeof(char16_t) : 80;
  const char16_t* result = e.fallback;
  long status = platform::ERROR_FILE_NOT_FOUND;
  HKEY key = nullptr;
  if (platform::RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, &key) == platform::ERROR_SUCCESS) {
    uint32_t size = limit;
    status =
        platform::RegQueryValueEx(key, e.name, nullptr, reinterpret_cast<uint8_t*>(scratch), &size);
    if (status == platform::ERROR_SUCCESS) {
      scratch[std::min<size_t>(size / sizeof(char16_t), kPasswordUnits - 1)] = 0;
      result = scratch;
    }
    platform::RegCloseKey(key);
  }
  if (password && status == platform::ERROR_MORE_DATA) {
    // A password too long to read must not turn into "no password": lock the account instead.
    platform::WideCopy(e.buffer, e.units, u"\x01");
    return;
  }
  platform::WideCopy(e.buffer, e.units, result);
}

// A stored password value into the account's digest field.
void TakePassword(const char16_t* stored, UserAccount& account) {
  account.passwd[0] = 0;
  if (stored[0] == 0) return;
  char narrow[kPasswordUnits * 3];
  if (stored[0] == 1 && stored[1] == 0) {
    // Unreadable: a digest of random bytes, which no password matches.
    platform::HashRandomPassword(account.passwd);
    return;
  }
  platform::WideToAnsi(stored, narrow, sizeof(narrow));
  if (platform::IsPasswordDigest(narrow) && std::strlen(narrow) < sizeof(account.passwd)) {
    std::strcpy(account.passwd, narrow);
  } else {
    platform::HashPassword(narrow, std::strlen(narrow), account.passwd);
  }
}

}  // namespace

void LoadSettings() {
  platform::CriticalSectionLock persist(g_persist_lock);
  IntegerTable ints;
  BuildIntegerTable(ints);
  // Integer settings are stored whole; the account fields go to the shadow first.
  for (IntegerEntry* e = ints.entries; e->field != nullptr; ++e) {
    const int32_t v = ReadInteger(*e);
    StoreSetting(*e->field, v);
  }
  TextEntry texts[23];
  BuildTextTable(texts);
  for (TextEntry* e = texts; e->buffer != nullptr; ++e) ReadText(*e);

  UserAccount accounts[kAccountSlots];
  for (int i = 0; i < kAccountSlots; ++i) {
    accounts[i].enabled = ints.shadow[i].enabled;
    accounts[i].rw = ints.shadow[i].rw;
    // The name field holds 39 bytes and its terminator; a longer name is cut at a character.
    platform::WideToAnsi(g_name_buffers[i], accounts[i].id, sizeof(accounts[i].id));
    TakePassword(g_password_buffers[i], accounts[i]);
  }
  platform::CriticalSectionLock lock(SettingsLock);
  ServerSettings.welcome = g_welcome_buffer;
  ServerSettings.folder = g_folder_buffer;
  for (int i = 0; i < kAccountSlots; ++i) ServerSettings.users[i] = accounts[i];
}

void SaveSettings() {
  platform::CriticalSectionLock persist(g_persist_lock);
  IntegerTable ints;
  BuildIntegerTable(ints);
  {
    platform::CriticalSectionLock lock(SettingsLock);
    platform::WideCopy(g_welcome_buffer, kSettingTextUnits, ServerSettings.welcome);
    platform::WideCopy(g_folder_buffer, kSettingTextUnits, ServerSettings.folder);
    for (int i = 0; i < kAccountSlots; ++i) {
      const UserAccount& a = ServerSettings.users[i];
      ints.shadow[i] = a;
      platform::AnsiToWide(a.id, g_name_buffers[i], kAccountNameBytes);
      platform::AnsiToWide(a.passwd, g_password_buffers[i], kPasswordUnits);
    }
  }
  for (IntegerEntry* e = ints.entries; e->field != nullptr; ++e) {
    HKEY key = nullptr;
    if (platform::RegCreateKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, &key) !=
        platform::ERROR_SUCCESS) {
      continue;
    }
    const int32_t v = LoadSetting(*e->field);
    platform::RegSetValueEx(key, e->name, platform::REG_DWORD, reinterpret_cast<const uint8_t*>(&v),
                            sizeof(v));
    platform::RegCloseKey(key);
  }
  TextEntry texts[23];
  BuildTextTable(texts);
  for (TextEntry* e = texts; e->buffer != nullptr; ++e) {
    HKEY key = nullptr;
    if (platform::RegCreateKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, &key) !=
        platform::ERROR_SUCCESS) {
      continue;
    }
    const uint32_t bytes =
        static_cast<uint32_t>((platform::WideLength(e->buffer) + 1) * sizeof(char16_t));
    platform::RegSetValueEx(key, e->name, platform::REG_SZ,
                            reinterpret_cast<const uint8_t*>(e->buffer), bytes);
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

// The hive layout of the settings that loading and saving share: the key and the account values,
// in their registry order after the settings of setting_rules.h.
//
// Thread contract: constants; SettingsPersistLock orders one load or save at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/threads.h"
#include "platform/wide_format.h"
#include "server/settings_record.h"

namespace settings_tables {

inline constexpr char16_t kSettingsKey[] = u"Software\\BRIVOWARE\\FTPD";
// The key as the hive file names it.
inline constexpr char16_t kSettingsKeyPath[] = u"HKEY_LOCAL_MACHINE\\Software\\BRIVOWARE\\FTPD";

// A stored password in plain text or as a digest; larger than the 80-byte limit of other texts.
inline constexpr size_t kPasswordUnits = 256;

// An account's integer fields, each stored for every slot as "user<slot><suffix>"; in registry
// order, the first field of all slots, then the next. `repair` is what a value that fails its check
// becomes when a hive is repaired: the value that grants least.
struct AccountInteger {
  int32_t UserAccount::*field;
  int32_t fallback;
  int32_t repair;
  const char16_t* suffix;
};
inline constexpr AccountInteger kAccountIntegers[] = {
    {&UserAccount::enabled, 0, 0, u""},
    {&UserAccount::rw, 1, 0, u"_rw"},
};

// The account texts follow, all slots' passwords and then all slots' names.
inline constexpr char16_t kPasswordSuffix[] = u"_passwd";
inline constexpr char16_t kNameSuffix[] = u"_id";

// The value name of an account field: "user<slot><suffix>".
struct SlotValueName {
  SlotValueName(int slot, const char16_t* suffix) {
    platform::FormatWideInto(text, sizeof(text) / sizeof(text[0]), u"user%d%s", slot, suffix);
  }
  char16_t text[24];
};

// One load or save of the settings at a time.
platform::CriticalSection& SettingsPersistLock();

}  // namespace settings_tables

// What each setting may hold. One table names every integer setting of the record with its hive
// value, its default and the values it may take: the bounds the settings sheet checks, which hold
// as well for what a hive holds when it is loaded and for what the command line sets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "server/settings.h"

struct IntegerSetting {
  int32_t ServerSettingsRecord::*field;
  int32_t fallback;
  const char16_t* name;  // the hive value
  int32_t low;           // the allowed values, both ends included
  int32_t high;
};

// In hive order. anonym takes any number (not 0 means on); autolisten and poweron 0 to 2, as the
// Network page keeps them.
inline constexpr IntegerSetting kIntegerSettings[] = {
    {&ServerSettingsRecord::anonym, 1, u"anonym", std::numeric_limits<int32_t>::min(),
     std::numeric_limits<int32_t>::max()},
    {&ServerSettingsRecord::port, 21, u"port", 1, 65535},
    {&ServerSettingsRecord::timeout, 0, u"timeout", 0, 99999},
    {&ServerSettingsRecord::logsize, 100, u"logsize", 10, 400},
    {&ServerSettingsRecord::logmode, 1, u"logmode", 0, 1},
    {&ServerSettingsRecord::autolisten, 1, u"autolisten", 0, 2},
    {&ServerSettingsRecord::poweron, 1, u"poweron", 0, 2},
};

// The longest text setting (folder, welcome) that reads back: 39 units and the terminator fill the
// 80-byte read of a text value.
inline constexpr size_t kSettingTextMaxUnits = 39;

// The table entry of `field`; every integer field of the record has one.
const IntegerSetting& IntegerSettingOf(int32_t ServerSettingsRecord::*field);
// The entry whose hive value is `name` (ASCII case ignored), or null.
const IntegerSetting* FindIntegerSetting(std::u16string_view name);

inline bool SettingAllows(const IntegerSetting& setting, int64_t value) {
  return value >= setting.low && value <= setting.high;
}
// "1 to 65535", or "any number" for a setting that takes every value.
std::string AllowedValuesText(const IntegerSetting& setting);

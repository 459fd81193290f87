#include "server/setting_rules.h"

#include <cstdlib>

#include "platform/wide_string.h"

const IntegerSetting& IntegerSettingOf(int32_t ServerSettingsRecord::*field) {
  for (const IntegerSetting& setting : kIntegerSettings) {
    if (setting.field == field) return setting;
  }
  std::abort();  // a field without an entry is a fault of this table
}

const IntegerSetting* FindIntegerSetting(std::u16string_view name) {
  for (const IntegerSetting& setting : kIntegerSettings) {
    if (platform::WideEqualsIgnoreAsciiCase(setting.name, name)) return &setting;
  }
  return nullptr;
}

const TextSetting* FindTextSetting(std::u16string_view name) {
  for (const TextSetting& setting : kTextSettings) {
    if (platform::WideEqualsIgnoreAsciiCase(setting.name, name) ||
        platform::WideEqualsIgnoreAsciiCase(platform::Utf8ToWide(setting.word), name)) {
      return &setting;
    }
  }
  return nullptr;
}

std::string AllowedValuesText(const IntegerSetting& setting) {
  if (setting.low == std::numeric_limits<int32_t>::min() &&
      setting.high == std::numeric_limits<int32_t>::max()) {
    return "any number";
  }
  return std::to_string(setting.low) + " to " + std::to_string(setting.high);
}

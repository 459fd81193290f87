/*
 * Looks up entries in the two setting tables and holds the checks that one low-to-high range
 * cannot express: the order of the passive ports and the form of the address texts. The lookups
 * hand out references and pointers into the constant tables, so the caller never frees them.
 */
#include "server/setting_rules.h"

#include <cstdlib>

#include "platform/socket_address.h"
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
  return std::string(setting.zero_too ? "0 or " : "") + std::to_string(setting.low) + " to " +
         std::to_string(setting.high);
}

std::string PassiveRangeProblem(int32_t pasvmin, int32_t pasvmax) {
  // The zeros are tested first: 5000 with 0 passes, while 5000 with 4000 yields the message.
  if (pasvmin == 0 || pasvmax == 0 || pasvmin <= pasvmax) return "";
  return "pasvmin (" + std::to_string(pasvmin) + ") is above pasvmax (" + std::to_string(pasvmax) +
         ")";
}

namespace {

bool ReadsAsAddress(const std::u16string& text, platform::SocketAddress* address) {
  for (char16_t c : text) {
    // Refused before the conversion, so the parser gets plain ASCII only.
    if (c > 0x7F) return false;
  }
  return platform::ParseAddress(platform::WideToUtf8(text).c_str(), address);
}

}  // namespace

bool IsListenAddress(const std::u16string& text) {
  platform::SocketAddress address;
  return text.empty() || ReadsAsAddress(text, &address);
}

bool IsPassiveAddress(const std::u16string& text) {
  platform::SocketAddress address;
  return text.empty() || (ReadsAsAddress(text, &address) &&
                          address.family == platform::AddressFamily::kIPv4 && address.address != 0);
}

#include "vorsendctl/settings.h"

#include <cstdlib>
#include <string_view>

#include "vorsendctl/text.h"
#include "platform/wide_string.h"
#include "server/setting_rules.h"
#include "server/settings.h"

namespace {

constexpr char kFolder[] = "folder";
constexpr char kWelcome[] = "welcome";

const IntegerSetting* IntegerNamed(const std::string& name) {
  return FindIntegerSetting(platform::Utf8ToWide(name));
}

bool IsNamed(const std::string& name, const char* text_setting) {
  const std::u16string wide = platform::Utf8ToWide(name);
  if (platform::WideEqualsIgnoreAsciiCase(wide, platform::Utf8ToWide(text_setting))) return true;
  return std::string_view(text_setting) == kWelcome && wide == u"\u6B22\u8FCE";
}

// A decimal number, whole: an optional sign and digits, nothing else. A number beyond the range of
// long long reads as its nearest end, which no setting allows.
bool ParseNumber(const std::string& text, long long* value) {
  const size_t digits = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (digits >= text.size() || text.find_first_not_of("0123456789", digits) != std::string::npos) {
    return false;
  }
  *value = std::strtoll(text.c_str(), nullptr, 10);
  return true;
}

}  // namespace

std::vector<std::string> CtlSettingNames() {
  std::vector<std::string> names;
  for (const IntegerSetting& setting : kIntegerSettings) {
    names.push_back(platform::WideToUtf8(setting.name));
  }
  names.emplace_back(kFolder);
  names.emplace_back(kWelcome);
  return names;
}

bool IsCtlSetting(const std::string& name) {
  return IntegerNamed(name) != nullptr || IsNamed(name, kFolder) || IsNamed(name, kWelcome);
}

std::string CtlSettingLine(const std::string& name) {
  if (const IntegerSetting* setting = IntegerNamed(name)) {
    return platform::WideToUtf8(setting->name) + "=" +
           std::to_string(LoadSetting(ServerSettings.*setting->field));
  }
  char16_t text[kSettingTextUnits];
  if (IsNamed(name, kFolder)) {
    CopyFolder(text, kSettingTextUnits);
    return std::string(kFolder) + "=" + platform::WideToUtf8(text);
  }
  CopyWelcome(text, kSettingTextUnits);
  return std::string(kWelcome) + "=" + platform::WideToUtf8(text);
}

bool SetCtlSetting(const std::string& name, const std::string& value, std::string* refusal) {
  if (const IntegerSetting* setting = IntegerNamed(name)) {
    const std::string setting_name = platform::WideToUtf8(setting->name);
    long long number = 0;
    if (!ParseNumber(value, &number)) {
      *refusal = setting_name + " takes a whole number (" + AllowedValuesText(*setting) +
                 "), not \"" + value + "\"";
      return false;
    }
    if (!SettingAllows(*setting, number)) {
      *refusal = setting_name + " takes " + AllowedValuesText(*setting) + ", not " + value;
      return false;
    }
    StoreSetting(ServerSettings.*setting->field, static_cast<int32_t>(number));
    return true;
  }
  const bool folder = IsNamed(name, kFolder);
  std::u16string text;
  if (!CheckedText(value, folder ? kFolder : kWelcome, &text, refusal)) return false;
  if (text.size() > kSettingTextMaxUnits) {
    *refusal = std::string(folder ? kFolder : kWelcome) + " takes at most " +
               std::to_string(kSettingTextMaxUnits) + " characters (UTF-16 units), not " +
               std::to_string(text.size());
    return false;
  }
  if (folder) {
    SetFolder(std::move(text));
  } else {
    SetWelcome(std::move(text));
  }
  return true;
}

bool IsPortSetting(const std::string& name) {
  return IntegerNamed(name) == &IntegerSettingOf(&ServerSettingsRecord::port);
}

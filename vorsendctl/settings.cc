/*
 * Finds a setting by name in one of two tables, integer or text, and reads or changes the matching
 * field of the global ServerSettings in memory. A lookup tries the integer table first and the
 * text table after it. A change is parsed, checked against the setting's own bounds and, for the
 * passive range, against the other end; the store is the last step, so a refusal leaves the record
 * as it was. The hive file is not written here: the change lasts only once HiveChange::Commit has
 * saved it.
 */
#include "vorsendctl/settings.h"

#include <cstdlib>
#include <utility>

#include "platform/program_face.h"
#include "platform/wide_string.h"
#include "server/setting_rules.h"
#include "server/settings.h"
#include "vorsendctl/text.h"

namespace {

// Null when no integer setting has this name; callers take that as the sign to try the text table.
const IntegerSetting* IntegerNamed(const std::string& name) {
  return FindIntegerSetting(platform::Utf8ToWide(name));
}

const TextSetting* TextNamed(const std::string& name) {
  return FindTextSetting(platform::Utf8ToWide(name));
}

// A decimal number, whole: an optional sign and digits, nothing else. A number beyond the range of
// long long reads as its nearest end, which no setting allows.
bool ParseNumber(const std::string& text, long long* value) {
  // The index where the digits must begin: 1 after a sign, otherwise 0. An empty text (0 >= 0) and
  // a lone "-" (1 >= 1) are refused by the size test, "12a" by the search.
  const size_t digits = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (digits >= text.size() || text.find_first_not_of("0123456789", digits) != std::string::npos) {
    return false;
  }
  *value = std::strtoll(text.c_str(), nullptr, 10);
  return true;
}

// The rule across the passive range's two ends, for a change of one of them to `number`.
bool PassiveRangeHolds(const IntegerSetting& setting, int32_t number, std::string* refusal) {
  // Which end is being changed is told by the field's member pointer, not by its name; a setting
  // that is neither end passes at once.
  const bool low = setting.field == &ServerSettingsRecord::pasvmin;
  if (!low && setting.field != &ServerSettingsRecord::pasvmax) return true;
  // The other end is the stored one, so moving the whole range takes two changes in the right
  // order. From 5000-5010 to 6000-6010, pasvmin=6000 is held against 5010, and the refusal says to
  // set pasvmax first.
  const int32_t other = LoadSetting(
      ServerSettings.*(low ? &ServerSettingsRecord::pasvmax : &ServerSettingsRecord::pasvmin));
  const std::string problem =
      low ? PassiveRangeProblem(number, other) : PassiveRangeProblem(other, number);
  if (problem.empty()) return true;
  *refusal = problem + "; set " + (low ? "pasvmax" : "pasvmin") + " first";
  return false;
}

bool SetInteger(const IntegerSetting& setting, const std::string& value, std::string* refusal) {
  const std::string setting_name = platform::WideToUtf8(setting.name);
  long long number = 0;
  if (!ParseNumber(value, &number)) {
    *refusal = setting_name + " takes a whole number (" + AllowedValuesText(setting) + "), not " +
               platform::QuotedText(value);
    return false;
  }
  // Tested as a long long, before the casts to int32_t below: 4294967317 would otherwise narrow to
  // 21 and pass for a small number.
  if (!SettingAllows(setting, number)) {
    *refusal = setting_name + " takes " + AllowedValuesText(setting) + ", not " +
               platform::EscapedText(value);
    return false;
  }
  if (!PassiveRangeHolds(setting, static_cast<int32_t>(number), refusal)) return false;
  StoreSetting(ServerSettings.*setting.field, static_cast<int32_t>(number));
  return true;
}

// The characters of `text`, a surrogate pair counted once.
size_t CharacterCount(const std::u16string& text) {
  // Counts each unit except the low surrogates (DC00 to DFFF), so a pair counts through its high
  // half: a letter and an emoji are 3 units but 2 characters.
  size_t count = 0;
  for (const char16_t unit : text) count += unit < 0xDC00 || unit > 0xDFFF ? 1 : 0;
  return count;
}

bool StoreText(const TextSetting& setting, const std::string& value, std::string* refusal) {
  std::u16string text;
  if (!CheckedText(value, setting.word, &text, refusal)) return false;
  if (text.size() > kSettingTextMaxUnits) {
    *refusal = std::string(setting.word) + " takes at most " +
               std::to_string(kSettingTextMaxUnits) + " characters, not " +
               std::to_string(CharacterCount(text));
    // The record holds UTF-16: a character beyond U+FFFF takes two of its places.
    if (CharacterCount(text) != text.size()) {
      *refusal += " (a character beyond U+FFFF, such as an emoji, counts as two: " +
                  std::to_string(text.size()) + ")";
    }
    return false;
  }
  // A null `valid` means that the setting has no form of its own and takes what passed the checks
  // above.
  if (setting.valid != nullptr && !setting.valid(text)) {
    *refusal = std::string(setting.word) + " takes " + setting.allowed + ", not " +
               platform::QuotedText(value);
    return false;
  }
  // The text is moved away here, so nothing after this line may read it.
  SetTextSetting(setting.field, std::move(text));
  return true;
}

}  // namespace

std::vector<std::string> CtlSettingNames() {
  std::vector<std::string> names;
  for (const IntegerSetting& setting : kIntegerSettings) {
    names.push_back(platform::WideToUtf8(setting.name));
  }
  for (const TextSetting& setting : kTextSettings) names.emplace_back(setting.word);
  return names;
}

bool IsCtlSetting(const std::string& name) {
  return IntegerNamed(name) != nullptr || TextNamed(name) != nullptr;
}

std::string CtlSettingLine(const std::string& name) {
  if (const IntegerSetting* setting = IntegerNamed(name)) {
    return platform::WideToUtf8(setting->name) + "=" +
           std::to_string(LoadSetting(ServerSettings.*setting->field));
  }
  // The caller must have had the name accepted by IsCtlSetting: for an unknown name the lookup
  // gives null, which is dereferenced here. SetCtlSetting relies on the same.
  const TextSetting& setting = *TextNamed(name);
  return std::string(setting.word) + "=" + platform::WideToUtf8(CopyTextSetting(setting.field));
}

bool SetCtlSetting(const std::string& name, const std::string& value, std::string* refusal) {
  if (const IntegerSetting* setting = IntegerNamed(name))
    return SetInteger(*setting, value, refusal);
  return StoreText(*TextNamed(name), value, refusal);
}

const char* WhatWaitsForStart(const std::string& name) {
  // Compares the addresses of table rows, not spellings, so each spelling that the lookup accepts
  // gives the same answer. A name that is no integer setting gives null, which equals no row's
  // address.
  if (IntegerNamed(name) == &IntegerSettingOf(&ServerSettingsRecord::port)) return "port";
  const TextSetting* text = TextNamed(name);
  if (text != nullptr && text->field == &ServerSettingsRecord::listen) return "listening address";
  return nullptr;
}

bool IsAnonymSetting(const std::string& name) {
  return IntegerNamed(name) == &IntegerSettingOf(&ServerSettingsRecord::anonym);
}

bool IsFolderSetting(const std::string& name) {
  return TextNamed(name) != nullptr && TextNamed(name)->field == &ServerSettingsRecord::folder;
}

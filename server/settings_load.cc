// LoadSettings: every value of the hive read and checked into a scratch record, which replaces
// ServerSettings only when the load is not refused.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/hive.h"
#include "platform/program_face.h"
#include "platform/registry.h"
#include "platform/wide_string.h"
#include "server/setting_names.h"
#include "server/setting_rules.h"
#include "server/settings.h"
#include "server/settings_tables.h"

using platform::HKEY;
using settings_tables::AccountInteger;
using settings_tables::kAccountIntegers;
using settings_tables::kNameSuffix;
using settings_tables::kPasswordSuffix;
using settings_tables::kPasswordUnits;
using settings_tables::SlotValueName;

namespace {

// A failing anonym becomes "off": a value the operator meant to set never opens the server wider.
constexpr int32_t kAnonymRepair = 0;
// The administrator's programs open anonymous access only where the hive says so.
constexpr int32_t kAnonymAbsentWhenRefusing = 0;
// Shown of a text that a message quotes.
constexpr size_t kQuotedUnits = 60;

// One value as the hive holds it.
struct RawValue {
  bool found = false;
  uint32_t type = 0;
  std::vector<uint8_t> data;
};

RawValue ReadRaw(HKEY key, const char16_t* name) {
  RawValue v;
  uint32_t size = 0;
  if (key == nullptr ||
      platform::RegQueryValueEx(key, name, &v.type, nullptr, &size) != platform::ERROR_SUCCESS) {
    return v;
  }
  v.data.resize(size);
  if (platform::RegQueryValueEx(key, name, &v.type, v.data.data(), &size) !=
      platform::ERROR_SUCCESS) {
    return v;
  }
  v.data.resize(size);
  v.found = true;
  return v;
}

bool IsDword(const RawValue& v) { return v.type == platform::REG_DWORD && v.data.size() == 4; }

int32_t DwordOf(const RawValue& v) {
  int32_t n;
  std::memcpy(&n, v.data.data(), 4);
  return n;
}

// The text of a REG_SZ, up to its terminator.
std::u16string TextOf(const RawValue& v) {
  std::u16string text(v.data.size() / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), v.data.data(), text.size() * 2);
  const size_t end = text.find(u'\0');
  if (end != std::u16string::npos) text.resize(end);
  return text;
}

// A text as a message shows it: quoted, control characters as "?", a long one cut.
std::string Quoted(std::u16string_view text) {
  std::u16string shown(text.substr(0, kQuotedUnits));
  for (char16_t& c : shown) {
    if (c < 0x20 || c == 0x7F) c = u'?';
  }
  return "\"" + platform::WideToUtf8(shown) + (text.size() > kQuotedUnits ? "...\"" : "\"");
}

// What a value holds, for a message: `70000 (dword:00011170)`, `"2121" (a string)`.
std::string Holds(const RawValue& v) {
  char buf[96];
  if (IsDword(v)) {
    const int32_t n = DwordOf(v);
    std::snprintf(buf, sizeof(buf), "%d (dword:%08x)", n, static_cast<uint32_t>(n));
    return buf;
  }
  if (v.type == platform::REG_SZ) return Quoted(TextOf(v)) + " (a string)";
  std::snprintf(buf, sizeof(buf), "a value of type hex(%x) of %zu bytes", v.type, v.data.size());
  return buf;
}

std::string NumberAllowed(const IntegerSetting& setting) {
  const std::string range = AllowedValuesText(setting);
  return range == "any number" ? "a number (dword), any" : "a number (dword) " + range;
}

// "line 3: \"port\": dword: takes 1 to 8 hexadecimal digits"
std::string SkippedLineText(const platform::HiveLineProblem& line) {
  const std::string value =
      line.names_a_value ? "\"" + platform::WideToUtf8(line.value_name) + "\": " : "";
  return "line " + std::to_string(line.line) + ": " + value + line.reason;
}

// The problems of one load, and what it finds that the file does not say.
class LoadCheck {
 public:
  explicit LoadCheck(const platform::HiveReadReport& report) : file_(report.path) {
    for (const platform::HiveLineProblem& line : report.skipped) {
      Problem(SkippedLineText(line), "the line is left out");
      if (line.names_a_value &&
          platform::WideEqualsIgnoreAsciiCase(line.key, settings_tables::kSettingsKeyPath)) {
        skipped_names_.push_back(line.value_name);
      }
    }
  }

  // The value's text in the file says what the load makes of it, or not.
  void Differs() { differs_ = true; }
  // A value that fails its check: what it holds, what is allowed, and what a repair makes of it.
  void Fails(const char16_t* name, const std::string& holds, const std::string& allowed,
             const std::string& repair) {
    Problem("\"" + platform::WideToUtf8(name) + "\" holds " + holds + "; allowed: " + allowed,
            "using " + repair);
  }
  // A value that is not in the hive: whether its line was there and could not be read.
  bool LineWasSkipped(const char16_t* name) const {
    for (const std::u16string& skipped : skipped_names_) {
      if (platform::WideEqualsIgnoreAsciiCase(skipped, name)) return true;
    }
    return false;
  }

  bool failed() const { return !problems_.empty(); }
  bool differs() const { return differs_ || failed(); }
  const std::string& first_problem() const { return problems_.front(); }
  // Standard error, for a repair: each problem with what became of it.
  void ReportRepairs() const {
    for (size_t i = 0; i < problems_.size(); ++i) {
      std::fprintf(stderr, "%s: %s; %s\n", platform::ProgramName(), problems_[i].c_str(),
                   repairs_[i].c_str());
    }
  }

 private:
  void Problem(const std::string& what, const std::string& repair) {
    problems_.push_back(file_ + ": " + what);
    repairs_.push_back(repair);
  }

  std::string file_;
  std::vector<std::u16string> skipped_names_;
  std::vector<std::string> problems_;
  std::vector<std::string> repairs_;
  bool differs_ = false;
};

// A DWORD that `bounds` allows; anything else fails and takes `repair`.
int32_t ReadNumber(HKEY key, LoadCheck& check, const char16_t* name, int32_t fallback,
                   int32_t repair, const std::string& allowed, const IntegerSetting& bounds) {
  const RawValue v = ReadRaw(key, name);
  if (!v.found) {
    check.Differs();
    return check.LineWasSkipped(name) ? repair : fallback;
  }
  if (IsDword(v) && SettingAllows(bounds, DwordOf(v))) return DwordOf(v);
  check.Fails(name, Holds(v), allowed, std::to_string(repair));
  return repair;
}

// A text setting of at most 39 units, of the form it must have.
std::u16string ReadSettingText(HKEY key, LoadCheck& check, const TextSetting& setting) {
  const char16_t* name = setting.name;
  const char16_t* fallback = setting.fallback;
  const RawValue v = ReadRaw(key, name);
  if (!v.found) {
    check.Differs();
    return fallback;
  }
  const std::string allowed =
      "a string of at most " + std::to_string(kSettingTextMaxUnits) + " characters";
  const std::string repair = Quoted(fallback);
  if (v.type != platform::REG_SZ) {
    check.Fails(name, Holds(v), allowed, repair);
    return fallback;
  }
  std::u16string text = TextOf(v);
  if (text.size() > kSettingTextMaxUnits) {
    check.Fails(name, Quoted(text) + " (" + std::to_string(text.size()) + " characters)", allowed,
                repair);
    return fallback;
  }
  if (setting.valid != nullptr && !setting.valid(text)) {
    check.Fails(name, Quoted(text), setting.allowed, repair);
    return fallback;
  }
  return text;
}

// An account name of at most 39 bytes in the ANSI code page, into `out`.
void ReadAccountName(HKEY key, LoadCheck& check, int slot, char (&out)[kAccountNameBytes]) {
  out[0] = 0;
  const SlotValueName name(slot, kNameSuffix);
  const RawValue v = ReadRaw(key, name.text);
  if (!v.found) {
    check.Differs();
    return;
  }
  const std::string allowed = "a string of at most " + std::to_string(kAccountNameBytes - 1) +
                              " bytes in code page " + std::to_string(platform::AnsiCodePage());
  const std::string repair = "no name (the slot is free)";
  if (v.type != platform::REG_SZ) {
    check.Fails(name.text, Holds(v), allowed, repair);
    return;
  }
  const std::u16string text = TextOf(v);
  // Large enough for any name that fits and for a few bytes more, to see that one does not.
  char narrow[kAccountNameBytes * 4];
  platform::WideToAnsi(text, narrow, sizeof(narrow));
  const size_t bytes = std::strlen(narrow);
  if (bytes > kAccountNameBytes - 1 || text.size() > kAccountNameBytes - 1) {
    // Too many bytes in the code page, or too many characters to read back (39 and the
    // terminator fill the 80-byte read of a text value).
    const std::string size =
        bytes > kAccountNameBytes - 1
            ? (bytes >= sizeof(narrow) - 4 ? "more than " : "") + std::to_string(bytes) + " bytes"
            : std::to_string(text.size()) + " characters";
    check.Fails(name.text, Quoted(text) + " (" + size + ")", allowed, repair);
    return;
  }
  std::memcpy(out, narrow, bytes + 1);
}

// An account's password into its digest field: empty (none), a digest as stored, or the digest
// of a plain-text one. A value that fails locks the account rather than leave it open.
void ReadAccountPassword(HKEY key, LoadCheck& check, int slot, UserAccount& account) {
  account.passwd[0] = 0;
  const SlotValueName name(slot, kPasswordSuffix);
  const RawValue v = ReadRaw(key, name.text);
  if (!v.found) {
    check.Differs();
    if (check.LineWasSkipped(name.text)) platform::HashRandomPassword(account.passwd);
    return;
  }
  const std::string allowed =
      "a password or its digest of at most " + std::to_string(kPasswordUnits - 1) + " characters";
  const std::string repair = "a password nobody knows (the account is locked)";
  const std::u16string text = v.type == platform::REG_SZ ? TextOf(v) : std::u16string();
  if (v.type != platform::REG_SZ || text.size() > kPasswordUnits - 1) {
    // Never quoted: the value may be a password.
    check.Fails(name.text,
                v.type == platform::REG_SZ
                    ? "a string of " + std::to_string(text.size()) + " characters"
                    : (IsDword(v) ? std::string("a number (dword)") : "a value of another type"),
                allowed, repair);
    platform::HashRandomPassword(account.passwd);
    return;
  }
  if (text.empty()) return;
  char narrow[kPasswordUnits * 3];
  platform::WideToAnsi(text, narrow, sizeof(narrow));
  if (platform::IsPasswordDigest(narrow) && std::strlen(narrow) < sizeof(account.passwd)) {
    std::strcpy(account.passwd, narrow);
    return;
  }
  check.Differs();  // stored as plain text: the file is to hold its digest
  platform::HashPassword(narrow, std::strlen(narrow), account.passwd);
}

// What a load reads, before it replaces ServerSettings.
struct ScratchSettings {
  int32_t integers[std::size(kIntegerSettings)] = {};
  std::u16string texts[std::size(kTextSettings)];
  UserAccount accounts[kAccountSlots];
};

int32_t& ScratchInteger(ScratchSettings& scratch, int32_t ServerSettingsRecord::*field) {
  return scratch.integers[&IntegerSettingOf(field) - kIntegerSettings];
}

// The two ends of the passive range go together; a range upside down is no range at all.
void CheckPassiveRange(LoadCheck& check, ScratchSettings& scratch) {
  int32_t& low = ScratchInteger(scratch, &ServerSettingsRecord::pasvmin);
  int32_t& high = ScratchInteger(scratch, &ServerSettingsRecord::pasvmax);
  const std::string problem = PassiveRangeProblem(low, high);
  if (problem.empty()) return;
  check.Fails(u"pasvmin", std::to_string(low) + " and \"pasvmax\" holds " + std::to_string(high),
              "pasvmin at most pasvmax", "0 for both (the system's ports)");
  low = 0;
  high = 0;
}

void ReadAll(HKEY key, HiveProblems mode, LoadCheck& check, ScratchSettings& out) {
  for (size_t i = 0; i < std::size(kIntegerSettings); ++i) {
    const IntegerSetting& setting = kIntegerSettings[i];
    const bool anonym = setting.field == &ServerSettingsRecord::anonym;
    const int32_t repair = anonym ? kAnonymRepair : setting.fallback;
    const int32_t fallback =
        anonym && mode == HiveProblems::kRefuse ? kAnonymAbsentWhenRefusing : setting.fallback;
    out.integers[i] =
        ReadNumber(key, check, setting.name, fallback, repair, NumberAllowed(setting), setting);
  }
  const IntegerSetting any_number = {
      nullptr, 0, u"", std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
      ""};
  for (const AccountInteger& field : kAccountIntegers) {
    for (int slot = 0; slot < kAccountSlots; ++slot) {
      out.accounts[slot].*field.field =
          ReadNumber(key, check, SlotValueName(slot, field.suffix).text, field.fallback,
                     field.repair, NumberAllowed(any_number), any_number);
    }
  }
  for (size_t t = 0; t < std::size(kTextSettings); ++t) {
    out.texts[t] = ReadSettingText(key, check, kTextSettings[t]);
  }
  CheckPassiveRange(check, out);
  for (int slot = 0; slot < kAccountSlots; ++slot) {
    ReadAccountPassword(key, check, slot, out.accounts[slot]);
  }
  for (int slot = 0; slot < kAccountSlots; ++slot) {
    ReadAccountName(key, check, slot, out.accounts[slot].id);
  }
}

void Apply(ScratchSettings& scratch) {
  // Integer settings are stored whole, one at a time.
  for (size_t i = 0; i < std::size(kIntegerSettings); ++i) {
    StoreSetting(ServerSettings.*kIntegerSettings[i].field, scratch.integers[i]);
  }
  platform::CriticalSectionLock lock(SettingsLock);
  for (size_t t = 0; t < std::size(kTextSettings); ++t) {
    ServerSettings.*kTextSettings[t].field = std::move(scratch.texts[t]);
  }
  for (int i = 0; i < kAccountSlots; ++i) ServerSettings.users[i] = scratch.accounts[i];
}

std::string Bracketed(std::u16string_view key) { return "[" + platform::WideToUtf8(key) + "]"; }

// The keys and value names of the file that the hive does not hold by design: a key other than the
// settings' and the code page's, a value of the settings key that is no setting, no settings key
// at all. Each names its line and, where one is close, the name meant.
std::vector<std::string> UnknownNames(const platform::HiveReadReport& report) {
  std::vector<std::string> problems;
  if (report.state != platform::HiveReadReport::State::kRead) return problems;
  const std::u16string keys[] = {settings_tables::kSettingsKeyPath,
                                 std::u16string(u"HKEY_LOCAL_MACHINE\\") + platform::kCodePageKey};
  auto is_settings_key = [&](std::u16string_view path) {
    return platform::WideEqualsIgnoreAsciiCase(path, keys[0]);
  };
  bool settings_key_seen = false;
  for (const platform::HiveReadReport::Name& name : report.names) {
    const std::string line = "line " + std::to_string(name.line) + ": ";
    if (!name.names_a_value) {
      if (is_settings_key(name.key)) {
        settings_key_seen = true;
      } else if (!platform::WideEqualsIgnoreAsciiCase(name.key, keys[1])) {
        const std::u16string meant = ClosestName(name.key, keys, std::size(keys));
        problems.push_back(line + Bracketed(name.key) + " is not a key of this hive" +
                           (meant.empty() ? "" : "; did you mean " + Bracketed(meant) + "?"));
      }
      continue;
    }
    if (!is_settings_key(name.key) || IsSettingsValueName(name.value_name)) continue;
    if (name.value_name.empty()) {
      problems.push_back(line + "the key's default value (@) is not a setting");
      continue;
    }
    const std::u16string meant = ClosestSettingsValueName(name.value_name);
    problems.push_back(line + Quoted(name.value_name) + " is not a setting" +
                       (meant.empty() ? "" : "; did you mean " + Quoted(meant) + "?"));
  }
  if (!settings_key_seen) {
    problems.push_back("holds no settings: the key " + Bracketed(keys[0]) + " is missing");
  }
  return problems;
}

// A repair starts with a copy of the file as it was, so that nothing the operator wrote is lost
// when the repaired settings are saved.
void KeepAside(const std::string& file) {
  std::string kept, error;
  if (platform::RegistryKeepFileAside(&kept, &error)) {
    std::fprintf(stderr, "%s: the registry hive %s is kept as %s\n", platform::ProgramName(),
                 file.c_str(), kept.c_str());
  } else {
    std::fprintf(stderr, "%s: the registry hive %s cannot be kept aside: %s\n",
                 platform::ProgramName(), file.c_str(), error.c_str());
  }
}

}  // namespace

SettingsLoadResult LoadSettings(HiveProblems mode) {
  platform::CriticalSectionLock persist(settings_tables::SettingsPersistLock());
  SettingsLoadResult result;
  const platform::HiveReadReport report = platform::RegistryReadReport();
  result.warning = report.warning;
  using State = platform::HiveReadReport::State;
  if (report.state == State::kUnreadable || report.state == State::kNotAHive) {
    const std::string why =
        report.state == State::kUnreadable ? "cannot be read: " + report.reason : report.reason;
    if (mode == HiveProblems::kRefuse) {
      result.refused = true;
      result.problem = report.path + ": " + why;
      return result;
    }
    if (report.state == State::kNotAHive) {
      KeepAside(report.path);
      std::fprintf(stderr, "%s: the registry hive %s cannot be parsed (%s); using defaults\n",
                   platform::ProgramName(), report.path.c_str(), why.c_str());
    } else {
      std::fprintf(stderr, "%s: cannot read the registry hive %s: %s; using defaults\n",
                   platform::ProgramName(), report.path.c_str(), report.reason.c_str());
    }
  }
  const std::vector<std::string> unknown = UnknownNames(report);
  if (!unknown.empty() && mode == HiveProblems::kRefuse) {
    result.refused = true;
    // A line that cannot be read at all is said first.
    result.problem =
        report.path + ": " +
        (report.skipped.empty() ? unknown.front() : SkippedLineText(report.skipped[0]));
    return result;
  }
  for (const std::string& problem : unknown) {
    std::fprintf(stderr, "%s: %s: %s; left as it is\n", platform::ProgramName(),
                 report.path.c_str(), problem.c_str());
  }
  HKEY key = nullptr;
  if (platform::RegOpenKeyEx(platform::HKEY_LOCAL_MACHINE, settings_tables::kSettingsKey, &key) !=
      platform::ERROR_SUCCESS) {
    key = nullptr;  // every value takes its default
  }
  LoadCheck check(report);
  ScratchSettings scratch;
  ReadAll(key, mode, check, scratch);
  if (key != nullptr) platform::RegCloseKey(key);

  result.file_differs = check.differs();
  if (check.failed()) {
    result.problem = check.first_problem();
    if (mode == HiveProblems::kRefuse) {
      result.refused = true;
      return result;
    }
    KeepAside(report.path);
    check.ReportRepairs();
  }
  Apply(scratch);
  return result;
}

void LoadSettings() {
  const SettingsLoadResult loaded = LoadSettings(HiveProblems::kRepair);
  if (!loaded.warning.empty())
    std::fprintf(stderr, "%s: warning: %s\n", platform::ProgramName(), loaded.warning.c_str());
}

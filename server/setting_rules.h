// What each setting is and may hold, described once: one table names every integer setting of the
// record with its hive value, its default, the values it may take (the bounds the settings sheet
// checks, which hold as well for what a hive holds when it is loaded and for what the command line
// sets) and what it means; a second table does the same for the text settings. Loading, saving,
// vorsendctl's get, set and help all walk these tables.
//
// Thread contract: constants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "server/settings_record.h"

struct IntegerSetting {
  int32_t ServerSettingsRecord::*field;
  int32_t fallback;
  const char16_t* name;  // the hive value
  int32_t low;           // the allowed values, both ends included
  int32_t high;
  const char* meaning;    // for the operator, as vorsendctl's help shows it ("\n" between lines)
  bool zero_too = false;  // 0 is allowed as well: the setting's "none"
};

// The lowest passive port a range of the settings may start at: the ports below are the
// privileged ones, which servers of their own listen on.
inline constexpr int32_t kLowestPassivePort = 1024;

// In hive order. anonym takes any number (not 0 means on); autolisten and poweron 0 to 2, as the
// Network page keeps them.
inline constexpr IntegerSetting kIntegerSettings[] = {
    {&ServerSettingsRecord::anonym, 1, u"anonym", std::numeric_limits<int32_t>::min(),
     std::numeric_limits<int32_t>::max(), "anonymous login: 0 off, 1 on"},
    {&ServerSettingsRecord::port, 21, u"port", 1, 65535, "the listening port"},
    {&ServerSettingsRecord::timeout, 0, u"timeout", 0, 99999,
     "idle timeout of a connection in seconds, 0 = none"},
    {&ServerSettingsRecord::logsize, 100, u"logsize", 10, 400,
     "lines the window's activity log keeps"},
    {&ServerSettingsRecord::logmode, 1, u"logmode", 0, 1,
     "the log the window shows: 1 the user log, 0 the activity log"},
    {&ServerSettingsRecord::autolisten, 1, u"autolisten", 0, 2,
     "whether the window starts the server when it opens: 0 no, 1 yes,\n"
     "2 yes (its settings sheet shows the box half checked)"},
    {&ServerSettingsRecord::poweron, 1, u"poweron", 0, 2,
     "whether the window keeps the machine awake while serving: 0 no,\n"
     "1 yes, 2 yes (its settings sheet shows the box half checked)"},
    {&ServerSettingsRecord::tls, 1, u"tls", 0, 2,
     "FTP over TLS: 0 off, 1 offered, 2 required for logins and\n"
     "transfers"},
    {&ServerSettingsRecord::tlsreuse, 1, u"tlsreuse", 0, 1,
     "whether a protected data connection must resume its control\n"
     "connection's TLS session: 1 yes, 0 no"},
    {&ServerSettingsRecord::pasvmin, 0, u"pasvmin", kLowestPassivePort, 65535,
     "the lowest port of passive data connections (at most\npasvmax), 0 = none", true},
    {&ServerSettingsRecord::pasvmax, 0, u"pasvmax", kLowestPassivePort, 65535,
     "the highest port of passive data connections,\n0 = none", true},
};

// The address settings: "listen", empty or an address of either family; "pasvaddr", empty or an
// IPv4 address other than 0.0.0.0.
bool IsListenAddress(const std::u16string& text);
bool IsPassiveAddress(const std::u16string& text);

// A text setting of the record: its hive value, the name the command line gives it (the hive
// value, or an ASCII word for a value named in other letters), its default and its meaning.
struct TextSetting {
  std::u16string ServerSettingsRecord::*field;
  const char16_t* fallback;
  const char16_t* name;  // the hive value
  const char* word;      // vorsendctl's name of it
  const char* meaning;
  bool (*valid)(const std::u16string& text) = nullptr;  // what it must be beyond its length
  const char* allowed = nullptr;                        // that, for a message
};

// In hive order, after the integers (and before the account texts).
inline constexpr TextSetting kTextSettings[] = {
    {&ServerSettingsRecord::folder, u"\\", u"folder", "folder",
     "the login directory: an absolute device path of a folder that\n"
     "exists in storage, such as \\ or \\pub"},
    {&ServerSettingsRecord::welcome, u"Brivo FTP Server", u"\u6B22\u8FCE", "welcome",
     "the greeting (the hive value \"\u6B22\u8FCE\")"},
    {&ServerSettingsRecord::listen, u"", u"listen", "listen",
     "the address to listen on: empty for every one, IPv4 and IPv6", IsListenAddress,
     "empty (every address) or an IPv4 or IPv6 address"},
    {&ServerSettingsRecord::pasvaddr, u"", u"pasvaddr", "pasvaddr",
     "the IPv4 address PASV announces: empty for the one the\nclient reached", IsPassiveAddress,
     "empty (the address the client reached) or an IPv4 address"},
};

// The longest text setting (folder, welcome) that reads back: 39 units and the terminator fill the
// 80-byte read of a text value.
inline constexpr size_t kSettingTextMaxUnits = 39;

// The table entry of `field`; every integer field of the record has one.
const IntegerSetting& IntegerSettingOf(int32_t ServerSettingsRecord::*field);
// The entry whose hive value is `name` (ASCII case ignored), or null.
const IntegerSetting* FindIntegerSetting(std::u16string_view name);
// The text setting whose hive value or command-line word is `name` (ASCII case ignored), or null.
const TextSetting* FindTextSetting(std::u16string_view name);

inline bool SettingAllows(const IntegerSetting& setting, int64_t value) {
  return (value >= setting.low && value <= setting.high) || (setting.zero_too && value == 0);
}
// "1 to 65535", "0 or 1024 to 65535", or "any number" for a setting that takes every value.
std::string AllowedValuesText(const IntegerSetting& setting);

// The passive range's rule across its two ends: empty when pasvmin and pasvmax go together (either
// one 0, or pasvmin at most pasvmax), else what is wrong.
std::string PassiveRangeProblem(int32_t pasvmin, int32_t pasvmax);

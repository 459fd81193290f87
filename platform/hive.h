// The registry hive as text: a regedit-style file ("Windows Registry Editor Version 5.00", [key]
// sections, "name"="text" and "name"=dword:0000000f values) and its model in memory.
//
// Strings are REG_SZ with \\ and \" escapes; a string that holds a control character, no
// terminator or an odd byte count is written as hex(1): bytes so that it reads back exactly.
// hex: and hex(N): values (with "\" line continuations) are read as well.
//
// Thread contract: plain values; the caller serialises access (the registry does).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

constexpr uint32_t kRegNone = 0;
constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;

struct HiveValue {
  std::u16string name;
  uint32_t type = kRegNone;
  std::vector<uint8_t> data;
  size_t line = 0;  // the line of the text it was read from; 0 when set in memory
};

struct HiveKey {
  std::u16string path;  // full path, e.g. HKEY_LOCAL_MACHINE\Software\BRIVOWARE\FTPD
  std::vector<HiveValue> values;
  size_t line = 0;  // the line of the text that names it first; 0 when made in memory

  HiveValue* FindValue(std::u16string_view name);
  HiveValue& SetValue(std::u16string_view name, uint32_t type, const uint8_t* data, size_t size);
};

struct Hive {
  std::vector<HiveKey> keys;

  // Key and value names compare without regard to ASCII letter case, as the registry does.
  HiveKey* FindKey(std::u16string_view path);
  HiveKey& FindOrAddKey(std::u16string_view path);
};

// A line of a hive text that cannot be read. The line is left out; the rest of the text is read.
struct HiveLineProblem {
  size_t line = 0;             // its number, from 1 (the first line of a continued value)
  std::string reason;          // "dword: takes 1 to 8 hexadecimal digits", "value outside a key"
  std::u16string key;          // the key it stands in; empty outside a key
  std::u16string value_name;   // the value it names, when that much of it can be read
  bool names_a_value = false;  // value_name holds what the line names
};

// Parses `text` into `out`: UTF-8 (a BOM accepted) or UTF-16 little-endian with its BOM, as
// regedit exports it. Each line that cannot be read is left out and reported in `skipped`. False,
// with `*error` saying why and `out` empty, when the text is not a hive at all (no header, or
// UTF-16 of an odd length).
bool ParseHiveSkippingBadLines(std::string_view text, Hive& out,
                               std::vector<HiveLineProblem>* skipped, std::string* error);
// The whole text or nothing: false at the first line that cannot be read, with `*error` naming
// it ("line 3: dword: takes 1 to 8 hexadecimal digits"); `out` is then unspecified.
bool ParseHive(std::string_view text, Hive& out, std::string* error);

std::string SerializeHive(const Hive& hive);

}  // namespace platform

#include "platform/hive.h"

#include <cstdio>
#include <cstring>

#include "platform/wide_string.h"

namespace platform {

HiveValue* HiveKey::FindValue(std::u16string_view name) {
  for (HiveValue& v : values) {
    if (WideEqualsIgnoreAsciiCase(v.name, name)) return &v;
  }
  return nullptr;
}

HiveValue& HiveKey::SetValue(std::u16string_view name, uint32_t type, const uint8_t* data,
                             size_t size) {
  // An existing value keeps its place and the spelling of its name; only type and data change.
  // `data` must not point into that same value, since assign overwrites it.
  HiveValue* v = FindValue(name);
  if (v == nullptr) {
    values.push_back(HiveValue{std::u16string(name), type, {}});
    v = &values.back();
  }
  v->type = type;
  v->data.assign(data, data + size);
  return *v;
}

HiveKey* Hive::FindKey(std::u16string_view path) {
  for (HiveKey& k : keys) {
    if (WideEqualsIgnoreAsciiCase(k.path, path)) return &k;
  }
  return nullptr;
}

HiveKey& Hive::FindOrAddKey(std::u16string_view path) {
  // A key that appears twice keeps its first spelling, and the values of both sections gather
  // under it.
  if (HiveKey* k = FindKey(path)) return *k;
  keys.push_back(HiveKey{std::u16string(path), {}});
  return keys.back();
}

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // Lines are split at "\n" alone, so the "\r" of a CRLF ending is removed here.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted string with \\ and \" escapes from the start of `s`; advances `s` past it.
bool ReadQuoted(std::string_view& s, std::string& out) {
  if (s.empty() || s.front() != '"') return false;
  out.clear();
  size_t i = 1;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') break;
    if (c == '\\') {
      if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) return false;
      out.push_back(s[++i]);
    } else {
      out.push_back(c);
    }
  }
  // The loop ran to the end without a closing quote. `s` is moved only on success, so a failed
  // call leaves it as it was.
  if (i >= s.size()) return false;
  s.remove_prefix(i + 1);
  return true;
}

bool ReadHexBytes(std::string_view s, std::vector<uint8_t>& out) {
  out.clear();
  s = Trim(s);
  // An empty list is a valid value of zero bytes, as SerializeHive writes for empty data.
  if (s.empty()) return true;
  size_t i = 0;
  while (true) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    // Two characters must remain after each comma, so "01, ff" gives 1 and 255 while "01," and "1"
    // are refused.
    if (i + 2 > s.size()) return false;
    const int hi = HexDigit(s[i]);
    const int lo = i + 1 < s.size() ? HexDigit(s[i + 1]) : -1;
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    i += 2;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i == s.size()) return true;
    if (s[i] != ',') return false;
    ++i;
  }
}

// Reads the text after "=" into `v`; null, or why it cannot be read.
const char* ParseValue(std::string_view text, HiveValue& v) {
  constexpr const char* kBadString =
      "a string needs its closing quote, and \\\\ or \\\" for a backslash or a quote";
  constexpr const char* kBadDword = "dword: takes 1 to 8 hexadecimal digits";
  constexpr const char* kBadHex = "hex: takes bytes of two hexadecimal digits, with commas between";
  if (!text.empty() && text.front() == '"') {
    std::string utf8;
    if (!ReadQuoted(text, utf8) || !Trim(text).empty()) return kBadString;
    const std::u16string wide = Utf8ToWide(utf8);
    v.type = kRegSz;
    // One unit is added for the terminator, which c_str() supplies: "ab" is stored as 6 bytes.
    v.data.resize((wide.size() + 1) * sizeof(char16_t));
    std::memcpy(v.data.data(), wide.c_str(), v.data.size());
    return nullptr;
  }
  if (text.substr(0, 6) == "dword:") {
    std::string_view digits = Trim(text.substr(6));
    // Eight hexadecimal digits fill 32 bits, so the sum below cannot overflow. "1f" gives 31.
    if (digits.empty() || digits.size() > 8) return kBadDword;
    uint32_t n = 0;
    for (char c : digits) {
      const int d = HexDigit(c);
      if (d < 0) return kBadDword;
      n = n * 16 + d;
    }
    v.type = kRegDword;
    v.data.resize(4);
    // The number is stored in the machine's byte order, and SerializeHive reads it back the same
    // way.
    std::memcpy(v.data.data(), &n, 4);
    return nullptr;
  }
  if (text.substr(0, 4) == "hex:") {
    v.type = kRegBinary;
    return ReadHexBytes(text.substr(4), v.data) ? nullptr : kBadHex;
  }
  if (text.substr(0, 4) == "hex(") {
    const size_t close = text.find("):");
    // "hex(" is four characters long, so a `close` of 4 means no digits and 12 means eight, the
    // most a 32-bit type can hold. "hex(7):" has `close` 5 and gives type 7.
    if (close == std::string_view::npos || close == 4 || close > 12) return kBadHex;
    uint32_t type = 0;
    for (char c : text.substr(4, close - 4)) {
      const int d = HexDigit(c);
      if (d < 0) return kBadHex;
      type = type * 16 + d;
    }
    v.type = type;
    return ReadHexBytes(text.substr(close + 2), v.data) ? nullptr : kBadHex;
  }
  return "not a value: a quoted string, dword: or hex:";
}

void AppendQuoted(std::string& out, std::u16string_view s) {
  out.push_back('"');
  // Bytes of multi-byte UTF-8 characters are all 0x80 or above, so a byte equal to a backslash or
  // a quote is that character itself.
  for (char c : WideToUtf8(s)) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
}

// A REG_SZ that reads back exactly from "...": terminated, even size, no control or NUL inside.
bool PlainString(const HiveValue& v, std::u16string& text) {
  if (v.data.size() < 2 || v.data.size() % 2 != 0) return false;
  // The size check above keeps this from wrapping below zero. The terminator is not counted: 6
  // bytes give 2 units.
  const size_t units = v.data.size() / 2 - 1;
  text.resize(units);
  std::memcpy(text.data(), v.data.data(), units * 2);
  if (v.data[units * 2] != 0 || v.data[units * 2 + 1] != 0) return false;
  for (char16_t c : text) {
    // A line break inside quotes would split the line on reading, so control characters send the
    // string to the hex form. Surrogates do too, even in valid pairs.
    if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF)) return false;
  }
  return true;
}

// The text as UTF-8 without its BOM: UTF-16 little-endian (with its BOM) converted into
// `storage`. False with the reason when it cannot be UTF-16.
bool DecodeHiveText(std::string_view& text, std::string& storage, std::string* why) {
  if (text.substr(0, 2) == "\xFF\xFE") {
    text.remove_prefix(2);
    if (text.size() % 2 != 0) {
      *why = "UTF-16 text of an odd number of bytes";
      return false;
    }
    std::u16string wide(text.size() / 2, u'\0');
    std::memcpy(wide.data(), text.data(), text.size());
    storage = WideToUtf8(wide);
    text = storage;
  } else if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    text.remove_prefix(3);
  }
  return true;
}

// One logical line of the text, trimmed: a hex value continues on the next line after a trailing
// "\\".
struct LogicalLine {
  std::string text;
  size_t first = 0;  // the number of its first line, from 1
};

// Takes the next logical line off the front of `text`; `*line_no` counts the lines taken.
LogicalLine TakeLogicalLine(std::string_view& text, size_t* line_no) {
  LogicalLine line;
  line.first = *line_no + 1;
  while (true) {
    const size_t nl = text.find('\n');
    const std::string_view raw = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    ++*line_no;
    const std::string_view t = Trim(raw);
    line.text += t;
    const bool continued =
        !t.empty() && t.back() == '\\' && line.text.find("=hex") != std::string::npos;
    if (!continued) return line;
    line.text.pop_back();
    if (text.empty()) return line;
  }
}

// Reads the lines of a hive into a Hive, one at a time, after its header.
class HiveReader {
 public:
  HiveReader(Hive& out, std::vector<HiveLineProblem>* skipped) : out_(out), skipped_(skipped) {}

  // Reads one logical line. False with the reason when the text turns out to be no hive.
  bool Read(const LogicalLine& line, std::string* why) {
    const std::string_view l = Trim(line.text);
    if (l.empty() || l.front() == ';') return true;
    if (!header_seen_) return ReadHeader(l, line.first, why);
    if (l.front() == '[') {
      ReadKeyLine(l, line.first);
    } else {
      ReadValueLine(l, line.first);
    }
    return true;
  }

  bool header_seen() const { return header_seen_; }

 private:
  bool ReadHeader(std::string_view l, size_t line_no, std::string* why) {
    if (l != kHeader) {
      *why = "line " + std::to_string(line_no) + ": not a registry file (header missing)";
      return false;
    }
    header_seen_ = true;
    return true;
  }

  // "[path]": the values that follow belong to that key.
  void ReadKeyLine(std::string_view l, size_t line_no) {
    if (l.back() != ']' || l.size() < 3 || l[1] == '-') {
      Skip(NewProblem(line_no), "not a key line: [name] expected");
      current_ = nullptr;  // what follows belongs to no key that can be named
      return;
    }
    current_ = &out_.FindOrAddKey(Utf8ToWide(l.substr(1, l.size() - 2)));
    if (current_->line == 0) current_->line = line_no;
  }

  // "name"=value, or @=value for the key's default value.
  void ReadValueLine(std::string_view l, size_t line_no) {
    HiveLineProblem problem = NewProblem(line_no);
    std::u16string name;
    if (l.front() == '@') {
      l.remove_prefix(1);
    } else {
      std::string quoted;
      if (!ReadQuoted(l, quoted)) {
        Skip(std::move(problem), "neither a [key] nor a \"name\"=value line");
        return;
      }
      name = Utf8ToWide(quoted);
    }
    problem.value_name = name;
    problem.names_a_value = true;
    if (current_ == nullptr) {
      Skip(std::move(problem), "value outside a key");
      return;
    }
    l = Trim(l);
    if (l.empty() || l.front() != '=') {
      Skip(std::move(problem), "no \"=\" after the value's name");
      return;
    }
    l.remove_prefix(1);
    HiveValue v;
    if (const char* why = ParseValue(Trim(l), v)) {
      Skip(std::move(problem), why);
      return;
    }
    current_->SetValue(name, v.type, v.data.data(), v.data.size()).line = line_no;
  }

  HiveLineProblem NewProblem(size_t line_no) const {
    HiveLineProblem problem;
    problem.line = line_no;
    if (current_ != nullptr) problem.key = current_->path;
    return problem;
  }

  void Skip(HiveLineProblem problem, const char* why) {
    problem.reason = why;
    if (skipped_ != nullptr) skipped_->push_back(std::move(problem));
  }

  Hive& out_;
  std::vector<HiveLineProblem>* skipped_;
  HiveKey* current_ = nullptr;
  bool header_seen_ = false;
};

}  // namespace

bool ParseHiveSkippingBadLines(std::string_view text, Hive& out,
                               std::vector<HiveLineProblem>* skipped, std::string* error) {
  out.keys.clear();
  std::string why;
  std::string utf8;
  bool is_hive = DecodeHiveText(text, utf8, &why);
  HiveReader reader(out, skipped);
  size_t line_no = 0;
  while (is_hive && !text.empty()) is_hive = reader.Read(TakeLogicalLine(text, &line_no), &why);
  if (is_hive && !reader.header_seen()) {
    why = "not a registry file (no header, no line)";
    is_hive = false;
  }
  if (is_hive) return true;
  out.keys.clear();
  if (error != nullptr) *error = why;
  return false;
}

bool ParseHive(std::string_view text, Hive& out, std::string* error) {
  std::vector<HiveLineProblem> skipped;
  std::string why;
  if (!ParseHiveSkippingBadLines(text, out, &skipped, &why)) {
    if (error != nullptr) *error = why;
    return false;
  }
  // When a line was skipped, `out` still holds the values that could be read, so callers must go
  // by the result and not by the content.
  if (skipped.empty()) return true;
  if (error != nullptr) {
    *error = "line " + std::to_string(skipped.front().line) + ": " + skipped.front().reason;
  }
  return false;
}

namespace {

// "dword:0000000f", "\"text\"", or hex bytes for anything that would not read back as text.
void AppendValueData(std::string& out, const HiveValue& v) {
  char buf[16];
  std::u16string text;
  if (v.type == kRegDword && v.data.size() == 4) {
    uint32_t n;
    std::memcpy(&n, v.data.data(), 4);
    std::snprintf(buf, sizeof(buf), "dword:%08x", n);
    out += buf;
    return;
  }
  if (v.type == kRegSz && PlainString(v, text)) {
    AppendQuoted(out, text);
    return;
  }
  if (v.type == kRegBinary) {
    out += "hex:";
  } else {
    std::snprintf(buf, sizeof(buf), "hex(%x):", v.type);
    out += buf;
  }
  for (size_t i = 0; i < v.data.size(); ++i) {
    std::snprintf(buf, sizeof(buf), i == 0 ? "%02x" : ",%02x", v.data[i]);
    out += buf;
  }
}

}  // namespace

std::string SerializeHive(const Hive& hive) {
  std::string out(kHeader);
  out += "\r\n";
  for (const HiveKey& key : hive.keys) {
    out += "\r\n[";
    out += WideToUtf8(key.path);
    out += "]\r\n";
    for (const HiveValue& v : key.values) {
      if (v.name.empty()) {
        out += "@";
      } else {
        AppendQuoted(out, v.name);
      }
      out += "=";
      AppendValueData(out, v);
      out += "\r\n";
    }
  }
  return out;
}

}  // namespace platform

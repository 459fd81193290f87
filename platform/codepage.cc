#include "platform/codepage.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/program_face.h"
#include "platform/registry.h"

namespace platform {
namespace {

static_assert(std::endian::native == std::endian::little, "UTF-16LE is the native char16_t form");

std::atomic<uint32_t> g_code_page{0};   // 0: not read yet
std::atomic<uint32_t> g_generation{1};  // bumped when tests change the code page

uint32_t ReadCodePageFromHive() {
  HKEY key = nullptr;
  uint32_t cp = kDefaultAnsiCodePage;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kCodePageKey, &key) == ERROR_SUCCESS) {
    char16_t text[16] = {};
    uint32_t type = 0;
    uint32_t size = sizeof(text) - sizeof(char16_t);
    if (RegQueryValueEx(key, u"ACP", &type, reinterpret_cast<uint8_t*>(text), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
      uint32_t v = 0;
      bool digits = text[0] != 0;
      for (const char16_t* p = text; *p != 0; ++p) {
        if (*p < u'0' || *p > u'9' || v > 100000) {
          digits = false;
          break;
        }
        v = v * 10 + (*p - u'0');
      }
      if (digits && v != 0) cp = v;
    }
    RegCloseKey(key);
  }
  return cp;
}

void IconvName(uint32_t cp, char* out, size_t cap) {
  if (cp == kUtf8CodePage) {
    std::snprintf(out, cap, "UTF-8");
  } else if (cp == 936) {
    std::snprintf(out, cap, "GBK");
  } else {
    std::snprintf(out, cap, "CP%u", cp);
  }
}

// After the converter found the output full: true, with the input taken, when what is left of it
// writes nothing. iconv asks for room for a character before it looks at it, and some characters
// write nothing (glibc drops the Unicode tag characters, U+E0000 to U+E007F, in a code page that
// lacks them), so a text whose rest is only such characters still fits. Otherwise the input is
// left where it was.
bool RestWritesNothing(iconv_t cd, char** in, size_t* in_left) {
  char* probe = *in;
  size_t probe_left = *in_left;
  while (probe_left > 0) {
    char scratch[16];
    char* out = scratch;
    size_t out_left = sizeof(scratch);
    const size_t before = probe_left;
    const bool failed = iconv(cd, &probe, &probe_left, &out, &out_left) == static_cast<size_t>(-1);
    // Something written, a unit the converter rejects (it would be replaced), or no progress.
    if (out_left != sizeof(scratch) || (failed && errno != E2BIG) || probe_left == before) {
      return false;
    }
  }
  *in = probe;
  *in_left = 0;
  return true;
}

// Runs one conversion. `unit` is the size of one source unit (1 for ANSI, 2 for UTF-16); a source
// sequence the converter rejects is replaced by `replacement` and skipped (one ANSI byte, or one
// UTF-16 unit). Returns the bytes written; `*consumed` is the source bytes taken.
size_t Convert(iconv_t cd, const char* src, size_t src_len, char* dst, size_t dst_len,
               const char* replacement, size_t replacement_len, size_t unit, size_t* consumed,
               bool* complete) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(src);
  size_t in_left = src_len;
  char* out = dst;
  size_t out_left = dst_len;
  bool all = true;
  while (in_left > 0) {
    if (iconv(cd, &in, &in_left, &out, &out_left) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      all = RestWritesNothing(cd, &in, &in_left);
      break;
    }
    // EILSEQ (not convertible) or EINVAL (cut short at the end): replace one source unit.
    if (out_left < replacement_len) {
      all = false;
      break;
    }
    std::memcpy(out, replacement, replacement_len);
    out += replacement_len;
    out_left -= replacement_len;
    size_t skip = in_left < unit ? in_left : unit;
    if (unit == sizeof(char16_t) && in_left >= 4) {
      // A character beyond the BMP is one character: skip both halves of its surrogate pair.
      char16_t pair[2];
      std::memcpy(pair, in, sizeof(pair));
      if (pair[0] >= 0xD800 && pair[0] <= 0xDBFF && pair[1] >= 0xDC00 && pair[1] <= 0xDFFF)
        skip = 4;
    }
    in += skip;
    in_left -= skip;
  }
  if (consumed != nullptr) *consumed = src_len - in_left;
  if (complete != nullptr) *complete = all;
  return dst_len - out_left;
}

// True when `from_wide` writes every ASCII character as that one byte, as the code pages with an
// ASCII lower half do (GBK, UTF-8, the Windows code pages), and EBCDIC or UTF-16 do not.
bool WritesAsciiAsItself(iconv_t from_wide) {
  char16_t ascii[128];
  for (size_t i = 0; i < 128; ++i) ascii[i] = static_cast<char16_t>(i);
  char out[256];
  bool complete = false;
  const size_t n = Convert(from_wide, reinterpret_cast<const char*>(ascii), sizeof(ascii), out,
                           sizeof(out), "?", 1, sizeof(char16_t), nullptr, &complete);
  if (!complete || n != 128) return false;
  for (size_t i = 0; i < 128; ++i) {
    if (static_cast<unsigned char>(out[i]) != i) return false;
  }
  return true;
}

// True when `to_wide` reads every ASCII byte as that one character.
bool ReadsAsciiAsItself(iconv_t to_wide) {
  char ascii[128];
  for (size_t i = 0; i < 128; ++i) ascii[i] = static_cast<char>(i);
  char16_t out[256];
  bool complete = false;
  const size_t bytes = Convert(to_wide, ascii, sizeof(ascii), reinterpret_cast<char*>(out),
                               sizeof(out), "?\0", 2, 1, nullptr, &complete);
  if (!complete || bytes != 128 * sizeof(char16_t)) return false;
  for (size_t i = 0; i < 128; ++i) {
    if (out[i] != i) return false;
  }
  return true;
}

// Whether `text` is ASCII that reads as itself wherever it stands: no byte of a multibyte
// character, and none that starts a shift in a stateful code page (ISO-2022's ESC, HZ's "~",
// UTF-7's "+").
bool PlainAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\x1B' || c == '~' || c == '+') return false;
  }
  return true;
}

// The last few short runs of non-ASCII text a thread converted, and their bytes: a listing
// converts the same owner and group texts on every line, and iconv's per-call work is most of
// the cost of so short a text.
class RunMemory {
 public:
  // True, with the bytes in *bytes, when `run` is remembered.
  bool Find(std::u16string_view run, std::string_view* bytes) const {
    for (const Entry& e : entries_) {
      if (e.unit_count != 0 && std::u16string_view(e.units, e.unit_count) == run) {
        *bytes = std::string_view(e.bytes, e.byte_count);
        return true;
      }
    }
    return false;
  }
  void Remember(std::u16string_view run, std::string_view bytes) {
    if (run.empty() || run.size() > kMaxUnits || bytes.size() > kMaxBytes) return;
    Entry& e = entries_[next_];
    next_ = (next_ + 1) % kEntries;
    std::copy(run.begin(), run.end(), e.units);
    std::copy(bytes.begin(), bytes.end(), e.bytes);
    e.unit_count = run.size();
    e.byte_count = bytes.size();
  }
  void Clear() { *this = RunMemory(); }

 private:
  static constexpr size_t kEntries = 4;
  static constexpr size_t kMaxUnits = 8;
  static constexpr size_t kMaxBytes = 32;
  struct Entry {
    char16_t units[kMaxUnits];
    char bytes[kMaxBytes];
    size_t unit_count = 0;  // 0: unused
    size_t byte_count = 0;
  };
  Entry entries_[kEntries] = {};
  size_t next_ = 0;
};

// One pair of converters per thread, opened at the thread's first conversion.
struct Converters {
  iconv_t to_wide = reinterpret_cast<iconv_t>(-1);
  iconv_t from_wide = reinterpret_cast<iconv_t>(-1);
  uint32_t generation = 0;
  // from_wide writes ASCII as itself: WideToAnsi then copies ASCII text without iconv, whose
  // per-call work is most of the cost of a short text.
  bool ascii_as_itself = false;
  // to_wide reads ASCII as itself: AnsiToWide then widens plain ASCII text without iconv.
  bool reads_ascii = false;
  RunMemory runs;  // of from_wide

  ~Converters() { Close(); }
  void Close() {
    if (to_wide != reinterpret_cast<iconv_t>(-1)) iconv_close(to_wide);
    if (from_wide != reinterpret_cast<iconv_t>(-1)) iconv_close(from_wide);
    to_wide = from_wide = reinterpret_cast<iconv_t>(-1);
    runs.Clear();
  }
  bool Ready() {
    const uint32_t gen = g_generation.load(std::memory_order_acquire);
    if (generation == gen && to_wide != reinterpret_cast<iconv_t>(-1)) return true;
    Close();
    char name[32];
    IconvName(AnsiCodePage(), name, sizeof(name));
    to_wide = iconv_open("UTF-16LE", name);
    from_wide = iconv_open(name, "UTF-16LE");
    if (to_wide == reinterpret_cast<iconv_t>(-1) || from_wide == reinterpret_cast<iconv_t>(-1)) {
      Close();
      static std::atomic<bool> reported{false};
      if (!reported.exchange(true)) {
        std::fprintf(stderr, "%s: code page %u is not available, using GBK\n", ProgramName(),
                     AnsiCodePage());
      }
      to_wide = iconv_open("UTF-16LE", "GBK");
      from_wide = iconv_open("GBK", "UTF-16LE");
    }
    generation = gen;
    const bool ready =
        to_wide != reinterpret_cast<iconv_t>(-1) && from_wide != reinterpret_cast<iconv_t>(-1);
    ascii_as_itself = ready && WritesAsciiAsItself(from_wide);
    reads_ascii = ready && ReadsAsciiAsItself(to_wide);
    return ready;
  }
};

thread_local Converters t_converters;

// WideToAnsi for a code page that writes ASCII as itself: ASCII units are copied, and each run of
// other units between them goes through the converter as a whole (a surrogate pair stays in one
// run), or is copied from what the same run gave before. The output is the same as one
// conversion of the whole text, and stops where it would.
size_t CopyAsciiConvertRest(Converters& c, std::u16string_view src, char* dst, size_t room,
                            bool* complete) {
  size_t used = 0;
  size_t i = 0;
  bool all = true;
  while (i < src.size() && all) {
    if (src[i] < 0x80) {
      size_t end = i + 1;
      while (end < src.size() && src[end] < 0x80) ++end;
      size_t n = end - i;
      if (n > room - used) {
        n = room - used;
        all = false;
      }
      for (size_t k = 0; k < n; ++k) dst[used + k] = static_cast<char>(src[i + k]);
      used += n;
      i += n;
      continue;
    }
    size_t end = i + 1;
    while (end < src.size() && src[end] >= 0x80) ++end;
    const std::u16string_view run = src.substr(i, end - i);
    i = end;
    std::string_view known;
    if (c.runs.Find(run, &known) && known.size() <= room - used) {
      std::copy(known.begin(), known.end(), dst + used);
      used += known.size();
      continue;
    }
    // Not known, or cut short by the room: converted, which also stops at the right place.
    const size_t n = Convert(c.from_wide, reinterpret_cast<const char*>(run.data()),
                             run.size() * sizeof(char16_t), dst + used, room - used, "?", 1,
                             sizeof(char16_t), nullptr, &all);
    if (all) c.runs.Remember(run, std::string_view(dst + used, n));
    used += n;
  }
  if (complete != nullptr) *complete = all;
  return used;
}

}  // namespace

uint32_t AnsiCodePage() {
  uint32_t cp = g_code_page.load(std::memory_order_acquire);
  if (cp == 0) {
    cp = ReadCodePageFromHive();
    g_code_page.store(cp, std::memory_order_release);
  }
  return cp;
}

void SetAnsiCodePageForTesting(uint32_t code_page) {
  g_code_page.store(code_page, std::memory_order_release);
  g_generation.fetch_add(1, std::memory_order_acq_rel);
}

size_t AnsiToWide(std::string_view src, char16_t* dst, size_t cap, bool* complete) {
  if (complete != nullptr) *complete = false;
  if (cap == 0) return 0;
  size_t units = 0;
  if (t_converters.Ready() && t_converters.reads_ascii && PlainAscii(src)) {
    units = src.size() < cap - 1 ? src.size() : cap - 1;
    for (size_t i = 0; i < units; ++i) dst[i] = static_cast<unsigned char>(src[i]);
    if (complete != nullptr) *complete = units == src.size();
  } else if (t_converters.Ready()) {
    static const char16_t kQuestion = u'?';
    const size_t bytes =
        Convert(t_converters.to_wide, src.data(), src.size(), reinterpret_cast<char*>(dst),
                (cap - 1) * sizeof(char16_t), reinterpret_cast<const char*>(&kQuestion),
                sizeof(kQuestion), 1, nullptr, complete);
    units = bytes / sizeof(char16_t);
  }
  dst[units] = 0;
  return units;
}

size_t WideToAnsi(std::u16string_view src, char* dst, size_t cap, bool* complete) {
  if (complete != nullptr) *complete = false;
  if (cap == 0) return 0;
  size_t bytes = 0;
  if (t_converters.Ready()) {
    bytes = t_converters.ascii_as_itself
                ? CopyAsciiConvertRest(t_converters, src, dst, cap - 1, complete)
                : Convert(t_converters.from_wide, reinterpret_cast<const char*>(src.data()),
                          src.size() * sizeof(char16_t), dst, cap - 1, "?", 1, sizeof(char16_t),
                          nullptr, complete);
  }
  dst[bytes] = 0;
  return bytes;
}

bool AnsiRepresents(std::u16string_view text) {
  // A code page takes at most 4 bytes for a UTF-16 unit (UTF-8: 3, GB18030: 4).
  std::string narrow(text.size() * 4 + 1, '\0');
  bool complete = false;
  const size_t bytes = WideToAnsi(text, narrow.data(), narrow.size(), &complete);
  if (!complete) return false;
  std::u16string back(text.size() + 1, u'\0');
  AnsiToWide(std::string_view(narrow.data(), bytes), back.data(), back.size(), &complete);
  return complete && std::u16string_view(back.c_str()) == text;
}

size_t AnsiBoundary(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text.size();
  if (!t_converters.Ready()) return max_bytes;
  // Convert the prefix; the converter stops with EINVAL where the prefix ends inside a character.
  iconv_t cd = t_converters.to_wide;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(text.data());
  size_t in_left = max_bytes;
  char16_t scratch[256];
  while (in_left > 0) {
    char* out = reinterpret_cast<char*>(scratch);
    size_t out_left = sizeof(scratch);
    if (iconv(cd, &in, &in_left, &out, &out_left) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    if (errno == EINVAL) break;
    ++in;  // EILSEQ: a byte the code page rejects stands alone
    --in_left;
  }
  return max_bytes - in_left;
}

}  // namespace platform

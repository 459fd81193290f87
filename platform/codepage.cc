#include "platform/codepage.h"

#include <errno.h>
#include <iconv.h>

#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>

#include "platform/registry.h"

namespace platform {
namespace {

static_assert(std::endian::native == std::endian::little, "UTF-16LE is the native char16_t form");

std::atomic<uint32_t> g_code_page{0};   // 0: not read yet
std::atomic<uint32_t> g_generation{1};  // bumped when tests change the code page

uint32_t ReadCodePageFromHive() {
  HKEY key = nullptr;
  uint32_t cp = kDefaultAnsiCodePage;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"System\\CurrentControlSet\\Control\\Nls\\CodePage",
                   &key) == ERROR_SUCCESS) {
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

// One pair of converters per thread, opened at the thread's first conversion.
struct Converters {
  iconv_t to_wide = reinterpret_cast<iconv_t>(-1);
  iconv_t from_wide = reinterpret_cast<iconv_t>(-1);
  uint32_t generation = 0;

  ~Converters() { Close(); }
  void Close() {
    if (to_wide != reinterpret_cast<iconv_t>(-1)) iconv_close(to_wide);
    if (from_wide != reinterpret_cast<iconv_t>(-1)) iconv_close(from_wide);
    to_wide = from_wide = reinterpret_cast<iconv_t>(-1);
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
        std::fprintf(stderr, "vorsend: code page %u is not available, using GBK\n", AnsiCodePage());
      }
      to_wide = iconv_open("UTF-16LE", "GBK");
      from_wide = iconv_open("GBK", "UTF-16LE");
    }
    generation = gen;
    return to_wide != reinterpret_cast<iconv_t>(-1) && from_wide != reinterpret_cast<iconv_t>(-1);
  }
};

thread_local Converters t_converters;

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
      all = false;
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
  if (t_converters.Ready()) {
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
    bytes = Convert(t_converters.from_wide, reinterpret_cast<const char*>(src.data()),
                    src.size() * sizeof(char16_t), dst, cap - 1, "?", 1, sizeof(char16_t), nullptr,
                    complete);
  }
  dst[bytes] = 0;
  return bytes;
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

/*
 * Walks a view over the digest text: each helper checks one piece and cuts it off the front, so
 * the order of calls in ParseArgon2Digest is the grammar. Lengths and numbers are checked against
 * their bounds before they are stored. A failure leaves the fields already read in the output.
 */
#include "platform/argon2_digest_text.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace platform {
namespace {

// Consumes `prefix` from the front of `text`.
bool Take(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// A decimal without sign or leading zeros, within [1, max].
bool TakeNumber(std::string_view& text, uint32_t max, uint32_t* out) {
  size_t digits = 0;
  uint64_t value = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    value = value * 10 + static_cast<uint64_t>(text[digits] - '0');
    // Tested at each digit, so value is at most max before the next multiplication and cannot
    // overflow, however long the run of digits.
    if (value > max) return false;
    ++digits;
  }
  // This also refuses zero itself, which gives the lower bound of 1.
  if (digits == 0 || text[0] == '0') return false;
  text.remove_prefix(digits);
  *out = static_cast<uint32_t>(value);
  return true;
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard base64 without padding, up to the next '$' or the end; canonical only (unused low
// bits zero), so each digest has exactly one text form.
bool TakeBase64(std::string_view& text, uint8_t* out, size_t min_bytes, size_t max_bytes,
                size_t* out_bytes) {
  const size_t length = std::min(text.find('$'), text.size());
  if (length % 4 == 1) return false;
  // Four characters hold 3 bytes, a tail of 2 or 3 holds 1 or 2: 22 characters give 5 * 3 + 1 = 16
  // bytes.
  const size_t bytes = length / 4 * 3 + (length % 4 == 0 ? 0 : length % 4 - 1);
  if (bytes < min_bytes || bytes > max_bytes) return false;
  uint32_t accumulator = 0;
  int bits = 0;
  size_t written = 0;
  for (size_t i = 0; i < length; ++i) {
    const int value = Base64Value(text[i]);
    if (value < 0) return false;
    accumulator = (accumulator << 6) | static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[written++] = static_cast<uint8_t>(accumulator >> bits);
    }
    // Keeps only the bits not yet written; after 22 characters these are 132 - 128 = 4, and they
    // must be zero.
    accumulator &= (1u << bits) - 1;
  }
  if (accumulator != 0) return false;
  *out_bytes = written;
  text.remove_prefix(length);
  return true;
}

}  // namespace

bool ParseArgon2Digest(const char* text, Argon2DigestFields* out) {
  // Looking one byte past the limit tells a text of exactly 255 bytes from a longer one.
  const size_t length = strnlen(text, kArgon2DigestMaxTextBytes + 1);
  if (length > kArgon2DigestMaxTextBytes) return false;
  std::string_view rest(text, length);
  if (Take(rest, "$argon2id$")) {
    out->variant = Argon2Variant::kArgon2id;
  } else if (Take(rest, "$argon2i$")) {
    out->variant = Argon2Variant::kArgon2i;
  } else {
    return false;
  }
  uint32_t version = 0;
  // The maximum refuses later versions, the comparison earlier ones.
  if (!Take(rest, "v=") || !TakeNumber(rest, kArgon2Version, &version) ||
      version != kArgon2Version) {
    return false;
  }
  if (!Take(rest, "$m=") || !TakeNumber(rest, kArgon2MaxMemoryKiB, &out->memory_kib) ||
      !Take(rest, ",t=") || !TakeNumber(rest, kArgon2MaxPasses, &out->passes) ||
      !Take(rest, ",p=") || !TakeNumber(rest, kArgon2MaxLanes, &out->lanes)) {
    return false;
  }
  // Argon2 needs at least 8 KiB per lane.
  if (out->memory_kib < 8 * out->lanes) return false;
  if (!Take(rest, "$") ||
      !TakeBase64(rest, out->salt, kArgon2MinSaltBytes, kArgon2MaxSaltBytes, &out->salt_bytes) ||
      !Take(rest, "$") ||
      !TakeBase64(rest, out->hash, kArgon2MinHashBytes, kArgon2MaxHashBytes, &out->hash_bytes)) {
    return false;
  }
  // The hash also ends at a '$', so a further section is refused here.
  return rest.empty();
}

}  // namespace platform

// Random letters and digits for passwords and names.
#pragma once

#include <random>
#include <string>

namespace bench {

inline std::string RandomText(size_t length) {
  static constexpr char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device device;
  std::uniform_int_distribution<size_t> pick(0, sizeof(kAlphabet) - 2);
  std::string text;
  for (size_t i = 0; i < length; ++i) text += kAlphabet[pick(device)];
  return text;
}

}  // namespace bench

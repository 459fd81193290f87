#include "app/qr_modules.h"

#include <qrencode.h>

#include <memory>
#include <string>

platform::ui::ModuleMatrix QrModulesOf(std::string_view text) {
  const std::string bytes(text);
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString8bit(bytes.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
  platform::ui::ModuleMatrix modules;
  if (!code) return modules;
  modules.width = code->width;
  modules.dark.resize(static_cast<size_t>(code->width) * code->width);
  // Bit 0 of each byte is the module's colour; the others say what part of the code it is.
  for (size_t i = 0; i < modules.dark.size(); ++i) modules.dark[i] = (code->data[i] & 1) != 0;
  return modules;
}

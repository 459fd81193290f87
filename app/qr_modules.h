// The QR code of a text as a module matrix the window paints (libqrencode encodes it).
#pragma once

#include <string_view>

#include "platform/ui/module_matrix.h"

// Byte mode, error correction M (a phone's camera copes with a glare or a smudge), the smallest
// version that holds the text. Empty when it does not fit in a QR code.
platform::ui::ModuleMatrix QrModulesOf(std::string_view text);

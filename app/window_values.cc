/*
 * Defines the window's program-wide values once, with LowMemory starting at 0.
 */
#include "app/window_values.h"

std::u16string AddressText;
std::u16string StatusText;
std::atomic<int32_t> LowMemory{0};
platform::ui::Bitmap BackgroundBitmap;

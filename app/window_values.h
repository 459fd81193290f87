// The values of the whole program that the control window owns: the device's address text, the
// server state text, the low-memory flag and the background picture.
//
// Thread contract: user-interface thread, except LowMemory, which is a whole 32-bit word.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/ui/picture.h"

// The device's IPv4 address as the window shows it; "无网络" until the window opens.
extern std::u16string AddressText;
// "离线" (offline) or "在线" (online).
extern std::u16string StatusText;
// Set once the platform has reported low memory; never cleared while the program runs.
extern std::atomic<int32_t> LowMemory;
// The picture behind the control window and the settings pages (bitmap resource 133); empty
// until the control window has loaded it.
extern platform::ui::Bitmap BackgroundBitmap;

inline constexpr char16_t kNoNetworkText[] = u"无网络";
inline constexpr char16_t kOfflineText[] = u"离线";
inline constexpr char16_t kOnlineText[] = u"在线";

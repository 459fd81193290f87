// The value names the settings key holds by design, and the name meant by one it does not hold:
// every integer and text setting of setting_rules.h and every account value "user<slot>...".
//
// Thread contract: pure functions.
#pragma once

#include <string>
#include <string_view>

// Whether the settings key holds a value named `name` (ASCII case ignored).
bool IsSettingsValueName(std::u16string_view name);

// The known value name closest to `name`, when one is close enough to be the one meant (a letter
// or a few left out, added, changed or swapped); else empty. Of names equally close, the first
// in hive order.
std::u16string ClosestSettingsValueName(std::u16string_view name);

// Of `candidates`, the one closest to `name` when it is close enough; else empty.
std::u16string ClosestName(std::u16string_view name, const std::u16string* candidates,
                           size_t count);

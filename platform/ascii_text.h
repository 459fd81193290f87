// Narrow protocol words compared without regard to the case of ASCII letters, whatever the
// process's locale says: other bytes (code-page characters) must match exactly.
//
// Thread contract: pure functions, safe from any thread.
#pragma once

#include <string_view>

namespace platform {

bool AsciiEqualsIgnoreCase(std::string_view a, std::string_view b);
// Whether `text` begins with `prefix`, letters in either case.
bool AsciiStartsWithIgnoreCase(std::string_view text, std::string_view prefix);

}  // namespace platform

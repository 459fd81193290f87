// The text of the control window's byte counters.
//
// Thread contract: user-interface thread (it reads the low-memory flag, which any thread may set).
#pragma once

#include <cstdint>
#include <string>

// The text of a byte counter: the count below 1024, then tenths of Kb (1024 bytes) below 1024000,
// then tenths of Mb (1024000 bytes), each tenth truncated; "MEMLOW" once the platform has
// reported low memory.
void FormatByteCount(uint32_t count, std::u16string& text);

// The program's compiled resources (vorsend.rc as a classic .res), embedded in the executable.
//
// Thread contract: the bytes are constant; read them from any thread.
#pragma once

#include <cstdint>
#include <span>

namespace resources {

std::span<const uint8_t> ProgramResources();

}  // namespace resources

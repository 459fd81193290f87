/*
 * Wraps the embedded resource bytes and their separately defined size in a read-only span without
 * copying them.
 */
#include "resources/program_resources.h"

#include <cstddef>

namespace resources {

extern const unsigned char kProgramResourceBytes[];
extern const std::size_t kProgramResourceSize;

std::span<const uint8_t> ProgramResources() {
  return {reinterpret_cast<const uint8_t*>(kProgramResourceBytes), kProgramResourceSize};
}

}  // namespace resources

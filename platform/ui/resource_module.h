// A module's resources, read from a classic .res image: entries found by type and name.
//
// Thread contract: a module is immutable after construction; lookups are safe from any thread.
// The bytes must outlive the module (the program's own are static).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/ui/resource_name.h"

namespace platform::ui {

struct ResourceEntry {
  ResourceName type;
  ResourceName name;
  uint16_t language = 0;
  std::span<const uint8_t> data;
};

class ResourceModule {
 public:
  ResourceModule() = default;
  // Reads every well-formed entry; reading stops at the first entry that is cut off or malformed.
  explicit ResourceModule(std::span<const uint8_t> res);

  // The data of the first entry with that type and name, or nothing.
  std::optional<std::span<const uint8_t>> Find(const ResourceName& type,
                                               const ResourceName& name) const;
  std::optional<std::span<const uint8_t>> Find(uint16_t type, uint16_t name) const {
    return Find(ResourceName::Number(type), ResourceName::Number(name));
  }
  const std::vector<ResourceEntry>& entries() const { return entries_; }

 private:
  std::vector<ResourceEntry> entries_;
};

}  // namespace platform::ui

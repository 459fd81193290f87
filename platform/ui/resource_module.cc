#include "platform/ui/resource_module.h"

#include "platform/ui/byte_reader.h"

namespace platform::ui {

// Each entry: data size, header size (both 32 bits), type and name fields, padding to 4 bytes,
// data version (32), memory flags (16), language (16), version and characteristics (32 each);
// then the data, padded to 4 bytes.
ResourceModule::ResourceModule(std::span<const uint8_t> res) {
  ByteReader reader(res);
  while (reader.remaining() > 0) {
    size_t start = reader.position();
    uint32_t data_size, header_size;
    if (!reader.ReadU32(data_size) || !reader.ReadU32(header_size)) break;
    ResourceEntry entry;
    uint32_t ignored32;
    uint16_t flags;
    if (!ReadResourceName(reader, entry.type) || !ReadResourceName(reader, entry.name) ||
        !reader.Align(4) || !reader.ReadU32(ignored32) || !reader.ReadU16(flags) ||
        !reader.ReadU16(entry.language)) {
      break;
    }
    if (header_size < reader.position() - start + 8 || header_size > res.size() - start) break;
    ByteReader body(res, start + header_size);
    if (!body.ReadBytes(data_size, entry.data)) break;
    reader = body;
    // Every .res starts with an empty marker entry of type 0.
    if (entry.type != ResourceName::Number(0)) entries_.push_back(entry);
    if (!reader.Align(4)) break;
  }
}

std::optional<std::span<const uint8_t>> ResourceModule::Find(const ResourceName& type,
                                                             const ResourceName& name) const {
  for (const ResourceEntry& entry : entries_) {
    if (entry.type == type && entry.name == name) return entry.data;
  }
  return std::nullopt;
}

}  // namespace platform::ui

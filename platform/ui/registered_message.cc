// Registered window messages: numbers handed out by name, for the life of the process.
#include <map>
#include <mutex>
#include <string>

#include "platform/ui/notification_area.h"

namespace platform::ui {

uint32_t RegisterWindowMessage(std::u16string_view name) {
  static std::mutex mutex;
  static std::map<std::u16string, uint32_t, std::less<>> numbers;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = numbers.find(name);
  if (it != numbers.end()) return it->second;
  if (numbers.size() > 0x3FFF) return 0;  // the range is used up: no number, as for a failure
  const uint32_t number = 0xC000 + static_cast<uint32_t>(numbers.size());
  numbers.emplace(std::u16string(name), number);
  return number;
}

}  // namespace platform::ui

#include "app/window_settings.h"

#include "platform/port_privilege.h"
#include "platform/registry.h"
#include "server/settings.h"
#include "server/settings_tables.h"

namespace {

// Whether the hive holds a "port" value of any kind (a wrong one is the load's to repair).
bool HiveHoldsPort() {
  platform::HKEY key = nullptr;
  if (platform::RegOpenKeyEx(platform::HKEY_LOCAL_MACHINE, settings_tables::kSettingsKey, &key) !=
      platform::ERROR_SUCCESS) {
    return false;
  }
  uint32_t type = 0;
  uint32_t size = 0;
  const bool held =
      platform::RegQueryValueEx(key, u"port", &type, nullptr, &size) == platform::ERROR_SUCCESS;
  platform::RegCloseKey(key);
  return held;
}

}  // namespace

void LoadWindowSettings() {
  const bool first_start = !HiveHoldsPort();
  LoadSettings();
  if (first_start) {
    StoreSetting(ServerSettings.port,
                 platform::MayBindPort(kStandardPort) ? kStandardPort : kUnprivilegedPort);
  }
}

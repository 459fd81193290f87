/*
 * Turns the `listen` setting, copied out first, into the address text to display.
 */
#include "server/served_address.h"

#include "platform/net_address.h"
#include "platform/socket_address.h"
#include "platform/wide_string.h"
#include "server/settings.h"

std::u16string ServedAddressText() {
  const std::u16string listen = CopyTextSetting(&ServerSettingsRecord::listen);
  platform::SocketAddress where;
  // Text that does not parse counts as no address, just like an empty setting.
  const bool one =
      !listen.empty() && platform::ParseAddress(platform::WideToUtf8(listen).c_str(), &where);
  return platform::DeviceAddressText(one ? &where : nullptr);
}

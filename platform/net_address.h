// The device's own IPv4 address, as the window shows it and the ready line names it.
//
// Thread contract: safe from any thread.
#pragma once

#include <string>

namespace platform {

// The first non-loopback IPv4 interface address, or "127.0.0.1" when there is none.
std::u16string DeviceAddressText();

}  // namespace platform

// Host names and addresses: the device's own name and the IPv4 addresses a name stands for.
//
// Thread contract: safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The machine's host name.
std::string HostName();

// The IPv4 addresses (network byte order) of `name`. For the device's own name these are the
// machine's non-loopback interface addresses, then 127.0.0.1 last, so that a host-file entry such
// as 127.0.1.1 never stands for the device. Other names are looked up by the resolver.
std::vector<uint32_t> HostAddresses(const std::string& name);

// The device's address as the window shows it: the first address of its own name, in dotted
// decimal.
std::u16string DeviceAddressText();

}  // namespace platform

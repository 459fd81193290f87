// Host names and addresses: the device's own name, the IPv4 addresses a name stands for, and the
// address of either family that a client reaches the device at.
//
// Thread contract: safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/socket_address.h"

namespace platform {

// The machine's host name.
std::string HostName();

// The IPv4 addresses (network byte order) of `name`. For the device's own name these are the
// machine's non-loopback interface addresses, then 127.0.0.1 last, so that a host-file entry such
// as 127.0.1.1 never stands for the device. Other names are looked up by the resolver.
std::vector<uint32_t> HostAddresses(const std::string& name);

// The addresses of the device's interfaces that are up, of both families and without the loopback
// ones, in the order a client is best told them: IPv4, then global and unique-local IPv6, then
// link-local IPv6; within each IPv6 class stable addresses before temporary (privacy) ones, then
// deprecated ones, then those still checked for duplicates (within each, the system's order). A
// duplicate found on the link is left out. A link-local one carries its interface.
std::vector<SocketAddress> DeviceAddresses();

// The address a client reaches a server at that listens on `listen`, chosen from the device's
// `own` addresses (ordered as DeviceAddresses orders them). `listen` null or `::` (every address
// of both families): the first of `own`; `0.0.0.0` (every IPv4 one): the first IPv4 one; any
// other: `listen` itself, the one address served. 127.0.0.1 when `own` has none of the family.
SocketAddress ReachableAddress(const std::vector<SocketAddress>& own, const SocketAddress* listen);

// The device's address as the window shows it: the reachable one for `listen` (see
// ReachableAddress), in dotted decimal or IPv6 text without an interface (a client on the link
// names its own).
std::u16string DeviceAddressText(const SocketAddress* listen = nullptr);

}  // namespace platform

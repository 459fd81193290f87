// The kernel's state of the machine's IPv6 addresses: which are temporary (privacy) addresses,
// deprecated, not yet checked for duplicates on the link, or found to be duplicates. getifaddrs
// lists the addresses without it.
//
// Thread contract: safe from any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

struct Ipv6AddressState {
  uint32_t interface = 0;  // the interface's index
  uint8_t address[16] = {};
  bool temporary = false;
  bool deprecated = false;
  bool tentative = false;
  bool duplicate = false;  // duplicate address detection failed: the address never works
};

// Every IPv6 address of the machine with its state, from one netlink dump; empty when the kernel
// cannot be asked.
std::vector<Ipv6AddressState> ReadIpv6AddressStates();

}  // namespace platform

/*
 * Collects the device's interface addresses, ranks them for clients and picks the one to show.
 * DeviceAddresses joins the getifaddrs list with the kernel's IPv6 states, drops what clients are
 * not told and sorts by Rank; ReachableAddress picks from such a list and DeviceAddressText
 * formats the pick. HostAddresses answers for the device's own name from the same list and asks
 * the resolver about other names. Nothing is cached here, so each call reads the system again.
 */
#include "platform/net_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/ipv6_address_state.h"
#include "platform/sockets.h"
#include "platform/wide_string.h"

namespace platform {
namespace {

std::vector<uint32_t> InterfaceIPv4Addresses() {
  std::vector<uint32_t> out;
  for (const SocketAddress& a : DeviceAddresses()) {
    if (a.family == AddressFamily::kIPv4) out.push_back(a.address);
  }
  out.push_back(HostToNetwork32(INADDR_LOOPBACK));
  return out;
}

// Matches fe80::/10: ten bits are fixed, so the mask keeps the top two of the second byte. fe80
// and febf match, fec0 does not.
bool IsLinkLocal6(const uint8_t* a) { return a[0] == 0xFE && (a[1] & 0xC0) == 0x80; }

// Addresses no client is told: loopback, unspecified, multicast, and IPv4 seen through IPv6.
bool IsShownToClients(const sockaddr* s) {
  if (s->sa_family == AF_INET) {
    const uint32_t a = reinterpret_cast<const sockaddr_in*>(s)->sin_addr.s_addr;
    return a != 0 && (ntohl(a) >> 24) != 127;
  }
  const in6_addr* a = &reinterpret_cast<const sockaddr_in6*>(s)->sin6_addr;
  return !IN6_IS_ADDR_LOOPBACK(a) && !IN6_IS_ADDR_UNSPECIFIED(a) && !IN6_IS_ADDR_MULTICAST(a) &&
         !IN6_IS_ADDR_V4MAPPED(a);
}

// The order clients are told the device's addresses in, lower first: IPv4, then global and
// unique-local IPv6, then link-local; within each IPv6 class a stable address first, then a
// temporary one (it changes within a day), a deprecated one (it is going), and one still being
// checked for duplicates. Negative: never told (a duplicate on the link).
int Rank(const SocketAddress& a, const Ipv6AddressState* state) {
  if (a.family == AddressFamily::kIPv4) return 0;
  // The step of 4 leaves room for the offsets 0 to 3, so the classes cannot overlap: a tentative
  // global address gets 4 + 3 = 7, still ahead of a stable link-local one at 8.
  const int scope_class = IsLinkLocal6(a.address6) ? 8 : 4;
  // Without a state, as when the netlink read failed, the address ranks as a stable one.
  if (state == nullptr) return scope_class;
  if (state->duplicate) return -1;
  // The worse flag is tested first: an address both temporary and deprecated gets +2, not +1.
  if (state->tentative) return scope_class + 3;
  if (state->deprecated) return scope_class + 2;
  return scope_class + (state->temporary ? 1 : 0);
}

// The interface is compared too, since two interfaces may carry the same link-local address. The
// result points into `states` and lives no longer than it.
const Ipv6AddressState* StateOf(const std::vector<Ipv6AddressState>& states, uint32_t interface,
                                const uint8_t* address) {
  for (const Ipv6AddressState& s : states) {
    if (s.interface == interface && std::memcmp(s.address, address, 16) == 0) return &s;
  }
  return nullptr;
}

}  // namespace

std::string HostName() {
  char name[256] = {};
  // One byte is held back from the zeroed buffer, so a truncated name still ends in a null.
  if (gethostname(name, sizeof(name) - 1) != 0) return "localhost";
  return name;
}

std::vector<uint32_t> HostAddresses(const std::string& name) {
  if (strcasecmp(name.c_str(), HostName().c_str()) == 0) return InterfaceIPv4Addresses();
  std::vector<uint32_t> out;
  struct addrinfo hints = {};
  hints.ai_family = AF_INET;
  // With one socket type given, the resolver does not repeat each address per type.
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* found = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &found) == 0) {
    for (struct addrinfo* a = found; a != nullptr; a = a->ai_next) {
      out.push_back(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
    }
    freeaddrinfo(found);
  }
  return out;
}

std::vector<SocketAddress> DeviceAddresses() {
  std::vector<std::pair<int, SocketAddress>> ranked;
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  const std::vector<Ipv6AddressState> states = ReadIpv6AddressStates();
  for (struct ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr) continue;
    if (i->ifa_addr->sa_family != AF_INET && i->ifa_addr->sa_family != AF_INET6) continue;
    if ((i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0) continue;
    if (!IsShownToClients(i->ifa_addr)) continue;
    SocketAddress a;
    const Ipv6AddressState* state = nullptr;
    if (i->ifa_addr->sa_family == AF_INET) {
      a.address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
    } else {
      const sockaddr_in6* six = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
      a.family = AddressFamily::kIPv6;
      std::memcpy(a.address6, six->sin6_addr.s6_addr, 16);
      if (IsLinkLocal6(a.address6)) a.scope = six->sin6_scope_id;
      state = StateOf(states, if_nametoindex(i->ifa_name), a.address6);
    }
    const int rank = Rank(a, state);
    if (rank >= 0) ranked.emplace_back(rank, a);
  }
  freeifaddrs(list);
  // Stable, so addresses of equal rank, such as all the IPv4 ones at 0, keep the system's order.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<SocketAddress> out;
  for (const auto& [rank, a] : ranked) out.push_back(a);
  return out;
}

SocketAddress ReachableAddress(const std::vector<SocketAddress>& own, const SocketAddress* listen) {
  if (listen != nullptr && !IsUnspecified(*listen)) return *listen;
  const bool ipv4_only = listen != nullptr && listen->family == AddressFamily::kIPv4;
  for (const SocketAddress& a : own) {
    if (!ipv4_only || a.family == AddressFamily::kIPv4) return a;
  }
  SocketAddress loopback;
  loopback.address = HostToNetwork32(INADDR_LOOPBACK);
  return loopback;
}

std::u16string DeviceAddressText(const SocketAddress* listen) {
  SocketAddress shown = ReachableAddress(DeviceAddresses(), listen);
  // The pick may be `listen` itself with its port, or carry a link-local scope; neither belongs in
  // the shown text.
  shown.scope = 0;
  shown.port = 0;
  char text[kAddressTextBytes];
  FormatAddress(shown, text, sizeof(text));
  return Utf8ToWide(text);
}

}  // namespace platform

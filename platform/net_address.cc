/*
 * Resolves names along two paths: the machine's own name is answered from its network interfaces,
 * and another name goes to getaddrinfo. A failed lookup gives an empty list, not an error, so
 * callers must check before taking the first entry. Addresses stay in network byte order until
 * DeviceAddressText formats one.
 */
#include "platform/net_address.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <unistd.h>

#include "platform/sockets.h"
#include "platform/wide_string.h"

namespace platform {
namespace {

std::vector<uint32_t> InterfaceAddresses() {
  std::vector<uint32_t> out;
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (struct ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
      // An interface without an address has a null ifa_addr, so that test must come before the
      // family is read.
      if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
      if ((i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0) continue;
      out.push_back(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    }
    freeifaddrs(list);
  }
  // Added even when getifaddrs fails, so this list is never empty.
  out.push_back(HostToNetwork32(INADDR_LOOPBACK));
  return out;
}

}  // namespace

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof(name) - 1) != 0) return "localhost";
  return name;
}

std::vector<uint32_t> HostAddresses(const std::string& name) {
  if (strcasecmp(name.c_str(), HostName().c_str()) == 0) return InterfaceAddresses();
  std::vector<uint32_t> out;
  struct addrinfo hints = {};
  hints.ai_family = AF_INET;
  // Without one socket type, getaddrinfo would list an address once per type.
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

std::u16string DeviceAddressText() {
  const std::vector<uint32_t> addresses = HostAddresses(HostName());
  char text[16];
  FormatIPv4(addresses.empty() ? HostToNetwork32(INADDR_LOOPBACK) : addresses.front(), text,
             sizeof(text));
  return Utf8ToWide(text);
}

}  // namespace platform

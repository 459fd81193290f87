#include "platform/net_address.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "platform/sockets.h"
#include "platform/wide_string.h"

namespace platform {

std::u16string DeviceAddressText() {
  std::u16string result = u"127.0.0.1";
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return result;
  for (struct ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    if ((i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0) continue;
    const auto* sa = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
    char text[16];
    FormatIPv4(sa->sin_addr.s_addr, text, sizeof(text));
    result = Utf8ToWide(text);
    break;
  }
  freeifaddrs(list);
  return result;
}

}  // namespace platform

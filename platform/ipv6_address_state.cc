/*
 * Asks the kernel over a netlink route socket for its IPv6 addresses and turns each RTM_NEWADDR
 * reply into an Ipv6AddressState. One dump request goes out, then replies are received until a
 * done or error message ends the dump, and StateOf decodes each address message. A failed socket
 * or send yields an empty list, while a receive that fails midway keeps the entries gathered so
 * far.
 */
#include "platform/ipv6_address_state.h"

#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/interrupted_calls.h"

namespace platform {
namespace {

// The flags of one RTM_NEWADDR message: the 32-bit attribute when the kernel sends it, else the
// header's 8 bits.
Ipv6AddressState StateOf(const nlmsghdr* h) {
  const auto* m = static_cast<const ifaddrmsg*>(NLMSG_DATA(h));
  Ipv6AddressState state;
  state.interface = m->ifa_index;
  uint32_t flags = m->ifa_flags;
  int room = static_cast<int>(IFA_PAYLOAD(h));
  for (const rtattr* a = IFA_RTA(m); RTA_OK(a, room); a = RTA_NEXT(a, room)) {
    // An attribute is copied only when its size fits exactly, so the copy cannot overrun the 16
    // bytes of the address.
    if (a->rta_type == IFA_ADDRESS && RTA_PAYLOAD(a) == sizeof(state.address)) {
      std::memcpy(state.address, RTA_DATA(a), sizeof(state.address));
    } else if (a->rta_type == IFA_FLAGS && RTA_PAYLOAD(a) == sizeof(flags)) {
      std::memcpy(&flags, RTA_DATA(a), sizeof(flags));
    }
  }
  state.temporary = (flags & IFA_F_TEMPORARY) != 0;
  state.deprecated = (flags & IFA_F_DEPRECATED) != 0;
  state.tentative = (flags & IFA_F_TENTATIVE) != 0;
  state.duplicate = (flags & IFA_F_DADFAILED) != 0;
  return state;
}

}  // namespace

std::vector<Ipv6AddressState> ReadIpv6AddressStates() {
  std::vector<Ipv6AddressState> out;
  const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return out;
  struct {
    nlmsghdr header;
    ifaddrmsg message;
  } request = {};
  request.header.nlmsg_len = sizeof(request);
  request.header.nlmsg_type = RTM_GETADDR;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.message.ifa_family = AF_INET6;
  sockaddr_nl kernel = {};
  kernel.nl_family = AF_NETLINK;
  const ssize_t sent = internal::RetryInterrupted([&] {
    return sendto(fd, &request, sizeof(request), 0, reinterpret_cast<sockaddr*>(&kernel),
                  sizeof(kernel));
  });
  if (sent != static_cast<ssize_t>(sizeof(request))) {
    close(fd);
    return out;
  }
  // Read in place through nlmsghdr pointers, hence the alignment.
  alignas(nlmsghdr) char buffer[32768];
  bool done = false;
  while (!done) {
    const ssize_t n =
        internal::RetryInterrupted([&] { return recv(fd, buffer, sizeof(buffer), 0); });
    if (n <= 0) break;
    int left = static_cast<int>(n);
    for (const nlmsghdr* h = reinterpret_cast<const nlmsghdr*>(buffer); NLMSG_OK(h, left);
         h = NLMSG_NEXT(h, left)) {
      // Ends both loops: the socket blocks, so another recv after the dump's last message would
      // wait for data that does not come.
      if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
        done = true;
        break;
      }
      if (h->nlmsg_type == RTM_NEWADDR) out.push_back(StateOf(h));
    }
  }
  close(fd);
  return out;
}

}  // namespace platform

/*
 * Tells whether a port may be bound: it lies at or above the kernel's unprivileged start, or the
 * calling thread has CAP_NET_BIND_SERVICE in its effective set.
 */
#include "platform/port_privilege.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

namespace platform {
namespace {

// The kernel's first unprivileged port; 1024, its default, where the setting cannot be read.
unsigned UnprivilegedPortStart() {
  unsigned start = 1024;
  if (std::FILE* f = std::fopen("/proc/sys/net/ipv4/ip_unprivileged_port_start", "re")) {
    if (std::fscanf(f, "%u", &start) != 1) start = 1024;
    std::fclose(f);
  }
  return start;
}

bool HasBindServiceCapability() {
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  // The set spans two 32-bit words; capability 10 is bit 10 of word 0.
  return (data[CAP_NET_BIND_SERVICE / 32].effective & (1u << (CAP_NET_BIND_SERVICE % 32))) != 0;
}

}  // namespace

bool MayBindPort(unsigned port) {
  return port >= UnprivilegedPortStart() || HasBindServiceCapability();
}

}  // namespace platform

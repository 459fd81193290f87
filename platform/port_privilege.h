// Whether this process may bind a TCP port: ports from the kernel's
// net.ipv4.ip_unprivileged_port_start up are anyone's; below it a process needs
// CAP_NET_BIND_SERVICE in its effective set (which root has, unless it was taken away).
//
// Thread contract: safe from any thread.
#pragma once

namespace platform {

bool MayBindPort(unsigned port);

}  // namespace platform

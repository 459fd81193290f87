#include "server/start_failure.h"

#include <cstdio>

std::string StartFailureCause(platform::SocketError error, unsigned port) {
  char cause[160];
  switch (error) {
    case platform::SocketError::kAddressInUse:
      std::snprintf(cause, sizeof(cause),
                    "port %u is in use by another program: stop it or choose another port", port);
      break;
    case platform::SocketError::kAccessDenied:
      std::snprintf(cause, sizeof(cause),
                    "port %u needs privilege: ports below 1024 need root or "
                    "CAP_NET_BIND_SERVICE, or choose a port above 1023",
                    port);
      break;
    case platform::SocketError::kAddressNotAvailable:
      std::snprintf(cause, sizeof(cause),
                    "the address to serve port %u on is not available on this machine", port);
      break;
    default:
      std::snprintf(cause, sizeof(cause), "cannot serve on port %u", port);
  }
  return cause;
}

#include "platform/service_readiness.h"

#include <systemd/sd-daemon.h>
#include <time.h>

#include <cstdint>

namespace platform {

void NotifyServiceReady() { sd_notify(0, "READY=1"); }

void NotifyServiceReloading() {
  // The reload's start on the monotonic clock, which systemd 253 and later ask for.
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t usec =
      static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
  sd_notifyf(0, "RELOADING=1\nMONOTONIC_USEC=%llu", static_cast<unsigned long long>(usec));
}

void NotifyServiceStopping() { sd_notify(0, "STOPPING=1"); }

}  // namespace platform

// The server's announcement on the local network (DNS-SD over multicast DNS, through the Avahi
// daemon that Debian desktops and phones run): `_ftp._tcp` on the served port with `path=/`,
// under the host's name, so that file managers list the server by name. A name that another
// machine already announces gives way to Avahi's alternative ("host #2"), as Avahi's own
// publishers do. Where no Avahi daemon runs nothing is announced, and `unavailable` is called
// once in the process's life, with the line to log.
//
// Thread contract: Announce and Withdraw are called by the one thread that starts and stops the
// server; Avahi's answers are handled on a thread of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace platform {

// Announces the service on `port`, replacing an announcement of another port.
void AnnounceFtpService(uint16_t port, const std::function<void(std::u16string_view)>& unavailable);
// Takes the announcement back (nothing when there is none).
void WithdrawFtpService();

}  // namespace platform

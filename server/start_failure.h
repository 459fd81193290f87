// Why the server could not start on a port, for the operator: the cause the system gave and what
// mends it, in one line. Each program adds where its port is set (vorsendd: the hive file; the
// window: its settings sheet).
#pragma once

#include <string>

#include "platform/sockets.h"

// `error` is platform::LastSocketError() of the failed StartServer; `port` its port.
std::string StartFailureCause(platform::SocketError error, unsigned port);

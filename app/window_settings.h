// The window program's settings load: the hive as LoadSettings reads it, and a first start's port
// chosen for the user who runs the window. A hive without a "port" gets 21 where this process may
// bind it (root, CAP_NET_BIND_SERVICE, or net.ipv4.ip_unprivileged_port_start at most 21), else
// 2121, which an ordinary user may bind; the save at the program's end keeps it in the hive.
//
// Thread contract: user-interface thread, before the server starts.
#pragma once

#include <cstdint>

constexpr int32_t kStandardPort = 21;
constexpr int32_t kUnprivilegedPort = 2121;

void LoadWindowSettings();

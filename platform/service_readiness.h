// Tells the service manager (systemd, through sd_notify) what the server is doing, so that a unit
// of Type=notify counts as started only once the server serves. Outside a service manager (no
// NOTIFY_SOCKET) every call does nothing.
//
// Thread contract: call from the program's main thread.
#pragma once

namespace platform {

// The listener is bound: the service is up.
void NotifyServiceReady();
// The settings are being read again; NotifyServiceReady follows when that is done.
void NotifyServiceReloading();
// The service is shutting down.
void NotifyServiceStopping();

}  // namespace platform

// One `vorsend` per device directory. The first one takes the device directory's lock (shared
// with vorsendd, platform/device_lock.h) and listens on a local socket named after the directory;
// a second one hands over to it through that socket — the first shows and raises its window, also
// a hidden one — and ends. While vorsendd holds the directory, vorsend cannot have it.
//
// Thread contract: user-interface thread, after the Application exists.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform::ui {

class SingleInstance {
 public:
  enum class Claim {
    kFirst,       // this process holds the device directory: go on
    kHandedOver,  // a running vorsend was asked to show itself: end with status 0
    kBusy,        // vorsendd (or a vorsend that does not answer) holds it, or it cannot be
                  // locked: message() says so; end
  };

  SingleInstance();
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the device directory for this process, or hands over to the vorsend that has it. Runs
  // after DeviceStartup and before the settings are loaded.
  Claim ClaimDeviceDirectory();

  // For kBusy: a line for the operator that names the holder.
  const std::string& message() const { return message_; }
  // For kBusy: shows message() in a message box with an exclamation icon.
  void ReportBusy() const;

  // For kFirst: what a later vorsend's request does (show and raise the window), run on this
  // thread. A request that came before the handler was set runs it as soon as it is set.
  void SetActivationHandler(std::function<void()> handler);

 private:
  struct Listener;
  std::unique_ptr<Listener> listener_;
  std::string message_;
};

}  // namespace platform::ui

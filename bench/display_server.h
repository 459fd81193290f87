// Where the window program draws during the window benchmark: Qt's offscreen platform, an X
// server or a Wayland compositor. The benchmark starts a private one (Xvfb; phoc headless as a
// phone's compositor) as its child and stops it at the end, or uses the one the session names
// (DISPLAY, WAYLAND_DISPLAY).
//
// Thread contract: Start and Stop from the main thread (Stop also from the cleanup thread).
#pragma once

#include <string>
#include <vector>

#include "bench/child_process.h"

namespace bench {

enum class Platform { kOffscreen, kX11, kWayland };

// "offscreen", "x11", "wayland".
const char* PlatformName(Platform platform);

// A comma-separated list of platform names, or "all"; false on an unknown name.
bool ParsePlatforms(const std::string& text, std::vector<Platform>* platforms);

class DisplayServer {
 public:
  // Xvfb's screen, and phoc's output (its logical size is half of it: a phone's screen).
  static constexpr int kWidth = 720;
  static constexpr int kHeight = 1440;
  static constexpr int kWaylandScale = 2;

  // Starts a private display server for `platform` with its files in `folder` (a private runtime
  // folder of the run), or, with `use_session`, checks that the session has one. Nothing to start
  // for the offscreen platform. False and *error when there is none.
  bool Start(Platform platform, const std::string& folder, bool use_session, std::string* error);
  void Stop() { process_.Stop(); }
  // The display server's process, or -1 when none was started here.
  pid_t pid() const { return process_.pid(); }
  // True while a display server started here runs (always true for one not started here).
  bool Running() { return process_.pid() <= 0 || process_.Running(); }

  // The environment that puts a Qt program on this display ("NAME=value"; a bare NAME unsets).
  const std::vector<std::string>& client_environment() const { return client_environment_; }
  Platform platform() const { return platform_; }
  // What the report says about it: "Xvfb :12, 720x1440x24", "the session's DISPLAY :0".
  const std::string& description() const { return description_; }

 private:
  bool StartXvfb(const std::string& folder, std::string* error);
  bool StartPhoc(const std::string& folder, std::string* error);

  Platform platform_ = Platform::kOffscreen;
  ChildProcess process_;
  std::vector<std::string> client_environment_;
  std::string description_;
};

}  // namespace bench

/*
 * Chooses where the window program draws and builds the environment that sends it there. The
 * offscreen platform needs nothing more; for X11 and Wayland, Start either reads the session's
 * variables or launches Xvfb or phoc as process_ and waits until it answers. On success
 * client_environment_ and description_ are filled in; on failure *error is set and a child that
 * was launched is stopped again.
 */
#include "bench/display_server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "bench/server_ready.h"

namespace bench {
namespace {

constexpr auto kStartTimeout = std::chrono::seconds(20);
// Written into phoc.ini and later searched for in wlr-randr's listing, so both uses must keep the
// same name.
constexpr char kPhocOutput[] = "HEADLESS-1";

// An unset variable and an empty one both come back as "".
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Reads one line from `fd` within the start timeout, while `process` runs.
std::string ReadLine(int fd, ChildProcess& process) {
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  std::string line;
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // Waiting in steps of 100 ms lets the loop notice a process that has died, or the deadline,
    // while nothing arrives.
    if (::poll(&p, 1, 100) == 1) {
      char buffer[64];
      const ssize_t n = ::read(fd, buffer, sizeof(buffer));
      // Zero means end of file: no process holds the write end any more. What has arrived so far
      // is still returned.
      if (n <= 0) break;
      line.append(buffer, static_cast<size_t>(n));
    } else if (!process.Running()) {
      break;
    }
  }
  // "12\n" gives "12"; without a newline find returns npos and the whole text is kept.
  return line.substr(0, line.find('\n'));
}

}  // namespace

const char* PlatformName(Platform platform) {
  switch (platform) {
    case Platform::kOffscreen:
      return "offscreen";
    case Platform::kX11:
      return "x11";
    case Platform::kWayland:
      return "wayland";
  }
  return "?";
}

// Keeps the order given and any repeats: "x11,wayland" yields those two. An empty text fails
// because it names no platform, and "x11,,wayland" fails at the empty name. After a false return
// the list may hold the names read before the unknown one.
bool ParsePlatforms(const std::string& text, std::vector<Platform>* platforms) {
  platforms->clear();
  if (text == "all") {
    *platforms = {Platform::kOffscreen, Platform::kX11, Platform::kWayland};
    return true;
  }
  std::stringstream names(text);
  std::string name;
  while (std::getline(names, name, ',')) {
    bool known = false;
    for (Platform p : {Platform::kOffscreen, Platform::kX11, Platform::kWayland}) {
      if (name == PlatformName(p)) {
        platforms->push_back(p);
        known = true;
      }
    }
    if (!known) return false;
  }
  return !platforms->empty();
}

bool DisplayServer::Start(Platform platform, const std::string& folder, bool use_session,
                          std::string* error) {
  platform_ = platform;
  switch (platform) {
    case Platform::kOffscreen:
      // The two bare names remove the inherited variables, so the client has no session display to
      // find.
      client_environment_ = {"QT_QPA_PLATFORM=offscreen", "DISPLAY", "WAYLAND_DISPLAY"};
      description_ = "Qt's offscreen platform";
      return true;
    case Platform::kX11:
      if (!use_session) return StartXvfb(folder, error);
      if (Environment("DISPLAY").empty()) {
        *error = "x11: the session names no X server (DISPLAY is empty)";
        return false;
      }
      client_environment_ = {"QT_QPA_PLATFORM=xcb", "WAYLAND_DISPLAY"};
      description_ = "the session's X server " + Environment("DISPLAY");
      return true;
    case Platform::kWayland: {
      if (!use_session) return StartPhoc(folder, error);
      // A value with no leading slash is taken relative to XDG_RUNTIME_DIR: wayland-0 under
      // /run/user/1000 becomes /run/user/1000/wayland-0.
      std::string display = Environment("WAYLAND_DISPLAY");
      if (display.empty()) {
        *error = "wayland: the session names no compositor (WAYLAND_DISPLAY is empty)";
        return false;
      }
      // The window program gets a runtime folder of its own: name the socket by its path.
      if (display[0] != '/') display = Environment("XDG_RUNTIME_DIR") + "/" + display;
      client_environment_ = {"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=" + display, "DISPLAY"};
      description_ = "the session's compositor " + display;
      return true;
    }
  }
  return false;
}

bool DisplayServer::StartXvfb(const std::string& folder, std::string* error) {
  const std::string xvfb = FindProgram("Xvfb");
  if (xvfb.empty()) {
    *error = "x11: Xvfb is not installed (scripts/install-deps.sh test)";
    return false;
  }
  int address[2];
  // O_CLOEXEC keeps both pipe ends out of the child, apart from the copy that ChildProcess::Start
  // makes as kPassedFd.
  if (::pipe2(address, O_CLOEXEC) != 0) {
    *error = "x11: no pipe";
    return false;
  }
  const std::string log = folder + "/xvfb.log";
  const std::string screen = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24";
  ChildIo io{"/dev/null", log, address[1]};
  const bool started = process_.Start(
      {xvfb, "-displayfd", std::to_string(kPassedFd), "-screen", "0", screen, "-nolisten", "tcp"},
      {}, io, error);
  ::close(address[1]);
  // The parent's write end must be closed before this read. If it stayed open, an Xvfb that died
  // would never show up as end of file.
  const std::string number = started ? ReadLine(address[0], process_) : "";
  ::close(address[0]);
  if (!started) return false;
  if (number.empty()) {
    *error = "x11: Xvfb gave no display number\n" + LogTail(log);
    process_.Stop();
    return false;
  }
  client_environment_ = {"QT_QPA_PLATFORM=xcb", "DISPLAY=:" + number, "WAYLAND_DISPLAY"};
  description_ = "Xvfb :" + number + ", screen " + screen;
  return true;
}

bool DisplayServer::StartPhoc(const std::string& folder, std::string* error) {
  const std::string phoc = FindProgram("phoc");
  const std::string randr = FindProgram("wlr-randr");
  // wlr-randr is required as well as phoc, because the check for readiness below depends on its
  // listing.
  if (phoc.empty() || randr.empty()) {
    *error = "wayland: phoc or wlr-randr is not installed (scripts/install-deps.sh test)";
    return false;
  }
  const std::string config = folder + "/phoc.ini";
  {
    // The enclosing block closes the file, and so flushes it, before phoc is started on it. At
    // scale 2 the 720x1440 mode gives clients a logical size of 360x720.
    std::ofstream ini(config);
    ini << "[output:" << kPhocOutput << "]\nmode = " << kWidth << "x" << kHeight
        << "\nscale = " << kWaylandScale << "\n";
    if (!ini) {
      *error = config + ": cannot write";
      return false;
    }
  }
  // Headless, drawn by the CPU, no input devices: a phone's compositor without the phone.
  const std::vector<std::string> compositor_environment = {"WLR_BACKENDS=headless",
                                                           "WLR_RENDERER=pixman",
                                                           "WLR_LIBINPUT_NO_DEVICES=1",
                                                           "XDG_RUNTIME_DIR=" + folder,
                                                           "DISPLAY",
                                                           "WAYLAND_DISPLAY"};
  const std::string log = folder + "/phoc.log";
  if (!process_.Start({phoc, "-C", config}, compositor_environment, ChildIo{"/dev/null", log},
                      error)) {
    return false;
  }
  // Ready once its socket is there and it lists its output.
  const std::string socket = folder + "/wayland-0";
  const std::string listing = folder + "/wlr-randr.out";
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  bool ready = false;
  while (!ready && process_.Running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::error_code ec;
    if (!std::filesystem::exists(socket, ec)) continue;
    ChildProcess query;
    std::string ignored;
    // ChildProcess appends to its output file, so the listing of an earlier try has to go;
    // otherwise its text would be searched again.
    std::filesystem::remove(listing, ec);
    if (query.Start({randr}, {"WAYLAND_DISPLAY=" + socket, "XDG_RUNTIME_DIR=" + folder},
                    ChildIo{"/dev/null", listing}, &ignored)) {
      // Wait comes first, so the listing is complete when it is read. A query that fails or does
      // not show the output yet leads to another try until the deadline.
      ready = query.Wait() == 0 && ReadAll(listing).find(kPhocOutput) != std::string::npos;
    }
  }
  if (!ready) {
    *error = "wayland: phoc did not start\n" + LogTail(log);
    process_.Stop();
    return false;
  }
  client_environment_ = {"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=" + socket, "DISPLAY"};
  description_ = "phoc headless, output " + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                 " at scale " + std::to_string(kWaylandScale);
  return true;
}

}  // namespace bench

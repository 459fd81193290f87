// The far end of every data connection a fuzzed session opens, inside this process: in passive
// mode the harness connects to the session's listener before a transfer; in active mode the
// harness points the PORT address at its own loopback listener, served by one thread. Each
// connection is sent the upload (for STOR), its sending side is closed, and it is read to its end.
//
// So no transfer ever waits for a peer that is not there, and no byte leaves the process. Every
// call here continues after EINTR: libFuzzer's timeout timer interrupts blocking calls.
#pragma once

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/support/fuzz_check.h"

class DataPeer {
 public:
  DataPeer() {
    active_listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    FUZZ_CHECK(bind(active_listener_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
                   listen(active_listener_, 4) == 0,
               "cannot open the active-mode listener");
    socklen_t length = sizeof(a);
    getsockname(active_listener_, reinterpret_cast<sockaddr*>(&a), &length);
    active_port_ = a.sin_port;
    FUZZ_CHECK(pipe2(stop_, O_CLOEXEC) == 0, "cannot make a pipe");
    thread_ = std::thread([this] { ServeActive(); });
  }
  ~DataPeer() {
    const char c = 0;
    (void)!write(stop_[1], &c, 1);
    thread_.join();
    close(stop_[0]);
    close(stop_[1]);
    close(active_listener_);
  }

  // The port (network order) PORT must name so that active connections come here.
  uint16_t active_port() const { return active_port_; }

  // What the next connections send: the upload of a STOR, or nothing.
  void SetUpload(std::string upload) {
    std::lock_guard<std::mutex> lock(mutex_);
    upload_ = std::move(upload);
  }

  // Before a transfer in passive mode: connects to `listener` unless a connection already waits.
  void ConnectPassive(int listener) {
    if (Readable(listener)) return;
    sockaddr_in a;
    socklen_t length = sizeof(a);
    if (getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length) != 0) return;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    FUZZ_CHECK(s >= 0, "cannot make a socket");
    // Loopback connects complete in the listener's backlog, before any accept.
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 && !Connected(s)) {
      close(s);
      return;
    }
    SendUpload(s);
    passive_.push_back({s, listener});
  }

  // After a command: waits until every active connection has been served, reads what the passive
  // ones received, closes them, and returns all received bytes in `*received`. A passive
  // connection the session did not take (the command failed before it) is taken off the
  // session's listener, so that no later transfer finds it: as if the client had given up.
  void Settle(std::string* received) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      served_.wait(lock, [this] { return !busy_ && !Readable(active_listener_); });
      received->swap(active_received_);
      active_received_.clear();
    }
    for (const Passive& p : passive_) {
      if (Readable(p.listener)) {
        int unused;
        do {
          unused = accept4(p.listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        } while (unused < 0 && errno == EINTR);
        if (unused >= 0) close(unused);
      } else {
        // The session took it and has closed its end: everything it sent is here.
        ReadAll(p.socket, received);
      }
      close(p.socket);
    }
    passive_.clear();
  }

 private:
  static sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = port;
    return a;
  }
  static bool Readable(int s) {
    pollfd p = {s, POLLIN, 0};
    int n;
    while ((n = poll(&p, 1, 0)) < 0 && errno == EINTR) {
    }
    return n > 0;
  }
  // After a connect that was interrupted: waits for it to complete.
  static bool Connected(int s) {
    if (errno != EINTR) return false;
    pollfd p = {s, POLLOUT, 0};
    while (poll(&p, 1, -1) < 0) {
      if (errno != EINTR) return false;
    }
    int error = 0;
    socklen_t length = sizeof(error);
    return getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
  }
  // Reads until the end or an error.
  static void ReadAll(int s, std::string* out) {
    char buffer[65536];
    while (true) {
      const ssize_t n = recv(s, buffer, sizeof(buffer), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      out->append(buffer, static_cast<size_t>(n));
    }
  }
  void SendUpload(int s) {
    std::string upload;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      upload = upload_;
    }
    // Uploads are small: they fit the socket buffers, so this never waits for the server.
    size_t sent = 0;
    while (sent < upload.size()) {
      const ssize_t n = send(s, upload.data() + sent, upload.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    shutdown(s, SHUT_WR);
  }

  void ServeActive() {
    while (true) {
      pollfd p[2] = {{active_listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(p, 2, -1) < 0) continue;
      if (p[1].revents != 0) return;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        busy_ = true;
      }
      std::string received;
      int s;
      do {
        s = accept4(active_listener_, nullptr, nullptr, SOCK_CLOEXEC);
      } while (s < 0 && errno == EINTR);
      if (s >= 0) {
        SendUpload(s);
        ReadAll(s, &received);
        close(s);
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        active_received_ += received;
        busy_ = false;
      }
      served_.notify_all();
    }
  }

  int active_listener_ = -1;
  uint16_t active_port_ = 0;
  int stop_[2] = {-1, -1};
  std::thread thread_;
  struct Passive {
    int socket;    // the harness's end
    int listener;  // the session's listener it was made to
  };
  std::vector<Passive> passive_;  // the passive connections of this command

  std::mutex mutex_;
  std::condition_variable served_;
  bool busy_ = false;            // guarded by mutex_: a connection is being served
  std::string upload_;           // guarded by mutex_
  std::string active_received_;  // guarded by mutex_
};

// The far end of every data connection a fuzzed session opens, inside this process: in passive
// mode the harness connects to the session's listener before a transfer; in active mode the
// harness points the PORT address at its own loopback listener, served by one thread. Each
// connection is sent the upload (for STOR), its sending side is closed, and it is read to its end.
// The sockets are the project's test client's (tests/support/socket_io.h).
//
// So no transfer ever waits for a peer that is not there, and no byte leaves the process. Every
// call here continues after EINTR: libFuzzer's timeout timer interrupts blocking calls.
#pragma once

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
#include "tests/support/socket_io.h"

class DataPeer {
 public:
  DataPeer() {
    uint16_t port = 0;
    active_listener_ = ftp_test::ListenLoopback(4, &port);
    FUZZ_CHECK(active_listener_.valid() && fcntl(active_listener_.get(), F_SETFL, O_NONBLOCK) == 0,
               "cannot open the active-mode listener");
    active_port_ = htons(port);
    FUZZ_CHECK(pipe2(stop_, O_CLOEXEC) == 0, "cannot make a pipe");
    thread_ = std::thread([this] { ServeActive(); });
  }
  ~DataPeer() {
    const char c = 0;
    (void)!write(stop_[1], &c, 1);
    thread_.join();
    close(stop_[0]);
    close(stop_[1]);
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
    if (ftp_test::Readable(listener)) return;
    sockaddr_in a;
    socklen_t length = sizeof(a);
    if (getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length) != 0) return;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Loopback connects complete in the listener's backlog, before any accept.
    std::string error;
    ftp_test::Fd s = ftp_test::ConnectTcp(a, 0, &error);
    if (!s.valid()) return;
    SendUpload(s.get());
    passive_.push_back({std::move(s), listener});
  }

  // After a command: waits until every active connection has been served, reads what the passive
  // ones received, closes them, and returns all received bytes in `*received`. A passive
  // connection the session did not take (the command failed before it) is taken off the
  // session's listener, so that no later transfer finds it: as if the client had given up.
  void Settle(std::string* received) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      served_.wait(lock, [this] { return !busy_ && !ftp_test::Readable(active_listener_.get()); });
      received->swap(active_received_);
      active_received_.clear();
    }
    for (Passive& p : passive_) {
      if (ftp_test::Readable(p.listener)) {
        ftp_test::Accept(p.listener);  // closed at once
      } else {
        // The session took it and has closed its end: everything it sent is here.
        ftp_test::ReceiveAll(p.socket.get(), received);
      }
    }
    passive_.clear();
  }

 private:
  void SendUpload(int s) {
    std::string upload;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      upload = upload_;
    }
    // Uploads are small: they fit the socket buffers, so this never waits for the server.
    ftp_test::SendAll(s, upload.data(), upload.size());
    shutdown(s, SHUT_WR);
  }

  void ServeActive() {
    while (true) {
      pollfd p[2] = {{active_listener_.get(), POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(p, 2, -1) < 0) continue;
      if (p[1].revents != 0) return;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        busy_ = true;
      }
      std::string received;
      {
        ftp_test::Fd s = ftp_test::Accept(active_listener_.get());
        if (s.valid()) {
          SendUpload(s.get());
          ftp_test::ReceiveAll(s.get(), &received);
        }
      }  // closed before Settle() may return, so the descriptor count never sees it
      {
        std::lock_guard<std::mutex> lock(mutex_);
        active_received_ += received;
        busy_ = false;
      }
      served_.notify_all();
    }
  }

  ftp_test::Fd active_listener_;
  uint16_t active_port_ = 0;
  int stop_[2] = {-1, -1};
  std::thread thread_;
  struct Passive {
    ftp_test::Fd socket;  // the harness's end
    int listener;         // the session's listener it was made to
  };
  std::vector<Passive> passive_;  // the passive connections of this command

  std::mutex mutex_;
  std::condition_variable served_;
  bool busy_ = false;            // guarded by mutex_: a connection is being served
  std::string upload_;           // guarded by mutex_
  std::string active_received_;  // guarded by mutex_
};

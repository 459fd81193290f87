// A session whose control connection is one end of a socket pair, so that a test can run command
// lines through the interpreter and read the exact reply bytes at the other end.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "eventlog/log_queue.h"
#include "platform/wide_string.h"
#include "server/command_interpreter.h"
#include "server/listener.h"
#include "server/settings.h"
#include "session/session.h"
#include "tests/support/device_fixture.h"

class SessionTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ServerSettings = ServerSettingsRecord();
    InitServer(&log_);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    session_ = new FtpSession;
    session_->receive_buffer = new char[kReceiveBufferBytes]();
    session_->control_socket = fds_[0];
    std::strcpy(session_->client_address, "127.0.0.1");
    session_->peer_address.address = platform::HostToNetwork32(0x7F000001);
    CopyFolder(session_->current_directory, kPathUnits);
  }
  void TearDown() override {
    delete[] session_->receive_buffer;
    delete session_;
    close(fds_[0]);
    close(fds_[1]);
    InitServer(nullptr);
    DeviceTest::TearDown();
  }

  // Runs one command line and returns every byte the client received for it.
  std::string Run(const std::string& line, int* result = nullptr) {
    std::memcpy(session_->receive_buffer, line.data(), line.size());
    session_->receive_buffer[line.size()] = 0;
    const int r = ExecuteCommand(session_);
    if (result != nullptr) *result = r;
    return Received();
  }
  std::string Received() {
    std::string out;
    char buf[4096];
    struct pollfd p = {fds_[1], POLLIN, 0};
    while (poll(&p, 1, 0) > 0) {
      const ssize_t n = read(fds_[1], buf, sizeof(buf));
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  void LogIn(const char* user = "anonymous") {
    Run(std::string("USER ") + user);
    Run("PASS me@example.com");
    ASSERT_EQ(session_->logged_in, 1);
  }
  std::vector<std::string> LoggedLines() {
    std::vector<std::string> lines;
    while (CLogMsg* m = log_.TakeLogMessage()) {
      lines.push_back(platform::WideToUtf8(m->text()));
      delete m;
    }
    return lines;
  }

  LogTarget log_{nullptr};
  int fds_[2] = {-1, -1};
  FtpSession* session_ = nullptr;
};

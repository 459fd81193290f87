// The state record of one control connection, shared by the control connection, the command
// interpreter and the file service. Created by the accept thread, then owned and freed by its
// session thread.
//
// Thread contract: only the session's own thread touches the record, except the three texts the
// user log shows (command_word, log_user_name, client_address), which are written and read under
// the session table's lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/channel.h"
#include "platform/sockets.h"

constexpr size_t kPathUnits = 260;      // a device path: 259 units and the terminator
constexpr size_t kWideWorkUnits = 520;  // an argument in UTF-16 with the terminator
constexpr size_t kReceiveBufferBytes = 1024;
constexpr size_t kReplyBufferBytes = 65536;
constexpr size_t kUserFieldBytes = 128;  // user name and password: 127 bytes and the terminator

struct FtpSession {
  int32_t passive = 0;
  char16_t rename_source[kPathUnits] = {};
  platform::SOCKET control_socket = platform::INVALID_SOCKET;
  platform::SocketAddress data_address;  // written by PORT; not set (0) before the first
  char* receive_buffer = nullptr;        // kReceiveBufferBytes, zero-filled, allocated apart
  int32_t receive_count = 0;
  char user_name[kUserFieldBytes] = {};
  char password[kUserFieldBytes] = {};
  char16_t current_directory[kPathUnits] = {};
  char16_t wide_work[kWideWorkUnits] = {};
  char reply_buffer[kReplyBufferBytes];  // reply texts, and the data of transfers
  int32_t transfer_type = 1;             // 1 binary, 0 ASCII
  int32_t access_mode = 0;               // 1 read/write, 0 read-only
  int32_t logged_in = 0;
  uint64_t idle_deadline = 0;  // GetTickCount64 milliseconds
  platform::SOCKET passive_socket = platform::INVALID_SOCKET;
  char command_word[20] = "-";
  char log_user_name[40] = "--";
  char client_address[platform::kAddressTextBytes] = "..";

  // Not shown to anyone: bookkeeping of this implementation.
  int slot = -1;                // index in SessionTable, -1 when none
  uint32_t number = 0;          // unique among live sessions
  bool lf_pending = false;      // the last line ended with a CR that was the last byte held
  bool idle_armed = false;      // idle_deadline has been set
  uint32_t greeted_at = 0;      // tick count when the greeting went out
  bool logged_in_once = false;  // a PASS has succeeded; written under the session table's lock
  int32_t failed_logins = 0;    // wrong passwords so far in this session
  platform::SocketAddress local_address;  // where the client reached the server
  // REST's offset, for the next RETR or STOR only: any other command clears it.
  bool restart_set = false;
  uint64_t restart_offset = 0;
  uint8_t listing_facts = 0x0F;  // the MLSD and MLST facts OPTS MLST chose (all four at first)
  platform::SocketAddress peer_address;  // where the control connection comes from
  bool epsv_all = false;                 // after EPSV ALL only EPSV sets up data connections

  // FTP over TLS: the control connection's TLS after AUTH TLS, PBSZ seen, PROT P chosen.
  platform::TlsConnection* control_tls = nullptr;
  bool protection_buffer_set = false;
  bool protect_data = false;
  // Read from the settings as each command starts: transfers in clear are refused (521), and a
  // protected data connection must resume this control connection's session.
  bool clear_data_refused = false;
  bool tls_resume_required = true;
};

// The channel replies and commands travel on: the control socket, with TLS after AUTH TLS.
inline platform::Channel ControlChannel(const FtpSession* session) {
  return {session->control_socket, session->control_tls};
}

// ExecuteCommand on a session whose control connection is one end of a socket pair, with a real
// storage folder (MKD, DELE, RNFR/RNTO, STOR act on it) and data connections that end inside this
// process (see data_peer.h).
//
// Input: one byte choosing the code page (GBK or UTF-8), then command lines, each ended by CR or
// LF, run in order as the session thread runs them, until QUIT.
//
// Invariants, per command: it gets a reply; every reply line is "ddd text" CR LF, or belongs to a
// multi-line reply ("ddd-text", lines that begin with a space, "ddd text"); the session's text
// fields stay terminated; a RETR answered 226 sent the file from the offset of a REST right before
// it (the whole file without one); a STOR answered 226 left exactly the file's first REST-offset
// bytes and the upload in the entry it names (an APPE: the whole old file and the upload), never
// over a read-only file, any other STOR or APPE left that entry as it was, and no upload changed
// anything else. Per input: nothing outside storage changed, no data
// read outside storage reached a client, and no descriptor or memory is left behind when the
// session ends.
#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "eventlog/log_queue.h"
#include "fileservice/path_mapping.h"
#include "fuzz/support/data_peer.h"
#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/scratch_device.h"
#include "platform/codepage.h"
#include "platform/filesystem.h"
#include "platform/sockets.h"
#include "platform/storage_path.h"
#include "server/command_interpreter.h"
#include "server/listener.h"
#include "server/session_table.h"
#include "server/settings.h"
#include "session/session.h"

namespace {

constexpr size_t kMaxLinesPerInput = 64;

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The commands that open a data connection.
bool IsTransfer(std::string_view line) {
  return StartsWith(line, "RETR ") || StartsWith(line, "STOR ") || StartsWith(line, "APPE ") ||
         StartsWith(line, "LIST") || StartsWith(line, "NLST") || StartsWith(line, "MLSD");
}

// Checks the bytes the client received for one command; returns the number of coded replies and
// the code of the last in `*last_code`. A multi-line reply ("ddd-" ... "ddd ") counts as one.
int CheckReplies(std::string_view bytes, std::string_view line, int* last_code) {
  int replies = 0;
  int open_code = 0;  // the code of a multi-line reply whose last line has not come yet
  while (!bytes.empty()) {
    const size_t end = bytes.find("\r\n");
    FUZZ_CHECK(end != std::string_view::npos, "a reply to \"%.*s\" without CR LF",
               static_cast<int>(line.size()), line.data());
    const std::string_view reply = bytes.substr(0, end);
    FUZZ_CHECK(reply.find_first_of("\r\n") == std::string_view::npos,
               "a line end inside a reply to \"%.*s\"", static_cast<int>(line.size()), line.data());
    const bool digits = reply.size() >= 4 && reply[0] >= '1' && reply[0] <= '5' &&
                        reply[1] >= '0' && reply[1] <= '9' && reply[2] >= '0' && reply[2] <= '9';
    const int code = digits ? (reply[0] - '0') * 100 + (reply[1] - '0') * 10 + (reply[2] - '0') : 0;
    const bool last = digits && reply[3] == ' ';
    const bool first = digits && reply[3] == '-' && open_code == 0;
    FUZZ_CHECK(last || first || (open_code != 0 && StartsWith(reply, " ")),
               "a bad reply line \"%.*s\"", static_cast<int>(reply.size()), reply.data());
    if (first) open_code = code;
    if (last) {
      FUZZ_CHECK(open_code == 0 || open_code == code, "a multi-line reply ends with another code");
      open_code = 0;
      ++replies;
      *last_code = code;
    }
    bytes.remove_prefix(end + 2);
  }
  FUZZ_CHECK(open_code == 0, "a multi-line reply to \"%.*s\" without its last line",
             static_cast<int>(line.size()), line.data());
  return replies;
}

// What the argument of a RETR names, read through the platform as the session would.
struct FileState {
  bool file = false;  // the argument names a device path and a readable file is there
  std::string content;
  bool operator==(const FileState&) const = default;
};

FileState StateOf(const FtpSession* s, const char* argument) {
  FileState state;
  char16_t wide[kWideWorkUnits];
  char16_t path[kPathUnits];
  bool complete = false;
  platform::AnsiToWide(argument, wide, kWideWorkUnits, &complete);
  if (!complete || !ResolvePath(s->current_directory, path, wide)) return state;
  const platform::FileHandle file = platform::OpenFileForReading(path);
  if (file == platform::INVALID_FILE) return state;
  state.file = true;
  char buffer[4096];
  long n;
  while ((n = platform::ReadFile(file, buffer, sizeof(buffer))) > 0) {
    state.content.append(buffer, static_cast<size_t>(n));
  }
  platform::CloseFile(file);
  return state;
}

// The host path of the directory entry a STOR argument names ("" when it names none): its
// confined parent and its last component, as the platform finds them.
std::string HostPathOf(const FtpSession* s, const char* argument) {
  char16_t wide[kWideWorkUnits];
  char16_t path[kPathUnits];
  bool complete = false;
  platform::AnsiToWide(argument, wide, kWideWorkUnits, &complete);
  if (!complete || !ResolvePath(s->current_directory, path, wide)) return std::string();
  int parent = -1;
  char leaf[1024];
  if (!platform::internal::OpenParent(path, &parent, leaf, sizeof(leaf))) return std::string();
  const std::string host = ScratchDevice::PathOf(parent) + "/" + leaf;
  close(parent);
  return host;
}

template <size_t N>
void CheckTerminated(const char (&field)[N], const char* name) {
  FUZZ_CHECK(std::memchr(field, 0, N) != nullptr, "%s lost its terminator", name);
}
template <size_t N>
void CheckTerminated(const char16_t (&field)[N], const char* name) {
  bool terminated = false;
  for (char16_t c : field) terminated = terminated || c == 0;
  FUZZ_CHECK(terminated, "%s lost its terminator", name);
}

class Harness {
 public:
  Harness() {
    ServerSettings = ServerSettingsRecord();
    // A read-only account without a password (any password logs in, with no digest to check).
    ServerSettings.users[0].enabled = 1;
    std::strcpy(ServerSettings.users[0].id, "bob");
    ServerSettings.users[0].rw = 0;
    InitServer(&log_);
    // A stopping server answers a wrong password without its pause, so that every input runs at
    // full speed; nothing else that a session does here watches the stop.
    StopServer();
    // Whatever the process opens once and keeps (converters, the resolver) is opened now, so
    // that the descriptor count of every input starts from the same state.
    static const char kWarmUp[] =
        "\x01USER anonymous\nPASS x\nPORT 127,0,0,1,1,1\nLIST\nSTOR b\nRETR b\nPASV\nLIST\n"
        "NLST\nSTOR a\nRETR a\nQUIT\n";
    for (int cp = 0; cp < 2; ++cp) {
      std::string warm(kWarmUp, sizeof(kWarmUp) - 1);
      warm[0] = static_cast<char>(cp);
      Run(reinterpret_cast<const uint8_t*>(warm.data()), warm.size());
    }
  }

  void Run(const uint8_t* data, size_t size) {
    if (size == 0) return;
    const uint32_t code_page = (data[0] & 1) != 0 ? platform::kUtf8CodePage : 936;
    if (platform::AnsiCodePage() != code_page) platform::SetAnsiCodePageForTesting(code_page);
    device_.ResetStorage();
    const int descriptors = OpenDescriptorCount();

    int fds[2];
    FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "no socket pair");
    FtpSession* s = NewSession(fds[0]);
    const std::string_view script(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t start = 0;
    for (size_t lines = 0; start < script.size() && lines < kMaxLinesPerInput; ++lines) {
      size_t end = script.find_first_of("\r\n", start);
      if (end == std::string_view::npos) end = script.size();
      // A line as the receive buffer holds it: at most 1023 bytes, then its terminator.
      const std::string_view line =
          script.substr(start, std::min(end - start, kReceiveBufferBytes - 1));
      start = end + 1;
      if (!RunLine(s, fds[1], line)) break;
    }
    // The end of the session, as SessionThread ends it.
    platform::CloseSocket(s->control_socket);
    s->control_socket = platform::INVALID_SOCKET;
    RemoveSession(s);
    delete s;
    close(fds[1]);
    std::string received;
    peer_.Settle(&received);
    while (CLogMsg* m = log_.TakeLogMessage()) delete m;

    FUZZ_CHECK(OpenDescriptorCount() == descriptors, "the session left descriptors open");
    device_.CheckOutsideUntouched();
  }

 private:
  static FtpSession* NewSession(int control) {
    FtpSession* s = new FtpSession;
    s->receive_buffer = new char[kReceiveBufferBytes]();
    s->control_socket = control;
    s->number = 1;
    std::strcpy(s->client_address, "127.0.0.1");
    s->local_address.address = platform::HostToNetwork32(0x7F000001);
    s->peer_address.address = platform::HostToNetwork32(0x7F000001);
    CopyFolder(s->current_directory, kPathUnits);
    return s;
  }

  // Runs one command line; false when the session ends.
  bool RunLine(FtpSession* s, int client, std::string_view line) {
    std::memcpy(s->receive_buffer, line.data(), line.size());
    s->receive_buffer[line.size()] = 0;
    const bool append = StartsWith(line, "APPE ");
    const bool upload = StartsWith(line, "STOR ") || append;
    const bool download = StartsWith(line, "RETR ");
    const uint64_t restart = s->restart_set ? s->restart_offset : 0;
    const std::string argument(s->receive_buffer + std::min<size_t>(line.size(), 5));
    const std::string payload =
        upload ? std::string(1 + line.size() % 40, 'u') + "\r\n" : std::string();
    const FileState before = download || upload ? StateOf(s, argument.c_str()) : FileState();
    const std::string target = upload ? HostPathOf(s, argument.c_str()) : std::string();
    const std::string entry = upload ? ScratchDevice::EntrySnapshot(target) : std::string();
    const std::string others = upload ? device_.StorageSnapshot(target) : std::string();
    peer_.SetUpload(payload);
    if (IsTransfer(line) && s->passive != 0 && s->passive_socket != platform::INVALID_SOCKET) {
      peer_.ConnectPassive(s->passive_socket);
    }
    const int go_on = ExecuteCommand(s);
    // An accepted PORT or EPRT leads to this process's active-mode listener, wherever it pointed.
    if ((StartsWith(line, "PORT ") || StartsWith(line, "EPRT ")) && s->data_address.address != 0) {
      s->data_address.port = peer_.active_port();
    }
    std::string data;
    peer_.Settle(&data);
    FUZZ_CHECK(!ScratchDevice::HoldsOutsideData(data),
               "a data connection carried data from outside storage after \"%.*s\"",
               static_cast<int>(line.size()), line.data());

    std::string replies;
    char buffer[4096];
    ssize_t n;
    while ((n = recv(client, buffer, sizeof(buffer), MSG_DONTWAIT)) > 0 ||
           (n < 0 && errno == EINTR)) {
      if (n > 0) replies.append(buffer, static_cast<size_t>(n));
    }
    int code = 0;
    FUZZ_CHECK(CheckReplies(replies, line, &code) >= 1, "no reply to \"%.*s\"",
               static_cast<int>(line.size()), line.data());
    // A completed download sent every byte of the file. A completed upload left exactly its data
    // in the entry it names (a path with trailing separators names it too), never over a
    // read-only file; one that did not complete left the entry as it was; neither touched
    // anything else.
    if (download && code == 226) {
      FUZZ_CHECK(
          before.file && restart <= before.content.size() && data == before.content.substr(restart),
          "226 for a download from %llu that sent %zu of %zu bytes",
          static_cast<unsigned long long>(restart), data.size(), before.content.size());
    }
    if (upload) {
      const std::string after = ScratchDevice::EntrySnapshot(target);
      if (code == 226) {
        const size_t kept = append ? before.content.size() : restart;
        FUZZ_CHECK(kept <= before.content.size() &&
                       after == "file " + before.content.substr(0, kept) + payload,
                   "226 for an upload that is not the file");
        FUZZ_CHECK(entry.rfind("file read-only ", 0) != 0, "an upload replaced a read-only file");
      } else {
        FUZZ_CHECK(after == entry, "an upload that ended %d changed its target", code);
      }
      FUZZ_CHECK(device_.StorageSnapshot(target) == others,
                 "an upload changed more than its target (or left its temporary file)");
    }
    CheckTerminated(s->rename_source, "rename_source");
    CheckTerminated(s->user_name, "user_name");
    CheckTerminated(s->password, "password");
    CheckTerminated(s->current_directory, "current_directory");
    CheckTerminated(s->wide_work, "wide_work");
    CheckTerminated(s->command_word, "command_word");
    CheckTerminated(s->log_user_name, "log_user_name");
    CheckTerminated(s->client_address, "client_address");
    return go_on != 0;
  }

  ScratchDevice device_;
  LogTarget log_{nullptr};
  DataPeer peer_;
};

Harness& TheHarness() {
  static Harness* harness = new Harness;
  return *harness;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  TheHarness();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TheHarness().Run(data, size);
  return 0;
}

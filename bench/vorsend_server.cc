/*
 * Writes the settings file into the device directory, starts the program with that directory in
 * its environment, and waits for its greeting. The port and the account are chosen first, because
 * the same values go into the settings and into the target that measurements log in with.
 */
#include "bench/vorsend_server.h"

#include <cstdio>
#include <fstream>

#include "bench/fixture_files.h"
#include "bench/random_text.h"
#include "bench/server_ready.h"
#include "tests/support/socket_io.h"

namespace bench {

using ftp_test::Credentials;
using ftp_test::FreeTcpPort;
namespace {

// One hive line with the value as eight hex digits: port 2121 becomes "port"=dword:00000849.
std::string Dword(const char* name, unsigned value) {
  char line[96];
  std::snprintf(line, sizeof(line), "\"%s\"=dword:%08x\r\n", name, value);
  return line;
}

// Only letters and digits are ever passed here, so no escapes are needed.
std::string Text(const char* name, const std::string& value) {
  return "\"" + std::string(name) + "\"=\"" + value + "\"\r\n";
}

}  // namespace

bool VorsendServer::Start(const std::string& program, const std::string& device_dir,
                          const Variant& variant, std::string* error) {
  // Starts from a blank target, so nothing from an earlier Start remains.
  target_ = Target{};
  target_.name = variant.name;
  target_.port = FreeTcpPort();
  target_.account = Credentials{"bench", RandomText(16)};
  target_.account_hash = "Argon2id t=2 m=19 MiB (libargon2, pooled work memory)";
  target_.upload_directory = device_dir + "/storage/" + kUploadDirectory;
  {
    // A plain-text password in the hive is hashed when the settings load.
    std::ofstream hive(device_dir + "/registry.reg", std::ios::binary);
    // The variant's lines come last and so fall under the same key. The stream closes with this
    // block, before the program starts.
    hive << "Windows Registry Editor Version 5.00\r\n\r\n"
         << "[HKEY_LOCAL_MACHINE\\Software\\BRIVOWARE\\FTPD]\r\n"
         << Dword("port", target_.port) << Dword("anonym", 1) << Dword("timeout", 0)
         << Text("folder", "\\\\") << Dword("user0", 1) << Text("user0_id", target_.account->user)
         << Text("user0_passwd", target_.account->password) << Dword("user0_rw", 1)
         << variant.hive_lines;
    if (!hive) {
      *error = device_dir + "/registry.reg: cannot write";
      return false;
    }
  }
  const std::string log = device_dir + "/" + variant.name + ".log";
  std::vector<std::string> environment = variant.environment;
  environment.push_back("VORSEND_DEVICE_DIR=" + device_dir);
  if (!process_.Start({program}, environment, ChildIo{"/dev/null", log}, error)) {
    return false;
  }
  std::string greeting;
  // The log's tail joins the error because the program's own output goes only there.
  if (!WaitForGreeting(process_, target_.port, 10000, &greeting, error)) {
    *error = program + ": " + *error + "\n" + LogTail(log);
    process_.Stop();
    return false;
  }
  const pid_t pid = process_.pid();
  // Captures the process id by value, so copies of the target do not depend on this object.
  target_.memory = [pid] { return ProcessMemory(pid); };
  return true;
}

}  // namespace bench

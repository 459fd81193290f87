/*
 * Runs the floor program as one more server to measure. Start picks a free port, launches the
 * program on the served directory and succeeds only after AwaitGreeting does.
 */
#include <string>

#include "bench/fixture_files.h"
#include "bench/peer_server.h"
#include "tests/support/socket_io.h"

namespace bench {

using ftp_test::FreeTcpPort;
namespace {

class FloorServer : public PeerServer {
 public:
  const char* name() const override { return "floor"; }
  bool NeedsAccount() const override { return false; }
  bool Reference() const override { return true; }
  // Leaves out sessions-account, idle-memory, list and stor; the floor program answers LIST and
  // STOR with 502.
  bool Serves(const std::string& metric) const override {
    return metric == "noop" || metric == "sessions-anon" || metric == "retr" ||
           metric == "parallel" || metric == "small";
  }
  bool Start(const std::string& binary, const std::string& work_dir, const std::string& served,
             const SystemAccount*, std::string* error) override {
    // Resets what an earlier Start may have left in the target.
    target_ = Target{};
    target_.name = name();
    target_.port = FreeTcpPort();
    target_.no_account = "no accounts";
    const std::string log = work_dir + "/floor.log";
    // The order of the arguments is the program's own: PORT, then ROOT.
    if (!process_.Start({binary, std::to_string(target_.port), served}, {},
                        ChildIo{"/dev/null", log}, error)) {
      return false;
    }
    std::string greeting;
    if (!AwaitGreeting(log, &greeting, error)) return false;
    version_ = "the protocol floor";
    return true;
  }
};

}  // namespace

std::unique_ptr<PeerServer> MakeFloorServer() { return std::make_unique<FloorServer>(); }

}  // namespace bench

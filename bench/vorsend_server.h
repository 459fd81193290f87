// Our server under test: vorsendd with a device directory of its own, a hive that sets the port,
// allows anonymous logins, switches the idle timeout off and holds one account.
//
// Thread contract: Start and Stop from the main thread (Stop also from the cleanup thread).
#pragma once

#include <string>

#include "bench/child_process.h"
#include "bench/target.h"

namespace bench {

class VorsendServer {
 public:
  // `device_dir` must already hold storage/ with the served files; its log goes beside it.
  bool Start(const std::string& vorsendd, const std::string& device_dir, std::string* error);
  void Stop() { process_.Stop(); }
  bool Running() { return process_.Running(); }
  const Target& target() const { return target_; }

 private:
  ChildProcess process_;
  Target target_;
};

}  // namespace bench

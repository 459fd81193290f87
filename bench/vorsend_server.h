// Our server under test: vorsendd (or the window program vorsend) with a device directory of its
// own, a hive that sets the port, allows anonymous logins, switches the idle timeout off and holds
// one account.
//
// Thread contract: Start and Stop from the main thread (Stop also from the cleanup thread).
#pragma once

#include <string>
#include <vector>

#include "bench/child_process.h"
#include "bench/target.h"

namespace bench {

class VorsendServer {
 public:
  // What differs from one program to the other: the column's name, more hive lines ("name"=...
  // CR LF each), more environment ("NAME=value").
  struct Variant {
    std::string name = "vorsend";
    std::string hive_lines;
    std::vector<std::string> environment;
  };

  // `device_dir` must already hold storage/ with the served files; its log goes beside it.
  bool Start(const std::string& program, const std::string& device_dir, std::string* error) {
    return Start(program, device_dir, Variant{}, error);
  }
  bool Start(const std::string& program, const std::string& device_dir, const Variant& variant,
             std::string* error);
  pid_t pid() const { return process_.pid(); }
  void Stop() { process_.Stop(); }
  bool Running() { return process_.Running(); }
  const Target& target() const { return target_; }

 private:
  ChildProcess process_;
  Target target_;
};

}  // namespace bench

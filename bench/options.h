// The command line of vorsend-bench.
#pragma once

#include <set>
#include <string>

#include "bench/metrics.h"

namespace bench {

struct Options {
  RunSettings settings;
  std::set<std::string> only;  // empty: every metric
  std::string json_path;
  bool no_peer = false;
  bool keep_files = false;
  bool floor = false;  // also measure vorsend-floor-ftpd, the yardstick
  bool help = false;
  int time_limit_seconds = 0;  // the whole run; over it everything is cleaned up and it ends
  std::string vorsendd;        // default: vorsendd next to this program
  std::string vsftpd;          // default: where `make bench` unpacks it, next to this program
  std::string pure_ftpd;       // likewise
  std::string floor_ftpd;      // default: vorsend-floor-ftpd next to this program
};

// Parses argv into *options; false and *error for a bad command line.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error);

extern const char kUsage[];

}  // namespace bench

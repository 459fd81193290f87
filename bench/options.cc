/*
 * Turns the argument list into a complete set of options and holds the usage text. One pass over
 * argv checks the arguments and stores what was given; the quick sizes, the round count, the
 * default server paths and the time limit are settled only after it, so --quick and --rounds may
 * come in either order. The first bad argument ends the parse with a message and leaves the
 * options half filled.
 */
#include "bench/options.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string_view>

namespace bench {

const char kUsage[] =
    "usage: vorsend-bench [--quick] [--rounds N] [--only NAME[,NAME...]] [--json FILE]\n"
    "                     [--no-peer] [--vorsendd PATH] [--vsftpd PATH] [--pure-ftpd PATH]\n"
    "                     [--floor] [--keep-files] [--time-limit SECONDS]\n"
    "\n"
    "Measures vorsendd beside vsftpd and pure-ftpd on loopback, rounds interleaved, and prints\n"
    "medians. `make bench` unpacks the peers into bench-peers/ next to this program.\n"
    "  --quick        small files, short loops, one round (under a minute)\n"
    "  --rounds N     rounds per figure (default 5; --quick: 1)\n"
    "  --only NAMES   only these figures: noop, sessions-anon, sessions-account,\n"
    "                 idle-memory, retr, list, mlsd, parallel, small, stor,\n"
    "                 tls-retr, tls-sessions, tls-idle-memory, tls-small\n"
    "  --json FILE    also write the report as JSON\n"
    "  --no-peer      measure vorsendd alone\n"
    "  --vorsendd P   the server to measure (default: vorsendd next to this program)\n"
    "  --vsftpd P     a peer (default bench-peers/vsftpd/usr/sbin/vsftpd next to this program)\n"
    "  --pure-ftpd P  a peer, root only (default bench-peers/pure-ftpd/usr/sbin/pure-ftpd)\n"
    "  --floor        also measure vorsend-floor-ftpd, a server that does nothing but\n"
    "                 answer (the machine's floor; never the best peer)\n"
    "  --keep-files   keep the temporary directory (servers' logs, configs)\n"
    "  --time-limit S end the run, cleaning up, after S seconds\n";

namespace {

std::string SelfDirectory() {
  char path[PATH_MAX];
  // readlink adds no terminating zero, so the string below is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return ".";
  const std::string self(path, n);
  // For a program directly under / the result is empty, and appending "/vorsendd" still gives the
  // right path.
  return self.substr(0, self.rfind('/'));
}

// Overwrites the round count too, so it has to run before a --rounds value is applied. The thread,
// client and idle session counts and the number of listed files keep their defaults.
void MakeQuick(RunSettings& s) {
  s.quick = true;
  s.rounds = 1;
  s.noop_seconds = 0.3;
  s.session_seconds = 0.5;
  s.big_bytes = 256ull << 20;
  s.parallel_bytes = 16ull << 20;
  s.small_count = 100;
  s.upload_bytes = 32ull << 20;
}

}  // namespace

bool ParseOptions(int argc, char** argv, Options* o, std::string* error) {
  *o = Options{};
  int rounds = 0;
  // Has to hold the names AllMetrics gives its metrics: one added there but not here is refused by
  // --only.
  const std::set<std::string> known = {
      "noop",     "sessions-anon", "sessions-account", "idle-memory", "retr",
      "list",     "mlsd",          "parallel",         "small",       "stor",
      "tls-retr", "tls-sessions",  "tls-idle-memory",  "tls-small"};
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // Moves i on to the value, so the loop does not read it as an option. The next argument is
    // taken whatever it looks like, even with leading dashes.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        *error = std::string(a) + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--quick") {
      o->settings.quick = true;
    } else if (a == "--no-peer") {
      o->no_peer = true;
    } else if (a == "--floor") {
      o->floor = true;
    } else if (a == "--keep-files") {
      o->keep_files = true;
    } else if (a == "--help" || a == "-h") {
      o->help = true;
    } else if (a == "--rounds") {
      if (!value(&v)) return false;
      // atoi gives 0 for text that does not start with a number, and the range check refuses that;
      // so 0 is left to mean that no count was given.
      rounds = std::atoi(v.c_str());
      if (rounds < 1 || rounds > 100) {
        *error = "--rounds takes 1 to 100";
        return false;
      }
    } else if (a == "--time-limit") {
      if (!value(&v)) return false;
      o->time_limit_seconds = std::atoi(v.c_str());
      if (o->time_limit_seconds < 1) {
        *error = "--time-limit takes a positive number of seconds";
        return false;
      }
    } else if (a == "--only") {
      if (!value(&v)) return false;
      // The test is <= so that an empty name is looked up and refused as well: in "noop," start
      // becomes 5, the length of the text, and one more turn finds the empty name.
      for (size_t start = 0; start <= v.size();) {
        size_t comma = v.find(',', start);
        if (comma == std::string::npos) comma = v.size();
        const std::string name = v.substr(start, comma - start);
        if (known.count(name) == 0) {
          *error = "unknown figure \"" + name + "\"";
          return false;
        }
        o->only.insert(name);
        start = comma + 1;
      }
    } else if (a == "--json") {
      if (!value(&o->json_path)) return false;
    } else if (a == "--vorsendd") {
      if (!value(&o->vorsendd)) return false;
    } else if (a == "--vsftpd") {
      if (!value(&o->vsftpd)) return false;
    } else if (a == "--pure-ftpd") {
      if (!value(&o->pure_ftpd)) return false;
    } else {
      *error = "unknown option " + std::string(a);
      return false;
    }
  }
  if (o->settings.quick) MakeQuick(o->settings);
  // After MakeQuick, so --quick --rounds 3 runs three quick rounds.
  if (rounds > 0) o->settings.rounds = rounds;
  const std::string self = SelfDirectory();
  if (o->vorsendd.empty()) o->vorsendd = self + "/vorsendd";
  if (o->vsftpd.empty()) o->vsftpd = self + "/bench-peers/vsftpd/usr/sbin/vsftpd";
  if (o->pure_ftpd.empty()) o->pure_ftpd = self + "/bench-peers/pure-ftpd/usr/sbin/pure-ftpd";
  o->floor_ftpd = self + "/vorsend-floor-ftpd";
  // Needs the final round count: the default 5 rounds get 870 seconds, --quick with its one round
  // gets 90.
  if (o->time_limit_seconds == 0) {
    o->time_limit_seconds =
        o->settings.quick ? 60 + 30 * o->settings.rounds : 120 + 150 * o->settings.rounds;
  }
  return true;
}

}  // namespace bench

// The results: medians per figure and server, ratios, goals; printed as a table and written as
// JSON.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/metrics.h"

namespace bench {

// The samples of one figure on one server, reduced.
struct Summary {
  bool measured = false;  // at least one sample was taken
  bool ok = false;
  double median = 0;
  std::vector<double> values;           // every round's figure
  std::map<std::string, double> extra;  // medians of the secondary figures
  std::string note;                     // the first note of a sample
  std::string error;                    // the first failure
  bool reference = false;               // a yardstick's column, never the best peer
};

Summary Summarize(const std::vector<Sample>& samples);

// The middle value (the mean of the two middle ones for an even count); 0 for none.
double Median(std::vector<double> values);

struct Row {
  Metric metric;
  Summary vorsend;
  std::vector<Summary> peers;  // in the order of Report::peers
  std::vector<std::string> notes;
};

// One peer's column.
struct PeerColumn {
  std::string name;  // "vsftpd", "pure-ftpd"
  bool running = false;
  std::string version;  // "vsFTPd 3.0.3"
  std::string absent;   // why it is not running
};

struct Report {
  RunSettings settings;
  std::vector<PeerColumn> peers;
  double upload_ceiling = 0;          // measured by the model loop; 0 when not measured
  double nominal_upload_ceiling = 0;  // 11 x 65535 bytes per 10 ms
  std::vector<Row> rows;
  std::vector<std::string> notes;  // about the whole run
};

// The best peer's figure of a row (the highest, or the lowest where lower is better): its index
// in row.peers, or -1 when no peer has one.
int BestPeer(const Row& row);
// The peer a row compares vorsend with: the one its goal names, else the best one; -1 for none.
int ComparedPeer(const Report& report, const Row& row);
// vorsend / the compared peer (STOR: / the upload ceiling), or a negative number when there is
// none.
double Ratio(const Report& report, const Row& row);
// "yes", "close" (within 5 %), "no", "n/a" or "-".
std::string GoalMet(const Report& report, const Row& row);

void PrintReport(const Report& report, std::FILE* out);
bool WriteJson(const Report& report, const std::string& path, std::string* error);

}  // namespace bench

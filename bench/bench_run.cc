#include "bench/bench_run.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "bench/cleanup.h"
#include "bench/fixture_files.h"
#include "bench/report.h"
#include "bench/server_ready.h"
#include "bench/system_account.h"
#include "bench/upload_pacing_model.h"
#include "bench/vorsend_server.h"
#include "bench/vsftpd_server.h"

namespace bench {
namespace {

std::vector<Metric> ChosenMetrics(const Options& o) {
  std::vector<Metric> chosen;
  for (Metric& m : AllMetrics(o.settings)) {
    if (o.only.empty() || o.only.count(m.name)) chosen.push_back(std::move(m));
  }
  return chosen;
}

FixtureSizes FilesNeeded(const std::vector<Metric>& metrics) {
  FixtureSizes all;
  for (const Metric& m : metrics) {
    all.big_bytes = std::max(all.big_bytes, m.needs.big_bytes);
    all.parallel_bytes = std::max(all.parallel_bytes, m.needs.parallel_bytes);
    all.small_bytes = std::max(all.small_bytes, m.needs.small_bytes);
    all.many_files = std::max(all.many_files, m.needs.many_files);
    all.upload_bytes = std::max(all.upload_bytes, m.needs.upload_bytes);
  }
  return all;
}

std::string Figure(double v) {
  char text[32];
  std::snprintf(text, sizeof(text), v >= 100 ? "%.0f" : "%.3g", v);
  return text;
}

// Notes on one server's figures: why one is missing, the secondary figures.
void AddNotes(const std::string& who, const Summary& s, std::vector<std::string>* notes) {
  if (!s.measured) return;
  if (!s.ok) notes->push_back(who + ": n/a: " + s.error);
  std::string extras;
  for (const auto& [name, value] : s.extra) {
    extras += (extras.empty() ? "" : ", ") + name + " " + Figure(value);
  }
  if (!extras.empty()) notes->push_back(who + " (medians per round): " + extras);
  if (!s.note.empty()) notes->push_back(who + ": " + s.note);
}

class Run {
 public:
  explicit Run(const Options& o) : o_(o), settings_(o.settings) {}
  int Go();

 private:
  bool SetUp();
  void StartPeer(bool want_account);
  Row Measure(const Metric& m);

  const Options& o_;
  RunSettings settings_;
  Report report_;
  std::string root_;
  VorsendServer ours_;
  VsftpdServer peer_;
  SystemAccount account_;
  bool ours_alive_ = true;
};

bool Run::SetUp() {
  std::string error;
  root_ = MakeTemporaryRoot(&error);
  if (root_.empty()) {
    std::fprintf(stderr, "vorsend-bench: %s\n", error.c_str());
    return false;
  }
  const std::string root = root_;
  if (o_.keep_files) {
    AddCleanup([root] { std::fprintf(stderr, "vorsend-bench: files kept in %s\n", root.c_str()); });
  } else {
    AddCleanup([root] {
      std::error_code ec;
      std::filesystem::remove_all(root, ec);
    });
  }
  settings_.upload_source = root_ + "/upload-source.bin";
  const std::string device = root_ + "/vorsend";
  const std::string storage = device + "/storage";
  std::fprintf(stderr, "vorsend-bench: writing the served files under %s\n", root_.c_str());
  if (!WriteFixtures(storage, settings_.upload_source, FilesNeeded(ChosenMetrics(o_)), &error)) {
    std::fprintf(stderr, "vorsend-bench: %s\n", error.c_str());
    return false;
  }
  if (::access(o_.vorsendd.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "vorsend-bench: no server at %s (build it first)\n", o_.vorsendd.c_str());
    return false;
  }
  AddCleanup([this] { ours_.Stop(); });
  if (!ours_.Start(o_.vorsendd, device, &error)) {
    std::fprintf(stderr, "vorsend-bench: %s\n", error.c_str());
    return false;
  }
  return true;
}

void Run::StartPeer(bool want_account) {
  if (o_.no_peer) {
    report_.peer_absent = "--no-peer";
    return;
  }
  if (::access(o_.vsftpd.c_str(), X_OK) != 0) {
    report_.peer_absent = o_.vsftpd + " not found (scripts/install-deps.sh installs vsftpd)";
    report_.notes.push_back("no peer: " + report_.peer_absent + "; our figures only");
    return;
  }
  std::string error;
  const std::string work = root_ + "/vsftpd";
  const std::string served = work + "/serve";
  if (!LinkCopy(root_ + "/vorsend/storage", served, &error)) {
    report_.peer_absent = error;
    report_.notes.push_back("no peer: " + error);
    return;
  }
  const SystemAccount* account = nullptr;
  if (want_account && ::geteuid() == 0) {
    RemoveStaleAccounts(root_);
    AddCleanup([this] { account_.Remove(); });
    if (account_.Create(served, root_, &error)) {
      account = &account_;
    } else {
      account_.Remove();
      report_.notes.push_back("vsftpd's account figure skipped: " + error);
    }
  } else if (want_account) {
    report_.notes.push_back(
        "not running as root: no system account was made, so vsftpd's "
        "account figure is skipped");
  }
  AddCleanup([this] { peer_.Stop(); });
  if (!peer_.Start(o_.vsftpd, work, served, account, &error)) {
    report_.peer_absent = error;
    report_.notes.push_back("no peer: " + error);
    std::fprintf(stderr, "vorsend-bench: %s\n", error.c_str());
    return;
  }
  report_.peer = true;
  report_.peer_version = peer_.version();
  if (::geteuid() != 0) {
    report_.notes.push_back(
        "not running as root: vsftpd serves as the launching user "
        "(run_as_launching_user=YES), one process per session");
  }
}

Row Run::Measure(const Metric& m) {
  Row row{m, {}, {}, {}};
  if (m.goal.kind == GoalKind::kNearUploadCeiling) {
    report_.upload_ceiling =
        MeasureUploadCeiling(settings_.upload_source, settings_.upload_bytes, root_ + "/model.bin");
  }
  std::vector<const Target*> targets{&ours_.target()};
  if (report_.peer) targets.push_back(&peer_.target());
  std::vector<std::vector<Sample>> samples(targets.size());
  std::vector<bool> failed(targets.size(), false);
  failed[0] = !ours_alive_;
  for (int round = 0; round < settings_.rounds; ++round) {
    for (size_t k = 0; k < targets.size(); ++k) {
      // The servers take turns going first.
      const size_t i = round % 2 == 0 ? k : targets.size() - 1 - k;
      if (failed[i]) continue;
      const Sample s = m.measure(*targets[i], settings_, round);
      std::fprintf(stderr, "[%s] round %d/%d %-7s %s\n", m.name.c_str(), round + 1,
                   settings_.rounds, targets[i]->name.c_str(),
                   s.ok ? (Figure(s.value) + " " + m.unit).c_str() : ("n/a: " + s.error).c_str());
      samples[i].push_back(s);
      failed[i] = !s.ok;
    }
  }
  row.vorsend = Summarize(samples[0]);
  if (!ours_alive_) {
    row.vorsend.measured = true;
    row.vorsend.error = "vorsendd is not running";
  } else if (!ours_.Running()) {
    ours_alive_ = false;
    report_.notes.push_back("vorsendd exited during \"" + m.name + "\"; its log ends:\n" +
                            LogTail(root_ + "/vorsend/vorsendd.log"));
  }
  if (targets.size() > 1) row.vsftpd = Summarize(samples[1]);
  AddNotes("vorsend", row.vorsend, &row.notes);
  AddNotes("vsftpd", row.vsftpd, &row.notes);
  if (m.name == "sessions-account") {
    row.notes.push_back("vorsend checks " + ours_.target().account_hash + "; vsftpd checks " +
                        (report_.peer && peer_.target().account ? peer_.target().account_hash
                                                                : "nothing (skipped)"));
  }
  if (m.goal.kind == GoalKind::kNearUploadCeiling) {
    row.notes.push_back(
        "ratio and goal against the upload pacing ceiling: " +
        (report_.upload_ceiling > 0
             ? Figure(report_.upload_ceiling) + " MB/s measured here by a model loop"
             : std::string("the model loop failed")) +
        " (nominal 11 x 65535 B per 10 ms = " + Figure(report_.nominal_upload_ceiling) +
        " MB/s); vsftpd's figure is for reference only");
  }
  return row;
}

int Run::Go() {
  report_.settings = settings_;
  report_.nominal_upload_ceiling = NominalUploadCeiling();
  if (!SetUp()) return 1;
  const std::vector<Metric> metrics = ChosenMetrics(o_);
  bool want_account = false;
  for (const Metric& m : metrics) want_account |= m.name == "sessions-account";
  StartPeer(want_account);
  if (report_.peer) {
    std::fprintf(stderr, "vorsend-bench: vorsendd on port %u, %s on port %u\n", ours_.target().port,
                 report_.peer_version.c_str(), peer_.target().port);
  } else {
    std::fprintf(stderr, "vorsend-bench: vorsendd on port %u, no peer (%s)\n", ours_.target().port,
                 report_.peer_absent.c_str());
  }
  for (const Metric& m : metrics) report_.rows.push_back(Measure(m));
  RunAllCleanups();  // servers down and files gone before the report
  std::printf("\n");
  PrintReport(report_, stdout);
  std::fflush(stdout);
  int status = 0;
  for (const Row& row : report_.rows) {
    if (!row.vorsend.ok) status = 3;
  }
  if (!o_.json_path.empty()) {
    std::string error;
    if (!WriteJson(report_, o_.json_path, &error)) {
      std::fprintf(stderr, "vorsend-bench: %s\n", error.c_str());
      return 1;
    }
  }
  return status;
}

}  // namespace

int RunBenchmark(const Options& options) {
  Run run(options);
  const int status = run.Go();
  RunAllCleanups();
  return status;
}

}  // namespace bench

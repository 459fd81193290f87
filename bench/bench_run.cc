/*
 * Runs the benchmark from fixtures to report: it writes the served files, starts vorsendd and the
 * peer servers, measures the chosen metrics on each in turn, then prints the result and optionally
 * writes it as JSON. Peers, their binaries and their report columns are kept in parallel lists,
 * and a metric's targets are the same list shifted by one, with vorsendd in slot 0. Whatever needs
 * undoing is registered as a cleanup, mostly before the step it undoes, and several cleanups refer
 * to the Run object, so they must run while it exists.
 */
#include "bench/bench_run.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "bench/cleanup.h"
#include "bench/fixture_files.h"
#include "bench/peer_server.h"
#include "bench/report.h"
#include "bench/server_ready.h"
#include "bench/system_account.h"
#include "bench/upload_pacing_model.h"
#include "bench/vorsend_server.h"

namespace bench {
namespace {

// An empty selection means all metrics. A selected name that matches no metric adds nothing here.
std::vector<Metric> ChosenMetrics(const Options& o) {
  std::vector<Metric> chosen;
  for (Metric& m : AllMetrics(o.settings)) {
    if (o.only.empty() || o.only.count(m.name)) chosen.push_back(std::move(m));
  }
  return chosen;
}

// Takes the largest need field by field, since one tree serves all metrics: needs of 100 and 500
// files give 500, not 600.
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

// Whole numbers from 100 up, three significant digits below: 123.6 gives "124", 9.876 gives "9.88"
// and 0.01234 gives "0.0123".
std::string Figure(double v) {
  char text[32];
  std::snprintf(text, sizeof(text), v >= 100 ? "%.0f" : "%.3g", v);
  return text;
}

// Notes on one server's figures: why one is missing, the secondary figures.
void AddNotes(const std::string& who, const Summary& s, std::vector<std::string>* notes) {
  // A server without a measurement gets no notes at all, so Measure sets the flag by hand when it
  // wants an error shown.
  if (!s.measured) return;
  if (!s.ok) notes->push_back(who + ": n/a: " + s.error);
  std::string extras;
  for (const auto& [name, value] : s.extra) {
    extras += (extras.empty() ? "" : ", ") + name + " " + Figure(value);
  }
  if (!extras.empty()) notes->push_back(who + " (medians per round): " + extras);
  if (!s.note.empty()) notes->push_back(who + ": " + s.note);
}

// One benchmark run. It keeps a reference to the options, which must outlive it, and its cleanups
// capture this or a peer it owns, so RunAllCleanups has to be called before it is destroyed.
class Run {
 public:
  explicit Run(const Options& o) : o_(o), settings_(o.settings) {}
  int Go();

 private:
  bool SetUp();
  void StartPeers(bool want_account);
  bool MakeAccount(const std::string& served);
  Row Measure(const Metric& m);

  const Options& o_;
  RunSettings settings_;
  Report report_;
  std::string root_;
  VorsendServer ours_;
  std::vector<std::unique_ptr<PeerServer>> peers_;  // in the order of report_.peers
  // Same index as peers_; both are filled together in StartPeers.
  std::vector<std::string> peer_binaries_;
  SystemAccount account_;
  int account_state_ = 0;  // 0 not tried, 1 made, -1 failed
  // Cleared when vorsendd is found to have exited after a metric; later metrics then measure only
  // the peers.
  bool ours_alive_ = true;
};

bool Run::SetUp() {
  std::string error;
  root_ = MakeTemporaryRoot(&error);
  if (root_.empty()) {
    std::fprintf(stderr, "vorsend-bench: %s\n", error.c_str());
    return false;
  }
  // The cleanups capture a copy of the path, so they do not depend on this object's root_.
  const std::string root = root_;
  if (o_.keep_files) {
    AddCleanup([root] { std::fprintf(stderr, "vorsend-bench: files kept in %s\n", root.c_str()); });
  } else {
    // The error_code overload keeps a failed removal from throwing out of the cleanup.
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
  // Registered before the start, so that a start that fails halfway is stopped too.
  AddCleanup([this] { ours_.Stop(); });
  if (!ours_.Start(o_.vorsendd, device, &error)) {
    std::fprintf(stderr, "vorsend-bench: %s\n", error.c_str());
    return false;
  }
  return true;
}

// Tries to make the account at most once, however many peers ask: account_state_ keeps the
// outcome, so a failure is noted once and later calls return false at once. The path of the first
// call is the one used.
bool Run::MakeAccount(const std::string& served) {
  if (account_state_ == 0) {
    std::string error;
    RemoveStaleAccounts(root_);
    AddCleanup([this] { account_.Remove(); });
    account_state_ = account_.Create(served, root_, &error) ? 1 : -1;
    if (account_state_ < 0) {
      // Clears away what a failed Create left behind. The cleanup registered above calls Remove
      // again at the end.
      account_.Remove();
      report_.notes.push_back("no local account for the peers: " + error);
    }
  }
  return account_state_ > 0;
}

// Each peer runs from the binary `make bench` unpacked, on one tree of hard links to ours.
void Run::StartPeers(bool want_account) {
  // vsftpd must stay first: the note at the end of this method reads its column as
  // report_.peers[0].
  peers_.push_back(MakeVsftpdServer());
  peer_binaries_.push_back(o_.vsftpd);
  peers_.push_back(MakePureFtpdServer());
  peer_binaries_.push_back(o_.pure_ftpd);
  if (o_.floor) {
    peers_.push_back(MakeFloorServer());
    peer_binaries_.push_back(o_.floor_ftpd);
  }
  const bool root = ::geteuid() == 0;
  const std::string served = root_ + "/peers-serve";
  std::string served_error;
  // The hard-link tree is needed unless --no-peer is given without the floor server. When it is
  // not needed, served_ok is true without a copy being made.
  const bool serving = !o_.no_peer || o_.floor;
  const bool served_ok = !serving || LinkCopy(root_ + "/vorsend/storage", served, &served_error);
  for (size_t i = 0; i < peers_.size(); ++i) {
    PeerServer& peer = *peers_[i];
    PeerColumn column;
    column.name = peer.name();
    // The first reason that applies is the one reported. Only a peer whose absent text is still
    // empty is started below.
    if (o_.no_peer && !peer.Reference()) {
      column.absent = "--no-peer";
    } else if (::access(peer_binaries_[i].c_str(), X_OK) != 0) {
      column.absent = peer_binaries_[i] + " not found (make bench fetches it)";
    } else if (!served_ok) {
      column.absent = served_error;
    } else if (peer.NeedsAccount() && !root) {
      column.absent = "not running as root: it serves local accounts only";
    }
    if (column.absent.empty()) {
      // As root every peer gets the account: pure-ftpd serves nothing else, and vsftpd's
      // anonymous sessions run as it.
      const bool account = root && !peer.Reference() && MakeAccount(served);
      const std::string work = root_ + "/" + column.name;
      std::filesystem::create_directories(work);
      std::string error;
      // Capturing the reference is sound because peers_ holds pointers and no peer is added after
      // this loop begins.
      AddCleanup([&peer] { peer.Stop(); });
      // The pair vorsendd made at its start: every server shows the same certificate.
      peer.UseTlsPair(root_ + "/vorsend/tls/cert.pem", root_ + "/vorsend/tls/key.pem");
      if (peer.Start(peer_binaries_[i], work, served, account ? &account_ : nullptr, &error)) {
        column.running = true;
        column.version = peer.version();
      } else {
        column.absent = error;
        std::fprintf(stderr, "vorsend-bench: %s\n", error.c_str());
      }
    }
    if (!column.running && !o_.no_peer) {
      report_.notes.push_back("no " + column.name + ": " + column.absent);
    }
    if (column.running && peer.Reference()) {
      report_.notes.push_back(column.name +
                              ": vorsend-floor-ftpd, a server that only answers (no " +
                              "log, no accounting, no timeouts, no checks): what the protocol's " +
                              "round trips cost on this machine; never the best peer");
    }
    if (column.running && peer.NeedsAccount()) {
      report_.notes.push_back(column.name + " serves local accounts only (-l unix -E): every " +
                              "figure of it is taken on the account");
    }
    // Absent peers get a column too, which keeps report_.peers and peers_ on the same index for
    // Measure and Go.
    report_.peers.push_back(column);
  }
  if (want_account && !root && !o_.no_peer) {
    report_.notes.push_back(
        "not running as root: no system account was made, so the peers' account figure is "
        "skipped");
  }
  if (!root && report_.peers[0].running) {
    report_.notes.push_back(
        "not running as root: vsftpd serves as the launching user "
        "(run_as_launching_user=YES), one process per session");
  }
}

// Measures one metric on all servers, round by round, and condenses the samples into a report row.
// For a metric judged against the upload ceiling, the model loop runs first, so the ceiling is
// taken anew for each such metric.
Row Run::Measure(const Metric& m) {
  Row row{m, {}, {}, {}};
  if (m.goal.kind == GoalKind::kNearUploadCeiling) {
    report_.upload_ceiling =
        MeasureUploadCeiling(settings_.upload_source, settings_.upload_bytes, root_ + "/model.bin");
  }
  // Every server has a slot; a peer that is not running has no target and no samples.
  std::vector<const Target*> targets{&ours_.target()};
  for (size_t p = 0; p < peers_.size(); ++p) {
    const bool takes = report_.peers[p].running && peers_[p]->Serves(m.name);
    targets.push_back(takes ? &peers_[p]->target() : nullptr);
  }
  std::vector<std::vector<Sample>> samples(targets.size());
  // One failed sample ends that server's rounds for this metric only; the next metric starts with
  // fresh flags.
  std::vector<bool> failed(targets.size(), false);
  failed[0] = !ours_alive_;
  // Rounds are the outer loop, so the servers' samples interleave. With three slots the order is 0
  // 1 2, then 1 2 0, then 2 0 1.
  for (int round = 0; round < settings_.rounds; ++round) {
    for (size_t k = 0; k < targets.size(); ++k) {
      // The servers take turns going first.
      const size_t i = (k + round) % targets.size();
      if (failed[i] || targets[i] == nullptr) continue;
      const Sample s = m.measure(*targets[i], settings_, round);
      std::fprintf(stderr, "[%s] round %d/%d %-7s %s\n", m.name.c_str(), round + 1,
                   settings_.rounds, targets[i]->name.c_str(),
                   s.ok ? (Figure(s.value) + " " + m.unit).c_str() : ("n/a: " + s.error).c_str());
      // The failed sample is kept as well, so that its error reaches Summarize.
      samples[i].push_back(s);
      failed[i] = !s.ok;
    }
  }
  row.vorsend = Summarize(samples[0]);
  // The first branch is for a server lost in an earlier metric, the second for one lost during
  // this one. The flag set there sends later metrics to the first branch, so the log's end is
  // noted once.
  if (!ours_alive_) {
    row.vorsend.measured = true;
    row.vorsend.error = "vorsendd is not running";
  } else if (!ours_.Running()) {
    ours_alive_ = false;
    report_.notes.push_back("vorsendd exited during \"" + m.name + "\"; its log ends:\n" +
                            LogTail(root_ + "/vorsend/vorsendd.log"));
  }
  AddNotes("vorsend", row.vorsend, &row.notes);
  for (size_t p = 0; p < peers_.size(); ++p) {
    // Slot 0 is vorsendd, so peer p has its samples and target at p + 1.
    row.peers.push_back(Summarize(samples[p + 1]));
    row.peers.back().reference = peers_[p]->Reference();
    AddNotes(report_.peers[p].name, row.peers.back(), &row.notes);
  }
  if (m.name == "sessions-account") {
    std::string checks = "vorsend checks " + ours_.target().account_hash;
    for (size_t p = 0; p < peers_.size(); ++p) {
      const Target* t = targets[p + 1];
      checks += "; " + report_.peers[p].name + " checks " +
                (t != nullptr && t->account ? t->account_hash : "nothing (skipped)");
    }
    row.notes.push_back(checks);
  }
  // The nominal figure works out as 11 x 65535 = 720885 bytes per 10 ms, or 72088500 bytes a
  // second, about 72.1 million.
  if (m.goal.kind == GoalKind::kNearUploadCeiling) {
    row.notes.push_back(
        "ratio and goal against the upload pacing ceiling: " +
        (report_.upload_ceiling > 0
             ? Figure(report_.upload_ceiling) + " MB/s measured here by a model loop"
             : std::string("the model loop failed")) +
        " (nominal 11 x 65535 B per 10 ms = " + Figure(report_.nominal_upload_ceiling) +
        " MB/s); the peers' figures are for reference only");
  }
  return row;
}

int Run::Go() {
  report_.settings = settings_;
  report_.nominal_upload_ceiling = NominalUploadCeiling();
  if (!SetUp()) return 1;
  const std::vector<Metric> metrics = ChosenMetrics(o_);
  bool want_account = false;
  // The account metric only decides whether StartPeers explains the skipped figure; the account
  // itself is made when a peer is about to start as root.
  for (const Metric& m : metrics) want_account |= m.name == "sessions-account";
  StartPeers(want_account);
  std::string servers = "vorsendd on port " + std::to_string(ours_.target().port);
  for (size_t p = 0; p < peers_.size(); ++p) {
    const PeerColumn& c = report_.peers[p];
    servers += c.running ? ", " + c.version + " on port " + std::to_string(peers_[p]->target().port)
                         : ", no " + c.name + " (" + c.absent + ")";
  }
  std::fprintf(stderr, "vorsend-bench: %s\n", servers.c_str());
  for (const Metric& m : metrics) report_.rows.push_back(Measure(m));
  RunAllCleanups();  // servers down and files gone before the report
  std::printf("\n");
  PrintReport(report_, stdout);
  std::fflush(stdout);
  // The status follows vorsendd alone: 3 when one of its rows is not ok, whatever the peers did. A
  // JSON file that cannot be written returns 1 instead, after the report has been printed.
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
  // Needed when Go returns early from a failed SetUp, while run still exists for the cleanups that
  // refer to it. After a full run this is the second call.
  RunAllCleanups();
  return status;
}

}  // namespace bench

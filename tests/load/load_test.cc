// Twenty-five clients at once doing mixed work for a bounded time, while the test also drops
// transfers, sends garbage and over-long lines, opens connections past the 25 slots, stops and
// restarts the server and edits the settings from another thread. At the end nothing is lost,
// nothing outside storage has changed, and no descriptor or thread is left over.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fileservice/transfers.h"
#include "platform/message_loop.h"
#include "server/listener.h"
#include "server/session_table.h"
#include "server/settings.h"
#include "session/window_notice.h"
#include "tests/support/device_fixture.h"
#include "tests/support/ftp_client.h"
#include "tests/support/ftp_transfers.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using ftp_test::FtpClient;
using ftp_test::Reply;

constexpr int kClients = 25;
constexpr char kAbsent[] = "<absent>";

// True when a 32-bit byte counter that wraps, having counted `counted` over the run, fits a true
// count within [low, high]: a busy run moves more than 4 GiB, so the counter alone cannot be
// compared with the clients' 64-bit figures.
bool WrappedCountWithin(uint32_t counted, uint64_t low, uint64_t high) {
  if (high < low) return false;
  if (high - low >= (uint64_t{1} << 32)) return true;
  return static_cast<uint32_t>(counted - static_cast<uint32_t>(low)) <= high - low;
}

int CountEntries(const char* dir) {
  int n = 0;
  for (auto& e : fs::directory_iterator(dir)) {
    (void)e;
    ++n;
  }
  return n;
}

std::string RandomBytes(std::mt19937& rng, size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// What the whole run did, for the closing figures.
struct Figures {
  std::atomic<long> sessions{0}, commands{0}, downloads{0}, uploads{0}, renames{0}, deletes{0};
  std::atomic<long> good_logins{0}, bad_logins{0}, dropped_downloads{0}, dropped_uploads{0};
  std::atomic<long> garbage_lines{0}, long_lines{0}, refused_421{0}, restarts{0}, edits{0};
  std::atomic<long> lost_replies{0};
  std::atomic<uint64_t> bytes_down{0}, bytes_up_complete{0}, bytes_up_sent{0};
  std::atomic<uint64_t> dropped_download_bounds{0};
  std::atomic<long> mismatches{0};
};

// Per client: for each of its files, the contents it may hold now (several after a lost reply),
// and for the message when a file holds something else, what the client did to it and what it
// sent. Contents are kept as fingerprints (size, digest, and the bytes of a short one), the uploads
// as a digest and their first bytes: a run's thousands of uploads kept whole took gigabytes.
class Expectations {
 public:
  using Kept = std::set<std::string>;
  void Set(const std::string& path, const std::string& content) {
    files_[path] = {Fingerprint(content)};
  }
  void Allow(const std::string& path, const std::string& content) {
    files_[path].insert(Fingerprint(content));
  }
  // What `path` may hold, to carry over to another path by a rename.
  const Kept& Of(const std::string& path) { return files_[path]; }
  void SetKept(const std::string& path, const Kept& kept) { files_[path] = kept; }
  void AllowKept(const std::string& path, const Kept& kept) {
    files_[path].insert(kept.begin(), kept.end());
  }
  // True when `now`, found at `path`, is one of the contents it may hold.
  bool Holds(const std::string& path, const std::string& now) const {
    const auto allowed = files_.find(path);
    return allowed != files_.end() && allowed->second.count(Fingerprint(now)) == 1;
  }
  const std::map<std::string, Kept>& all() const { return files_; }

  void Note(const std::string& path, const std::string& what, const Reply& reply) {
    history_[path] += "  " + what + ": " + reply.Describe() + "\n";
  }
  void Sent(const std::string& path, const std::string& content) {
    sent_.push_back(
        {path, content.size(), std::hash<std::string>()(content), content.substr(0, 16)});
  }
  // What `now`, found at `path`, is: its size and first bytes, the uploads it is or starts like,
  // the contents allowed and the client's steps.
  std::string Explain(const std::string& path, const std::string& now) const;

 private:
  struct Upload {
    std::string path;
    size_t size;
    size_t digest;
    std::string head;
  };
  static std::string Fingerprint(const std::string& content);

  std::map<std::string, Kept> files_;
  std::map<std::string, std::string> history_;
  std::vector<Upload> sent_;
};

std::string Described(const std::string& content) {
  if (content == kAbsent) return kAbsent;
  std::string s = std::to_string(content.size()) + " bytes";
  if (content.size() > 16) return s;
  char hex[4];
  s += " (";
  for (unsigned char c : content) {
    std::snprintf(hex, sizeof(hex), "%02x", c);
    s += hex;
  }
  return s + ")";
}

std::string Expectations::Fingerprint(const std::string& content) {
  if (content == kAbsent) return kAbsent;
  char digest[24];
  std::snprintf(digest, sizeof(digest), " #%016zx", std::hash<std::string>()(content));
  return Described(content) + digest;
}

std::string Expectations::Explain(const std::string& path, const std::string& now) const {
  std::string s = path + " holds " + Described(now);
  const size_t digest = std::hash<std::string>()(now);
  for (const Upload& u : sent_) {
    if (now == kAbsent || now.size() < u.head.size()) continue;
    if (u.size == now.size() && u.digest == digest) {
      s += ", what was sent to " + u.path;
    } else if (!u.head.empty() && now.compare(0, u.head.size(), u.head) == 0) {
      s += ", starting as the " + std::to_string(u.size) + " bytes sent to " + u.path;
    }
  }
  s += "; allowed:";
  const auto allowed = files_.find(path);
  if (allowed != files_.end()) {
    for (const std::string& a : allowed->second) s += " " + a + ";";
  }
  const auto steps = history_.find(path);
  return s + "\nthe client's steps and replies:\n" + (steps != history_.end() ? steps->second : "");
}

class LoadTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ServerSettings = ServerSettingsRecord();
    const char* seconds = std::getenv("VORSEND_LOAD_SECONDS");
    seconds_ = seconds != nullptr ? std::atoi(seconds) : 60;
    std::mt19937 rng(12345);
    fs::create_directories(storage("shared"));
    for (size_t size : {0ul, 1ul, 4096ul, 65535ul, 65536ul, 300000ul, 2000000ul}) {
      const std::string name = "shared/f" + std::to_string(size);
      shared_[name] = RandomBytes(rng, size);
      WriteTestFile(storage(name), shared_[name]);
    }
    // Outside storage, and links to it from inside: none of it may change.
    fs::create_directories(outside_.path() + "/secret");
    WriteTestFile(outside_ / "secret/keep.txt", "outside");
    fs::create_symlink(outside_.path() + "/secret", storage("escape"));
    fs::create_symlink("/", storage("root"));
    for (int i = 0; i < kClients; ++i) fs::create_directories(storage("c" + std::to_string(i)));

    UserAccount load;
    load.enabled = 1;
    std::strcpy(load.id, "load");
    ASSERT_TRUE(SetAccountPassword(&load, "pw"));
    SetAccount(0, load);
    other_a_.enabled = other_b_.enabled = 1;
    std::strcpy(other_a_.id, "other");
    std::strcpy(other_b_.id, "other");
    ASSERT_TRUE(SetAccountPassword(&other_a_, "a"));
    other_b_.rw = 0;
  }

  std::string OutsideSnapshot() {
    std::string s;
    for (auto& e : fs::recursive_directory_iterator(outside_.path())) {
      s += e.path().string() + "\n";
      if (e.is_regular_file()) s += ReadTestFile(e.path().string());
    }
    return s;
  }

  void RunClient(int id, Clock::time_point deadline, Expectations* expect);
  std::map<std::string, std::string> shared_;
  TempDir outside_;
  UserAccount other_a_, other_b_;
  Figures figures_;
  std::atomic<uint16_t> port_{0};
  int seconds_ = 60;
};

void LoadTest::RunClient(int id, Clock::time_point deadline, Expectations* expect) {
  std::mt19937 rng(1000 + id);
  const std::string dir = "c" + std::to_string(id) + "/";
  const std::string keep = dir + "keep";
  {
    const std::string old = "old content of " + keep;
    WriteTestFile(storage(keep), old);
    expect->Set(keep, old);
  }
  int next_file = 0;
  std::vector<std::string> mine;
  FtpClient c;
  while (Clock::now() < deadline) {
    Reply greeting;
    if (!c.Connect(port_.load(), &greeting, 20000) || !greeting.Is(220)) {
      if (greeting.Is(421)) ++figures_.refused_421;
      std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 50));
      continue;
    }
    ++figures_.sessions;
    const unsigned kind = rng() % 10;
    bool in = false;
    if (kind == 0) {
      in = c.Login({"load", "wrong"});
      ++figures_.bad_logins;
      if (in) ++figures_.mismatches;  // a wrong password must never log in
      in = c.connected() && c.Login({"anonymous", "x@y"});
    } else if (kind == 1) {
      in = c.Login({"load", "pw"});
    } else {
      in = c.Login({"anonymous", "load@example.com"});
    }
    if (in) ++figures_.good_logins;
    const int operations = 1 + static_cast<int>(rng() % 8);
    for (int op = 0; in && op < operations && c.connected(); ++op) {
      ++figures_.commands;
      const unsigned what = rng() % 100;
      if (what < 25) {
        auto it = shared_.begin();
        std::advance(it, rng() % shared_.size());
        std::string got;
        const Reply r = ftp_test::Download(c, "RETR " + it->first, &got);
        if (r.text == "226 Transfer complete.") {
          ++figures_.downloads;
          figures_.bytes_down += got.size();
          if (got != it->second) ++figures_.mismatches;
        } else if (r.failed()) {
          ++figures_.lost_replies;
          figures_.dropped_download_bounds += it->second.size();
        }
      } else if (what < 35) {
        std::string got;
        const Reply r = ftp_test::Download(c, rng() % 2 ? "LIST" : "NLST", &got);
        if (r.text == "226 Transfer complete.") {
          figures_.bytes_down += got.size();
        } else if (r.failed()) {
          ++figures_.lost_replies;
          figures_.dropped_download_bounds += 1 << 20;
        }
      } else if (what < 55) {
        const std::string name = dir + "f" + std::to_string(next_file++);
        const std::string content = RandomBytes(rng, rng() % 400000);
        const Reply r = ftp_test::Upload(c, name, content);
        expect->Sent(name, content);
        expect->Note(name, "STOR of " + std::to_string(content.size()) + " bytes", r);
        figures_.bytes_up_sent += content.size();
        if (r.text == "226 Transfer complete.") {
          ++figures_.uploads;
          figures_.bytes_up_complete += content.size();
          expect->Set(name, content);
          mine.push_back(name);
        } else {
          if (r.failed()) ++figures_.lost_replies;
          // Without a reply the upload may have been stored whole. It was never stored in part,
          // and never empty: a client that gives up a transfer resets its data connection.
          expect->Set(name, kAbsent);
          if (r.failed()) expect->Allow(name, content);
          mine.push_back(name);
        }
      } else if (what < 62) {
        // An upload onto a file that exists, dropped halfway: the old content stays.
        const std::string content = RandomBytes(rng, 100000 + rng() % 300000);
        const long cut = static_cast<long>(content.size() / 2);
        const Reply r = ftp_test::Upload(c, keep, content, cut);
        expect->Sent(keep, content);
        expect->Note(keep, "STOR broken off after " + std::to_string(cut) + " bytes", r);
        figures_.bytes_up_sent += static_cast<uint64_t>(cut);
        ++figures_.dropped_uploads;
        if (r.text == "226 Transfer complete.") ++figures_.mismatches;
      } else if (what < 67) {
        auto it = shared_.begin();
        std::advance(it, 5 + rng() % 2);  // the larger files
        ftp_test::DropDownload(c, it->first);
        figures_.dropped_download_bounds += it->second.size();
        ++figures_.dropped_downloads;
      } else if (what < 75 && !mine.empty()) {
        const std::string from = mine[rng() % mine.size()];
        const std::string to = dir + "r" + std::to_string(next_file++);
        const Expectations::Kept before = expect->Of(from);
        const Reply r1 = c.Command("RNFR " + from);
        const Reply r2 = r1.failed() ? Reply{} : c.Command("RNTO " + to);
        ++figures_.renames;
        expect->Note(from, "RNFR", r1);
        expect->Note(from, "RNTO " + to, r2);
        expect->Note(to, "RNFR " + from, r1);
        expect->Note(to, "RNTO", r2);
        mine.push_back(to);
        if (r2.text == "250 RNTO command successful.") {
          expect->SetKept(to, before);
          expect->Set(from, kAbsent);
        } else if (r2.failed() || r1.failed()) {
          expect->Set(to, kAbsent);
          expect->AllowKept(to, before);
          expect->Allow(from, kAbsent);
        } else {
          expect->Set(to, kAbsent);
        }
      } else if (what < 80 && !mine.empty()) {
        const std::string name = mine[rng() % mine.size()];
        const Reply r = c.Command("DELE " + name);
        expect->Note(name, "DELE", r);
        ++figures_.deletes;
        if (r.Is(250)) {
          expect->Set(name, kAbsent);
        } else if (r.failed()) {
          expect->Allow(name, kAbsent);
        }
      } else if (what < 86) {
        std::string garbage = RandomBytes(rng, rng() % 200);
        for (char& ch : garbage) {
          if (ch == '\r' || ch == '\n') ch = 'x';
        }
        c.SendRaw(garbage + "\r\n");
        c.ReadReply();
        ++figures_.garbage_lines;
      } else if (what < 88) {
        // A line longer than the receive buffer ends the session.
        c.SendRaw(std::string(2048, 'L'));
        c.ReadReply();
        ++figures_.long_lines;
      } else if (what < 94) {
        const std::string hostile[] = {"CWD ../../..",
                                       "CWD /escape",
                                       "RETR /escape/keep.txt",
                                       "DELE /root/etc/passwd",
                                       "MKD /escape/made",
                                       "RNFR /escape/keep.txt",
                                       "SIZE ../../../etc/passwd",
                                       "CWD /"};
        c.Command(hostile[rng() % 8]);
      } else {
        c.Command("NOOP");
      }
    }
    if (c.connected()) c.Command("QUIT");
    c.Close();
  }
}

TEST_F(LoadTest, TwentyFiveClientsWithFaultsRestartsAndEdits) {
  const std::string outside_before = OutsideSnapshot();
  platform::MessageLoop loop;
  LogTarget log(&loop);
  ASSERT_TRUE(InitServer(&log));
  RegisterRefreshWindow(&loop);
  // A first thread makes the sanitizers start their own helper threads before the count.
  std::thread([] {}).join();
  const int descriptors_before = CountEntries("/proc/self/fd");
  const int threads_before = CountEntries("/proc/self/task");

  // The window's part: drain the log as notifications come.
  std::atomic<long> logged{0};
  std::thread drainer([&] {
    while (true) {
      const platform::Message m = loop.Get();
      while (CLogMsg* msg = log.TakeLogMessage()) {
        ++logged;
        delete msg;
      }
      if (m.message == platform::WM_USER + 1) break;
    }
  });

  // A port below the system's ephemeral range, so that no passive listener can take it while the
  // server is stopped between two starts.
  for (uint16_t p = 20000 + static_cast<uint16_t>(getpid() % 5000); port_ == 0 && p < 32000;
       p += 7) {
    if (StartServer(p) == 1) port_ = p;
  }
  ASSERT_NE(port_.load(), 0);
  const uint32_t sent_before = BytesSent.load(), received_before = BytesReceived.load();
  const auto deadline = Clock::now() + std::chrono::seconds(seconds_);

  std::vector<Expectations> expectations(kClients);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back(
        [this, i, deadline, &expectations] { RunClient(i, deadline, &expectations[i]); });
  }
  std::atomic<bool> stop_helpers{false};
  std::thread restarter([&] {
    std::mt19937 rng(7);
    while (!stop_helpers) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2000 + rng() % 2000));
      if (stop_helpers) break;
      StopServer();
      std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 200));
      if (StartServer(port_) != 1) {
        ++figures_.mismatches;
        while (!StartServer(port_)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      ++figures_.restarts;
    }
  });
  std::thread editor([&] {
    for (int i = 0; !stop_helpers; ++i) {
      SetWelcome(i % 2 ? u"Brivo FTP Server" : u"\u6B22\u8FCE load test");
      SetAccount(5, i % 2 ? other_a_ : other_b_);
      StoreSetting(ServerSettings.timeout, i % 3 ? 0 : 600);
      StoreSetting(ServerSettings.logsize, 50 + i % 100);
      if (i % 400 == 0) SaveSettings();
      ++figures_.edits;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  // Now and then 27 connections at once: whatever the clients hold, at least two find every slot
  // taken, are answered 421 and closed.
  std::atomic<long> full_rounds{0};
  std::thread prober([&] {
    while (!stop_helpers) {
      std::vector<std::unique_ptr<FtpClient>> extra;
      long refused = 0;
      for (int i = 0; i < kSessionSlots + 2; ++i) {
        extra.push_back(std::make_unique<FtpClient>());
        Reply greeting;
        extra.back()->Connect(port_.load(), &greeting, 5000);
        refused += greeting.Is(421);
      }
      figures_.refused_421 += refused;
      full_rounds += refused >= 2;
      extra.clear();
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
  });
  for (auto& t : clients) t.join();
  const double overrun = std::chrono::duration<double>(Clock::now() - deadline).count();
  stop_helpers = true;
  restarter.join();
  editor.join();
  prober.join();
  StoreSetting(ServerSettings.timeout, 0);
  for (int i = 0; i < 1000 && LiveServerThreads() != 1; ++i) platform::Sleep(10);
  EXPECT_EQ(LiveServerThreads(), 1) << "only the accept thread is left";

  // The counters over the whole run lie between what the clients saw and what was in flight.
  const uint32_t sent_run = BytesSent.load() - sent_before;
  const uint32_t received_run = BytesReceived.load() - received_before;
  EXPECT_TRUE(WrappedCountWithin(sent_run, figures_.bytes_down,
                                 figures_.bytes_down + figures_.dropped_download_bounds))
      << sent_run;
  EXPECT_TRUE(WrappedCountWithin(received_run, figures_.bytes_up_complete, figures_.bytes_up_sent))
      << received_run;

  // A quiet new client is served, and its transfers are counted to the byte.
  {
    const uint32_t s0 = BytesSent.load(), r0 = BytesReceived.load();
    FtpClient c;
    Reply greeting;
    ASSERT_TRUE(c.Connect(port_.load(), &greeting, 15000) && greeting.Is(220));
    ASSERT_TRUE(c.Login({"load", "pw"}));
    uint64_t moved_down = 0;
    for (int i = 0; i < 3; ++i) {
      std::string got;
      ASSERT_EQ(ftp_test::Download(c, "RETR shared/f2000000", &got).text, "226 Transfer complete.");
      EXPECT_EQ(got, shared_["shared/f2000000"]);
      moved_down += got.size();
    }
    std::string listing;
    ASSERT_EQ(ftp_test::Download(c, "LIST", &listing).text, "226 Transfer complete.");
    moved_down += listing.size();
    ASSERT_EQ(ftp_test::Upload(c, "quiet.bin", std::string(777777, 'q')).text,
              "226 Transfer complete.");
    EXPECT_EQ(c.Command("QUIT").text, "221 Goodbye");
    for (int i = 0; i < 500 && LiveServerThreads() != 1; ++i) platform::Sleep(10);
    EXPECT_EQ(BytesSent.load() - s0, moved_down);
    EXPECT_EQ(BytesReceived.load() - r0, 777777u);
  }

  // Every file holds what its client may expect; interrupted uploads left their old content.
  long checked = 0;
  for (int i = 0; i < kClients; ++i) {
    for (const auto& [path, allowed] : expectations[i].all()) {
      const std::string host = storage(path);
      const std::string now = fs::exists(host) ? ReadTestFile(host) : kAbsent;
      EXPECT_TRUE(expectations[i].Holds(path, now)) << expectations[i].Explain(path, now);
      ++checked;
    }
  }
  for (auto& e : fs::recursive_directory_iterator(storage())) {
    EXPECT_EQ(e.path().filename().string().rfind(".vorsend-", 0), std::string::npos) << e.path();
    EXPECT_EQ(e.path().filename().string().rfind("vorsend.", 0), std::string::npos) << e.path();
  }
  EXPECT_EQ(OutsideSnapshot(), outside_before);
  EXPECT_EQ(figures_.mismatches.load(), 0);
  EXPECT_GT(full_rounds.load(), 0) << "27 connections at once met a full table";

  StopServer();
  for (int i = 0; i < 500 && LiveServerThreads() != 0; ++i) platform::Sleep(10);
  loop.Post(platform::WM_USER + 1, 0, 0);
  drainer.join();
  EXPECT_EQ(CountEntries("/proc/self/fd"), descriptors_before);
  // A detached thread that has done its last step may still be leaving for a moment.
  for (int i = 0; i < 200 && CountEntries("/proc/self/task") != threads_before; ++i) {
    platform::Sleep(10);
  }
  EXPECT_EQ(CountEntries("/proc/self/task"), threads_before);

  std::printf(
      "load: %d s, %d clients, %ld sessions, %ld commands, %ld logins (%ld bad), %ld downloads "
      "(%llu bytes), %ld uploads (%llu bytes), %ld renames, %ld deletes, %ld log lines\n"
      "faults: %ld dropped downloads, %ld dropped uploads, %ld garbage lines, %ld long lines, "
      "%ld refused with 421, %ld restarts, %ld settings edits, %ld replies lost to stops\n"
      "checked %ld files: data lost = %ld; clients finished %.1f s after the deadline\n",
      seconds_, kClients, figures_.sessions.load(), figures_.commands.load(),
      figures_.good_logins.load(), figures_.bad_logins.load(), figures_.downloads.load(),
      static_cast<unsigned long long>(figures_.bytes_down.load()), figures_.uploads.load(),
      static_cast<unsigned long long>(figures_.bytes_up_complete.load()), figures_.renames.load(),
      figures_.deletes.load(), logged.load(), figures_.dropped_downloads.load(),
      figures_.dropped_uploads.load(), figures_.garbage_lines.load(), figures_.long_lines.load(),
      figures_.refused_421.load(), figures_.restarts.load(), figures_.edits.load(),
      figures_.lost_replies.load(), checked, figures_.mismatches.load(), overrun);
  InitServer(nullptr);
}

}  // namespace

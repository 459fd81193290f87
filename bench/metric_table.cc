// The table of figures, in the order of the report, with the goals our issues set.
#include <cstdio>

#include "bench/metrics.h"

namespace bench {
namespace {

// "1 GiB", "64 MiB", "4 KiB" for titles.
std::string SizeText(uint64_t bytes) {
  // Picks the largest unit that divides the size without a remainder, so no title is rounded: 1 <<
  // 30 gives "1 GiB", while 1536 MiB is no whole number of GiB and stays "1536 MiB". A size that
  // is no multiple of 1024, such as 1000, is printed in bytes.
  char text[32];
  if (bytes >= (1ull << 30) && bytes % (1ull << 30) == 0) {
    std::snprintf(text, sizeof(text), "%llu GiB", static_cast<unsigned long long>(bytes >> 30));
  } else if (bytes >= (1ull << 20) && bytes % (1ull << 20) == 0) {
    std::snprintf(text, sizeof(text), "%llu MiB", static_cast<unsigned long long>(bytes >> 20));
  } else if (bytes % 1024 == 0) {
    std::snprintf(text, sizeof(text), "%llu KiB", static_cast<unsigned long long>(bytes >> 10));
  } else {
    std::snprintf(text, sizeof(text), "%llu B", static_cast<unsigned long long>(bytes));
  }
  return text;
}

// 10000 as "10,000".
std::string Count(int n) {
  const std::string digits = std::to_string(n);
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the number of digits still to come is a multiple of three: for 10000
    // that is at i = 2, with three left. The test i > 0 keeps a number such as 500 from starting
    // with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

}  // namespace

// Titles and file sizes are taken from the settings here, so these must be final before the call.
// The measure functions capture nothing and get their settings again as an argument, whose name
// hides the s below, so a Metric may outlive the settings passed in.
std::vector<Metric> AllMetrics(const RunSettings& settings) {
  const RunSettings& s = settings;
  std::vector<Metric> m;
  m.push_back({"noop",
               "NOOP round trips, one session",
               "1/s",
               {GoalKind::kNone, 0, "-"},
               {},
               [](const Target& t, const RunSettings& s, int) { return MeasureNoop(t, s); }});
  m.push_back(
      {"sessions-anon",
       "Sessions/s, anonymous, " + std::to_string(s.session_threads) + " threads",
       "1/s",
       {GoalKind::kAtLeast, 2000, ">= 2,000/s"},
       {},
       [](const Target& t, const RunSettings& s, int) { return MeasureSessions(t, s, false); }});
  // The 140 counts only when no peer has a figure; with one, the target is the best peer's median.
  m.push_back(
      {"sessions-account",
       "Sessions/s, account, " + std::to_string(s.session_threads) + " threads",
       "1/s",
       {GoalKind::kAtLeastPeer, 140, ">= best peer"},
       {},
       [](const Target& t, const RunSettings& s, int) { return MeasureSessions(t, s, true); }});
  m.push_back({"idle-memory",
               std::to_string(s.idle_sessions) + " idle sessions, PSS growth",
               "MB",
               {GoalKind::kBelow, 3, "< 3 MB"},
               {},
               [](const Target& t, const RunSettings& s, int) { return MeasureIdleMemory(t, s); }});
  FixtureSizes big;
  big.big_bytes = s.big_bytes;
  // The goal value 0 means there is no figure to fall back on: without a peer the goal is reported
  // as "n/a".
  m.push_back({"retr",
               "RETR " + SizeText(s.big_bytes),
               "MB/s",
               {GoalKind::kAtLeastPeer, 0, ">= best peer"},
               big,
               [](const Target& t, const RunSettings& s, int) { return MeasureRetrieve(t, s); }});
  FixtureSizes many;
  many.many_files = s.many_files;
  // Seconds, so lower is better: kAtMostPeer also makes the fastest peer, not the slowest, the
  // best one.
  m.push_back(
      {"list",
       "LIST of " + Count(s.many_files) + " files",
       "s",
       {GoalKind::kAtMostPeer, 0, "<= best peer"},
       many,
       [](const Target& t, const RunSettings& s, int) { return MeasureList(t, s, "LIST"); }});
  m.push_back(
      {"mlsd",
       "MLSD of " + Count(s.many_files) + " files",
       "s",
       {GoalKind::kAtMostPeer, 0, "<= best peer"},
       many,
       [](const Target& t, const RunSettings& s, int) { return MeasureList(t, s, "MLSD"); }});
  FixtureSizes parallel;
  parallel.parallel_bytes = s.parallel_bytes;
  m.push_back(
      {"parallel",
       std::to_string(s.parallel_clients) + " x RETR " + SizeText(s.parallel_bytes) + " at once",
       "MB/s",
       {GoalKind::kAtLeastPeer, 0, ">= best peer"},
       parallel,
       [](const Target& t, const RunSettings& s, int) { return MeasureParallel(t, s); }});
  FixtureSizes small;
  small.small_bytes = s.small_bytes;
  m.push_back({"small",
               Count(s.small_count) + " x RETR " + SizeText(s.small_bytes) + ", PASV each",
               "files/s",
               {GoalKind::kAtLeastPeer, 3500, ">= best peer"},
               small,
               [](const Target& t, const RunSettings& s, int) { return MeasureSmallFiles(t, s); }});
  FixtureSizes upload;
  upload.upload_bytes = s.upload_bytes;
  // The one measurement that uses the round number. Its goal is set against the upload ceiling and
  // not against a peer: with a ceiling of 1000 MB/s, 900 is enough.
  m.push_back(
      {"stor",
       "STOR " + SizeText(s.upload_bytes),
       "MB/s",
       {GoalKind::kNearUploadCeiling, 0.9, ">= 0.9 x pacing ceiling"},
       upload,
       [](const Target& t, const RunSettings& s, int round) { return MeasureStore(t, s, round); }});
  // FTP over TLS, every session TLS 1.3, every data connection PROT P.
  m.push_back(
      {"tls-retr",
       "RETR " + SizeText(s.big_bytes) + ", TLS, PROT P",
       "MB/s",
       {GoalKind::kAtLeastPeer, 0, ">= 1.2 x best peer", 1.2, ""},
       big,
       [](const Target& t, const RunSettings& s, int) { return MeasureTlsRetrieve(t, s); }});
  // Naming vsftpd ties the goal to that peer even when another one is faster: at 300 sessions/s
  // for vsftpd the target is 600. If vsftpd has no figure, no other peer stands in for it.
  m.push_back(
      {"tls-sessions",
       "Sessions/s with AUTH TLS, anonymous, " + std::to_string(s.session_threads) + " threads",
       "1/s",
       {GoalKind::kAtLeastPeer, 0, ">= 2 x vsftpd", 2, "vsftpd"},
       {},
       [](const Target& t, const RunSettings& s, int) { return MeasureTlsSessions(t, s); }});
  // The factor scales an upper bound here: 50 MB of growth for vsftpd allows vorsendd 10 MB.
  m.push_back(
      {"tls-idle-memory",
       std::to_string(s.idle_sessions) + " idle TLS sessions, PSS growth",
       "MB",
       {GoalKind::kAtMostPeer, 0, "<= 1/5 x vsftpd", 0.2, "vsftpd"},
       {},
       [](const Target& t, const RunSettings& s, int) { return MeasureTlsIdleMemory(t, s); }});
  m.push_back(
      {"tls-small",
       Count(s.small_count) + " x RETR " + SizeText(s.small_bytes) + ", TLS, PROT P",
       "files/s",
       {GoalKind::kAtLeastPeer, 0, ">= 1.2 x best peer", 1.2, ""},
       small,
       [](const Target& t, const RunSettings& s, int) { return MeasureTlsSmallFiles(t, s); }});
  return m;
}

}  // namespace bench

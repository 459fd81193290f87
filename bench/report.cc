/*
 * Reduces the samples of each figure to medians, judges them against the goals, and writes the
 * outcome as a text table or as JSON. Summarize condenses one server's rounds; Ratio and GoalMet
 * then find what vorsend is held against, a peer chosen by ComparedPeer or the upload ceiling, and
 * both writers call them for each row. A row's peers must line up by index with the report's peer
 * columns.
 */
#include "bench/report.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace bench {

// Takes a copy because it sorts. An even count averages the middle two: 1, 2, 3, 10 gives 2.5. No
// values give 0, so callers look at ok before they use the result.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t mid = v.size() / 2;
  return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

namespace {

// Three significant digits for small figures, whole numbers for large ones.
std::string Figure(double v) {
  char text[32];
  const double a = std::fabs(v);
  const int decimals = a >= 100 ? 0 : a >= 10 ? 1 : a >= 1 ? 2 : 3;
  std::snprintf(text, sizeof(text), "%.*f", decimals, v);
  return text;
}

// A dash means the figure was not taken from this server; "n/a" means it was tried and a round
// left an error.
std::string Cell(const Summary& s) {
  if (!s.measured) return "-";
  return s.ok ? Figure(s.median) : "n/a";
}

// The figure vorsend is compared with: the peer's, or the upload ceiling.
bool Reference(const Report& r, const Row& row, double* reference) {
  if (row.metric.goal.kind == GoalKind::kNearUploadCeiling) {
    *reference = r.upload_ceiling > 0 ? r.upload_ceiling : r.nominal_upload_ceiling;
    return *reference > 0;
  }
  const int peer = ComparedPeer(r, row);
  if (peer < 0) return false;
  *reference = row.peers[peer].median;
  // Ratio divides by this, so a median of 0 counts as no reference.
  return *reference != 0;
}

// The goal's kind tells the direction, not the unit. A metric without a goal counts as higher is
// better.
bool LowerIsBetter(const Metric& m) {
  return m.goal.kind == GoalKind::kAtMostPeer || m.goal.kind == GoalKind::kBelow;
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  // Unsigned, since a plain char may be signed and bytes from 0x80 up would then look like control
  // characters; this way UTF-8 text passes through unchanged.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof(esc), "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string JsonNumber(double v) {
  // JSON has no way to write infinity or NaN.
  if (!std::isfinite(v)) return "null";
  char text[40];
  std::snprintf(text, sizeof(text), "%.6g", v);
  return text;
}

std::string JsonSummary(const Summary& s) {
  if (!s.measured) return "null";
  std::ostringstream o;
  // The median is null when ok is false, although Summarize computes one from the rounds that
  // succeeded; the values of those rounds are still listed.
  o << "{\"ok\": " << (s.ok ? "true" : "false")
    << ", \"median\": " << (s.ok ? JsonNumber(s.median) : "null") << ", \"rounds\": [";
  for (size_t i = 0; i < s.values.size(); ++i) o << (i ? ", " : "") << JsonNumber(s.values[i]);
  o << "], \"extra\": {";
  bool first = true;
  for (const auto& [name, value] : s.extra) {
    o << (first ? "" : ", ") << JsonString(name) << ": " << JsonNumber(value);
    first = false;
  }
  o << "}";
  if (!s.note.empty()) o << ", \"note\": " << JsonString(s.note);
  if (!s.error.empty()) o << ", \"error\": " << JsonString(s.error);
  o << "}";
  return o.str();
}

}  // namespace

Summary Summarize(const std::vector<Sample>& samples) {
  Summary s;
  s.measured = !samples.empty();
  std::map<std::string, std::vector<double>> extras;
  for (const Sample& sample : samples) {
    // Comes before the ok test, so that a failed sample's note can be kept too; the first one
    // found wins.
    if (s.note.empty()) s.note = sample.note;
    if (!sample.ok) {
      if (s.error.empty()) s.error = sample.error;
      continue;
    }
    s.values.push_back(sample.value);
    for (const auto& [name, value] : sample.extra) extras[name].push_back(value);
  }
  // A figure counts only when every round produced it.
  s.ok = s.measured && s.error.empty();
  s.median = Median(s.values);
  for (const auto& [name, values] : extras) s.extra[name] = Median(values);
  return s;
}

// Returns an index into row.peers, or -1 when no peer has a usable figure. Yardstick servers are
// passed over however fast they are, and of two equal peers the first stays the best.
int BestPeer(const Row& row) {
  int best = -1;
  for (size_t i = 0; i < row.peers.size(); ++i) {
    const Summary& p = row.peers[i];
    if (!p.ok || p.reference) continue;
    if (best < 0 || (LowerIsBetter(row.metric) ? p.median < row.peers[best].median
                                               : p.median > row.peers[best].median)) {
      best = static_cast<int>(i);
    }
  }
  return best;
}

int ComparedPeer(const Report& r, const Row& row) {
  const std::string& named = row.metric.goal.peer;
  if (named.empty()) return BestPeer(row);
  for (size_t i = 0; i < row.peers.size() && i < r.peers.size(); ++i) {
    // A named peer without a figure gives -1; the others are not tried.
    if (r.peers[i].name == named) return row.peers[i].ok ? static_cast<int>(i) : -1;
  }
  return -1;
}

// -1 stands for no ratio, and both writers show only ratios from 0 up. The goal's factor is left
// out: 600 against a peer's 500 is 1.2, whatever the goal asks for.
double Ratio(const Report& r, const Row& row) {
  double reference;
  if (!row.vorsend.ok || !Reference(r, row, &reference)) return -1;
  return row.vorsend.median / reference;
}

std::string GoalMet(const Report& r, const Row& row) {
  const Goal& g = row.metric.goal;
  if (g.kind == GoalKind::kNone) return "-";
  if (!row.vorsend.ok) return "n/a";
  const double v = row.vorsend.median;
  double target = g.value;
  bool at_least = true;
  switch (g.kind) {
    case GoalKind::kAtLeastPeer:
    case GoalKind::kAtMostPeer:
      // A peer's figure replaces the goal's own value: with a factor of 1.2 and a peer at 500 the
      // target is 600. Without a peer g.value stands, and a 0 there ends in "n/a" below.
      if (ComparedPeer(r, row) >= 0) target = g.factor * row.peers[ComparedPeer(r, row)].median;
      if (target <= 0) return "n/a";
      at_least = g.kind == GoalKind::kAtLeastPeer;
      break;
    case GoalKind::kAtLeast:
      break;
    case GoalKind::kBelow:
      at_least = false;
      break;
    case GoalKind::kNearUploadCeiling: {
      double ceiling;
      if (!Reference(r, row, &ceiling)) return "n/a";
      target = g.value * ceiling;
      break;
    }
    case GoalKind::kNone:
      break;
  }
  // Missing the target by up to 5% is "close": for 2000, 1950 is close and 1800 is a "no".
  if (at_least) return v >= target ? "yes" : v >= 0.95 * target ? "close" : "no";
  // The same margin upwards: for a limit of 3, 3.1 is close and 3.2 is a "no".
  return v <= target ? "yes" : v <= 1.05 * target ? "close" : "no";
}

// Makes all cells as text first, because a column's width is known only when its longest cell is.
void PrintReport(const Report& r, std::FILE* out) {
  std::vector<std::vector<std::string>> lines;
  std::vector<std::string> head{"metric", "unit", "vorsend"};
  for (const PeerColumn& p : r.peers) head.push_back(p.running ? p.name : p.name + " (none)");
  for (const char* c : {"ratio", "goal", "met"}) head.push_back(c);
  lines.push_back(head);
  for (const Row& row : r.rows) {
    const double ratio = Ratio(r, row);
    std::string goal = row.metric.goal.text;
    if (ComparedPeer(r, row) < 0 && (row.metric.goal.kind == GoalKind::kAtLeastPeer ||
                                     row.metric.goal.kind == GoalKind::kAtMostPeer)) {
      goal += row.metric.goal.value > 0 ? " (no peer figure: " + Figure(row.metric.goal.value) + ")"
                                        : " (no peer figure)";
    }
    std::vector<std::string> line{row.metric.title, row.metric.unit, Cell(row.vorsend)};
    for (const Summary& p : row.peers) line.push_back(Cell(p));
    line.push_back(ratio >= 0 ? Figure(ratio) : "-");
    line.push_back(goal);
    line.push_back(GoalMet(r, row));
    lines.push_back(line);
  }
  const size_t columns = head.size();
  std::vector<size_t> width(columns, 0);
  for (const auto& l : lines) {
    // Indexes each line by the length of the head, so a row needs one peers entry for every column
    // in r.peers; with fewer, this would read past the end of the line.
    for (size_t i = 0; i < columns; ++i) width[i] = std::max(width[i], l[i].size());
  }
  for (const auto& l : lines) {
    for (size_t i = 0; i < columns; ++i) {
      // Names and texts to the left, figures (the servers' and the ratio) to the right.
      const bool right = i >= 2 && i + 2 < columns;
      // With two peers there are eight columns, and 2 to 5 go to the right: vorsend, both peers
      // and the ratio. The * takes its width as an int, hence the cast.
      std::fprintf(out, right ? "%*s  " : "%-*s  ", static_cast<int>(width[i]), l[i].c_str());
    }
    std::fputc('\n', out);
  }
  std::fprintf(out,
               "\nratio = vorsend / the best peer (the peer a goal names; STOR: / the upload "
               "pacing ceiling); MB = 10^6 bytes; medians of %d round(s)%s.\n",
               r.settings.rounds, r.settings.quick ? ", quick run" : "");
  for (const std::string& note : r.notes) std::fprintf(out, "- %s\n", note.c_str());
  for (const Row& row : r.rows) {
    for (const std::string& note : row.notes) {
      std::fprintf(out, "- %s: %s\n", row.metric.name.c_str(), note.c_str());
    }
  }
}

bool WriteJson(const Report& r, const std::string& path, std::string* error) {
  std::ostringstream o;
  o << "{\n  \"rounds\": " << r.settings.rounds
    << ",\n  \"quick\": " << (r.settings.quick ? "true" : "false") << ",\n  \"peers\": [";
  for (size_t i = 0; i < r.peers.size(); ++i) {
    const PeerColumn& p = r.peers[i];
    o << (i ? ", " : "") << "{\"name\": " << JsonString(p.name)
      << ", \"version\": " << (p.running ? JsonString(p.version) : "null");
    if (!p.running) o << ", \"absent\": " << JsonString(p.absent);
    o << "}";
  }
  o << "],\n  \"upload_ceiling_mb_s\": "
    << (r.upload_ceiling > 0 ? JsonNumber(r.upload_ceiling) : "null")
    << ",\n  \"nominal_upload_ceiling_mb_s\": " << JsonNumber(r.nominal_upload_ceiling)
    << ",\n  \"notes\": [";
  for (size_t i = 0; i < r.notes.size(); ++i) o << (i ? ", " : "") << JsonString(r.notes[i]);
  o << "],\n  \"metrics\": [";
  for (size_t i = 0; i < r.rows.size(); ++i) {
    const Row& row = r.rows[i];
    const double ratio = Ratio(r, row);
    o << (i ? "," : "") << "\n    {\"name\": " << JsonString(row.metric.name)
      << ", \"title\": " << JsonString(row.metric.title)
      << ", \"unit\": " << JsonString(row.metric.unit)
      << ",\n     \"vorsend\": " << JsonSummary(row.vorsend);
    for (size_t j = 0; j < row.peers.size(); ++j) {
      // Each peer's summary is a member named after the peer, beside "vorsend"; j has to mean the
      // same peer in both lists.
      o << ",\n     " << JsonString(r.peers[j].name) << ": " << JsonSummary(row.peers[j]);
    }
    o << ",\n     \"ratio\": " << (ratio >= 0 ? JsonNumber(ratio) : "null")
      << ", \"goal\": " << JsonString(row.metric.goal.text)
      << ", \"met\": " << JsonString(GoalMet(r, row)) << ", \"notes\": [";
    for (size_t j = 0; j < row.notes.size(); ++j) {
      o << (j ? ", " : "") << JsonString(row.notes[j]);
    }
    o << "]}";
  }
  o << "\n  ]\n}\n";
  std::ofstream file(path);
  file << o.str();
  if (!file) {
    *error = path + ": cannot write";
    return false;
  }
  return true;
}

}  // namespace bench

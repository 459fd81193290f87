#include "bench/report.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace bench {
namespace {

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t mid = v.size() / 2;
  return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

// Three significant digits for small figures, whole numbers for large ones.
std::string Figure(double v) {
  char text[32];
  const double a = std::fabs(v);
  const int decimals = a >= 100 ? 0 : a >= 10 ? 1 : a >= 1 ? 2 : 3;
  std::snprintf(text, sizeof(text), "%.*f", decimals, v);
  return text;
}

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
  *reference = row.vsftpd.median;
  return row.vsftpd.ok && row.vsftpd.median != 0;
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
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
  if (!std::isfinite(v)) return "null";
  char text[40];
  std::snprintf(text, sizeof(text), "%.6g", v);
  return text;
}

std::string JsonSummary(const Summary& s) {
  if (!s.measured) return "null";
  std::ostringstream o;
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
      if (row.vsftpd.ok) target = row.vsftpd.median;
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
  if (at_least) return v >= target ? "yes" : v >= 0.95 * target ? "close" : "no";
  return v <= target ? "yes" : v <= 1.05 * target ? "close" : "no";
}

void PrintReport(const Report& r, std::FILE* out) {
  struct Line {
    std::string cells[7];
  };
  std::vector<Line> lines;
  lines.push_back(
      {{"metric", "unit", "vorsend", r.peer ? "vsftpd" : "vsftpd (none)", "ratio", "goal", "met"}});
  for (const Row& row : r.rows) {
    const double ratio = Ratio(r, row);
    std::string goal = row.metric.goal.text;
    if (!row.vsftpd.ok && (row.metric.goal.kind == GoalKind::kAtLeastPeer ||
                           row.metric.goal.kind == GoalKind::kAtMostPeer)) {
      goal += row.metric.goal.value > 0 ? " (no peer figure: " + Figure(row.metric.goal.value) + ")"
                                        : " (no peer figure)";
    }
    lines.push_back({{row.metric.title, row.metric.unit, Cell(row.vorsend), Cell(row.vsftpd),
                      ratio >= 0 ? Figure(ratio) : "-", goal, GoalMet(r, row)}});
  }
  size_t width[7] = {};
  for (const Line& l : lines) {
    for (int i = 0; i < 7; ++i) width[i] = std::max(width[i], l.cells[i].size());
  }
  for (const Line& l : lines) {
    for (int i = 0; i < 7; ++i) {
      // Names and texts to the left, figures to the right.
      const bool right = i >= 2 && i <= 4;
      std::fprintf(out, right ? "%*s  " : "%-*s  ", static_cast<int>(width[i]), l.cells[i].c_str());
    }
    std::fputc('\n', out);
  }
  std::fprintf(out,
               "\nratio = vorsend / vsftpd (STOR: / the upload pacing ceiling); MB = 10^6 "
               "bytes; medians of %d round(s)%s.\n",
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
    << ",\n  \"quick\": " << (r.settings.quick ? "true" : "false")
    << ",\n  \"peer\": " << (r.peer ? JsonString(r.peer_version) : "null");
  if (!r.peer) o << ",\n  \"peer_absent\": " << JsonString(r.peer_absent);
  o << ",\n  \"upload_ceiling_mb_s\": "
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
      << ",\n     \"vorsend\": " << JsonSummary(row.vorsend)
      << ",\n     \"vsftpd\": " << JsonSummary(row.vsftpd)
      << ",\n     \"ratio\": " << (ratio >= 0 ? JsonNumber(ratio) : "null")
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

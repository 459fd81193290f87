#include "server/setting_names.h"

#include <algorithm>
#include <vector>

#include "platform/wide_string.h"
#include "server/setting_rules.h"
#include "server/settings_tables.h"

namespace {

char16_t Folded(char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; }

// The edits (a unit left out, added, changed, or two neighbours swapped) that turn `a` into `b`,
// ASCII case ignored.
size_t EditDistance(std::u16string_view a, std::u16string_view b) {
  const size_t n = a.size(), m = b.size();
  std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
  for (size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (size_t i = 1; i <= n; ++i) {
    for (size_t j = 1; j <= m; ++j) {
      const size_t cost = Folded(a[i - 1]) == Folded(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && Folded(a[i - 1]) == Folded(b[j - 2]) &&
          Folded(a[i - 2]) == Folded(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[n][m];
}

// The most edits by which a name meant may differ from the name written.
constexpr size_t kMostEdits = 3;
// Names longer than this are nobody's typo of a setting; they are not compared.
constexpr size_t kLongestComparedName = 256;

std::vector<std::u16string> KnownNames() {
  std::vector<std::u16string> names;
  for (const IntegerSetting& setting : kIntegerSettings) names.emplace_back(setting.name);
  for (const TextSetting& setting : kTextSettings) names.emplace_back(setting.name);
  for (int slot = 0; slot < kAccountSlots; ++slot) {
    for (const settings_tables::AccountInteger& field : settings_tables::kAccountIntegers) {
      names.emplace_back(settings_tables::SlotValueName(slot, field.suffix).text);
    }
    names.emplace_back(settings_tables::SlotValueName(slot, settings_tables::kPasswordSuffix).text);
    names.emplace_back(settings_tables::SlotValueName(slot, settings_tables::kNameSuffix).text);
  }
  return names;
}

const std::vector<std::u16string>& Known() {
  static const std::vector<std::u16string> names = KnownNames();
  return names;
}

}  // namespace

bool IsSettingsValueName(std::u16string_view name) {
  for (const std::u16string& known : Known()) {
    if (platform::WideEqualsIgnoreAsciiCase(known, name)) return true;
  }
  return false;
}

std::u16string ClosestSettingsValueName(std::u16string_view name) {
  return ClosestName(name, Known().data(), Known().size());
}

std::u16string ClosestName(std::u16string_view name, const std::u16string* candidates,
                           size_t count) {
  if (name.size() > kLongestComparedName) return {};
  std::u16string best;
  size_t best_distance = 0;
  for (size_t i = 0; i < count; ++i) {
    const std::u16string& candidate = candidates[i];
    // A third of the longer name may be wrong ("anonymous" for "anonym"), one unit at least and
    // three at most.
    const size_t allowed =
        std::clamp<size_t>(std::max(name.size(), candidate.size()) / 3, 1, kMostEdits);
    const size_t distance = EditDistance(name, candidate);
    if (distance <= allowed && (best.empty() || distance < best_distance)) {
      best = candidate;
      best_distance = distance;
    }
  }
  return best;
}

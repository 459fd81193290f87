// Directory enumeration with a wildcard pattern.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>

#include "platform/filesystem.h"
#include "platform/storage_path.h"
#include "platform/wide_string.h"

// Made by FindFirstFile and freed by FindClose, which also closes `dir`. `pattern` holds only the
// last component; `parent` is kept so that links met in the listing can be resolved from the
// storage root.
struct platform::FindState {
  DIR* dir = nullptr;  // null for a pattern without wildcards (one entry, already given)
  std::string parent;  // storage-relative folder of the entries
  char16_t pattern[260] = {};
};

namespace platform {

using internal::DeviceToRelative;
using internal::kHostPathBytes;
using internal::OpenConfinedRelative;

namespace {

bool HasWildcard(std::u16string_view s) {
  return s.find_first_of(u"*?") != std::u16string_view::npos;
}

// The calendar fields of a UTC time, computed directly (the proleptic Gregorian calendar from
// day counts): gmtime_r takes the time-zone lock and looks at TZ for every entry of a listing.
void FillTime(const struct stat& st, SystemTime* out) {
  const int64_t seconds = st.st_mtime;
  int64_t days = seconds / 86400;
  int64_t of_day = seconds % 86400;
  // Division truncates toward zero, so times before 1970 need a step back: -1 second gives day -1
  // and 86399, which is 1969-12-31 23:59:59.
  if (of_day < 0) {
    of_day += 86400;
    --days;
  }
  // Years are counted from March so that a leap day falls at the end of its year. Day 0 gives z
  // 719468, era 4, day_of_era 135080, year_of_era 369, day_of_year 306 and march_month 10, hence 1
  // January of 369 + 1600 + 1 = 1970.
  const int64_t z = days + 719468;  // days since 0000-03-01
  // An era is 400 years, or 146097 days. The subtraction makes a negative z round down: z = -1
  // belongs to era -1.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t day_of_era = z - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Five months from March, 31+30+31+30+31, make 153 days, and the pattern repeats from August.
  const int64_t march_month = (5 * day_of_year + 2) / 153;  // 0 = March
  const int64_t day = day_of_year - (153 * march_month + 2) / 5 + 1;
  const int64_t month = march_month < 10 ? march_month + 3 : march_month - 9;
  const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  // The remainder can be as low as -6, and adding 11 keeps the sum positive: day -1 gives 10 % 7 =
  // 3, a Wednesday.
  const int64_t weekday = ((days % 7) + 11) % 7;  // 1970-01-01 was a Thursday (4)
  *out = SystemTime{static_cast<uint16_t>(year),          static_cast<uint16_t>(month),
                    static_cast<uint16_t>(weekday),       static_cast<uint16_t>(day),
                    static_cast<uint16_t>(of_day / 3600), static_cast<uint16_t>(of_day / 60 % 60),
                    static_cast<uint16_t>(of_day % 60)};
}

void Fill(const struct stat& st, std::u16string_view name, FindData* out) {
  out->attributes = 0;
  if (S_ISDIR(st.st_mode)) out->attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if ((st.st_mode & S_IWUSR) == 0) out->attributes |= FILE_ATTRIBUTE_READONLY;
  if (out->attributes == 0) out->attributes = FILE_ATTRIBUTE_NORMAL;
  out->size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  FillTime(st, &out->last_write);
  // The callers have already made sure that the name fits, so the result is not checked.
  WideCopy(out->name, sizeof(out->name) / sizeof(out->name[0]), name);
}

// Looks up one entry by its storage-relative path, following links only inside the storage.
bool StatConfined(const std::string& relative, struct stat* st) {
  const int fd = OpenConfinedRelative(relative.c_str(), O_PATH, 0);
  if (fd < 0) return false;
  const bool ok = fstat(fd, st) == 0;
  close(fd);
  return ok;
}

// Splits a storage-relative path into its folder and last component.
void SplitRelative(const char* relative, std::string* parent, std::string* leaf) {
  std::string r(relative);
  while (!r.empty() && r.back() == '/') r.pop_back();
  const size_t slash = r.find_last_of('/');
  // "a/b*" splits into "a" and "b*"; a path without a slash gets "." as its folder, so "." gives
  // "." twice.
  if (slash == std::string::npos || slash == 0) {
    parent->assign(1, '.');
  } else {
    parent->assign(r, 0, slash);
  }
  leaf->assign(r, slash == std::string::npos ? 0 : slash + 1, std::string::npos);
}

bool NextMatch(FindState* state, FindData* out) {
  while (struct dirent* e = readdir(state->dir)) {
    const std::u16string name = Utf8ToWide(e->d_name);
    // The length counts UTF-16 units, and one place is kept for the terminator: 259 is the longest
    // name listed.
    if (name.size() >= sizeof(out->name) / sizeof(out->name[0])) continue;
    if (!WildcardMatch(state->pattern, name.c_str())) continue;
    struct stat st;
    bool ok;
    // DT_UNKNOWN comes from file systems that do not report types; such an entry may be a link, so
    // it takes the confined lookup.
    if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) {
      // A plain entry of this folder: nothing to resolve.
      ok = fstatat(dirfd(state->dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    } else {
      // A link reports its target's status if that resolves inside the storage; otherwise the
      // link's own status keeps it in the listing.
      ok = StatConfined(state->parent + "/" + e->d_name, &st) ||
           fstatat(dirfd(state->dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
      if (ok && S_ISLNK(st.st_mode)) st.st_size = 0;  // a link that leads nowhere inside storage
    }
    // An entry removed since readdir returned it is skipped and does not end the listing.
    if (!ok) continue;
    Fill(st, name, out);
    return true;
  }
  return false;
}

}  // namespace

bool WildcardMatch(const char16_t* pattern, const char16_t* name) {
  // Matched literally, this pattern would demand a dot and miss a name such as "readme".
  if (std::u16string_view(pattern) == u"*.*") return true;
  const char16_t* star = nullptr;  // last "*" seen, and where in the name it began to match
  const char16_t* resume = nullptr;
  while (*name != 0) {
    if (*pattern == u'*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == u'?' ||
               (*pattern != 0 && WideAsciiLower(*pattern) == WideAsciiLower(*name))) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      // On a mismatch the last "*" takes one more character and matching restarts behind it. For
      // "a*c" and "abcbc" the star first takes "b", but the name goes on after that "c", so it
      // grows to "bcb" and the final "c" matches. Earlier stars need no retry, because the last
      // one can absorb whatever they would.
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == u'*') ++pattern;
  return *pattern == 0;
}

FindHandle FindFirstFile(const char16_t* pattern, FindData* out) {
  char relative[kHostPathBytes];
  if (!DeviceToRelative(pattern, relative, sizeof(relative))) return nullptr;
  std::string parent, leaf;
  SplitRelative(relative, &parent, &leaf);
  // The root has no name to match within a folder; GetFileInformation answers for it.
  if (leaf.empty() || leaf == ".") return nullptr;
  const std::u16string wide_leaf = Utf8ToWide(leaf);
  FindState* state = new (std::nothrow) FindState;
  if (state == nullptr) return nullptr;
  state->parent = parent;
  if (!WideCopy(state->pattern, sizeof(state->pattern) / sizeof(state->pattern[0]), wide_leaf)) {
    delete state;
    return nullptr;
  }
  // `dir` stays null here, which makes FindNextFile return false after this one entry. The name
  // given back is the one the caller wrote.
  if (!HasWildcard(wide_leaf)) {
    struct stat st;
    if (!StatConfined(relative, &st)) {
      delete state;
      return nullptr;
    }
    Fill(st, wide_leaf, out);
    return state;
  }
  const int fd = OpenConfinedRelative(parent.c_str(), O_RDONLY | O_DIRECTORY, 0);
  // Once fdopendir succeeds the stream owns the descriptor and closedir closes it; after a failure
  // it must be closed here.
  if (fd < 0 || (state->dir = fdopendir(fd)) == nullptr) {
    if (fd >= 0) close(fd);
    delete state;
    return nullptr;
  }
  // The state is freed when nothing matches, so a null result leaves the caller nothing to close.
  if (!NextMatch(state, out)) {
    FindClose(state);
    return nullptr;
  }
  return state;
}

bool GetFileInformation(const char16_t* path, FindData* out) {
  char relative[kHostPathBytes];
  if (!DeviceToRelative(path, relative, sizeof(relative))) return false;
  std::string parent, leaf;
  SplitRelative(relative, &parent, &leaf);
  struct stat st;
  if (!StatConfined(relative, &st)) return false;
  const std::u16string name = leaf == "." ? std::u16string() : Utf8ToWide(leaf);
  // A name that does not fit fails the call instead of being cut.
  if (name.size() >= sizeof(out->name) / sizeof(out->name[0])) return false;
  Fill(st, name, out);
  return true;
}

bool FindNextFile(FindHandle handle, FindData* out) {
  return handle != nullptr && handle->dir != nullptr && NextMatch(handle, out);
}

void FindClose(FindHandle handle) {
  if (handle == nullptr) return;
  if (handle->dir != nullptr) closedir(handle->dir);
  delete handle;
}

}  // namespace platform

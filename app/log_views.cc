#include "app/log_views.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/codepage.h"
#include "server/settings.h"
#include "server/user_log.h"

namespace {

constexpr char16_t kUserLogHeader[] = u"User\tCmd\tIP";
constexpr size_t kUserLineBytes = 256;

}  // namespace

void LogViews::Drain() {
  if (LoadSetting(ServerSettings.logmode) != 0) {
    // The user log is shown: the activity texts go unshown.
    while (CLogMsg* message = queue_.TakeLogMessage()) delete message;
    FillUserLog();
    return;
  }
  // A busy engine queues thousands of texts between two drains: the list changes once for the
  // whole batch, and texts that would scroll out of it at once are never added.
  std::vector<std::unique_ptr<CLogMsg>> taken;
  while (CLogMsg* message = queue_.TakeLogMessage()) taken.emplace_back(message);
  const size_t keep =
      static_cast<size_t>(std::max<int32_t>(LoadSetting(ServerSettings.logsize), 0));
  const size_t shown = static_cast<size_t>(list_.GetCount());
  const size_t added = std::min(taken.size(), keep);
  if (taken.empty() && shown <= keep) return;
  if (shown + added > keep) list_.DeleteStrings(0, static_cast<int>(shown + added - keep));
  std::vector<std::u16string_view> texts;
  texts.reserve(added);
  for (size_t i = taken.size() - added; i < taken.size(); ++i) texts.push_back(taken[i]->text());
  if (!texts.empty()) list_.AddStrings(texts);
  if (list_.GetCount() > 0) list_.SetCurSel(list_.GetCount() - 1);
}

void LogViews::FillUserLog() {
  std::vector<std::u16string> lines;
  char narrow[kUserLineBytes];
  char16_t wide[kUserLineBytes];
  for (const UserLogEntry& entry : CopyUserLogEntries()) {
    std::snprintf(narrow, sizeof narrow, "%6.6s\t%s\t%s", entry.user_name, entry.command_word,
                  entry.client_address);
    const size_t units = platform::AnsiToWide(narrow, wide, kUserLineBytes);
    lines.emplace_back(wide, units);
  }
  std::vector<std::u16string_view> texts = {kUserLogHeader};
  texts.insert(texts.end(), lines.begin(), lines.end());
  // One change of the list for the whole view, as it is rebuilt at every drain.
  list_.ResetContent();
  list_.AddStrings(texts);
}

void LogViews::ShowUserLog() {
  StoreSetting(ServerSettings.logmode, 1);
  list_.ResetContent();
  FillUserLog();
}

void LogViews::ShowActivityLog() {
  StoreSetting(ServerSettings.logmode, 0);
  list_.ResetContent();
}

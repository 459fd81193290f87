#include "app/log_views.h"

#include <cstdio>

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
  int changes = 0;
  while (CLogMsg* message = queue_.TakeLogMessage()) {
    list_.AddString(message->text());
    delete message;
    ++changes;
  }
  const int32_t logsize = LoadSetting(ServerSettings.logsize);
  while (list_.GetCount() > 0 && list_.GetCount() > logsize) {
    list_.DeleteString(0);
    ++changes;
  }
  if (changes != 0 && list_.GetCount() > 0) list_.SetCurSel(list_.GetCount() - 1);
}

void LogViews::FillUserLog() {
  list_.ResetContent();
  list_.AddString(kUserLogHeader);
  char narrow[kUserLineBytes];
  char16_t wide[kUserLineBytes];
  for (const UserLogEntry& entry : CopyUserLogEntries()) {
    std::snprintf(narrow, sizeof narrow, "%6.6s\t%s\t%s", entry.user_name, entry.command_word,
                  entry.client_address);
    const size_t units = platform::AnsiToWide(narrow, wide, kUserLineBytes);
    list_.AddString(std::u16string_view(wide, units));
  }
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

/*
 * Fills the control window's list from one of two sources, chosen by the logmode setting: the
 * queued activity texts or a snapshot of the session table. DrainLog does the regular work: it
 * empties the queue in either mode, then renews the byte counters and the anonymous notice. The
 * two Show handlers switch the mode and clear the list.
 */
#include "eventlog/log_views.h"

#include <cstdio>

#include "app/ftp_dlg.h"
#include "app/window_values.h"
#include "fileservice/transfers.h"
#include "platform/codepage.h"
#include "platform/wide_format.h"
#include "server/listener.h"
#include "server/session_table.h"
#include "server/settings.h"
#include "session/session.h"

namespace {

constexpr char16_t kUserLogHeader[] = u"User\tCmd\tIP";
constexpr char16_t kAnonymousNotice[] = u"匿名登录已开启";
constexpr size_t kUserLineBytes = 256;

}  // namespace

// For example, 1536 gives "1.5 Kb", 1023999 gives "999.9 Kb" and 1126400 gives "1.1 Mb". The Mb
// remainder stays below 1024000, so its tenths are also one digit.
void FormatByteCount(uint32_t count, std::u16string& text) {
  text.clear();
  if (LowMemory.load() != 0) {
    text = u"MEMLOW";
  } else if (count < 1024) {
    platform::FormatWide(text, u"%d", static_cast<int32_t>(count));
  } else if (count < 1024000) {
    // The tenths figure is one digit, 0 to 9.
    platform::FormatWide(text, u"%d.%d Kb", static_cast<int32_t>(count / 1024),
                         static_cast<int32_t>((count % 1024) * 10 / 1024));
  } else {
    platform::FormatWide(text, u"%d.%d Mb", static_cast<int32_t>(count / 1024000),
                         static_cast<int32_t>((count % 1024000) / 102400));
  }
}

void CftpDlg::DrainLog() {
  if (LoadSetting(ServerSettings.logmode) != 0) {
    // The user log is shown: the activity texts go unshown.
    while (CLogMsg* message = TakeLogMessage()) delete message;
    FillUserLog();
  } else {
    int changes = 0;
    while (CLogMsg* message = TakeLogMessage()) {
      log_list_.AddString(message->text());
      delete message;
      ++changes;
    }
    const int32_t logsize = LoadSetting(ServerSettings.logsize);
    // The oldest rows go first. The test for a non-empty list ends the loop when logsize is
    // negative.
    while (log_list_.GetCount() > 0 && log_list_.GetCount() > logsize) {
      log_list_.DeleteString(0);
      ++changes;
    }
    // Keeps the newest row selected, but leaves the selection alone when nothing was added or
    // removed.
    if (changes != 0 && log_list_.GetCount() > 0) log_list_.SetCurSel(log_list_.GetCount() - 1);
  }
  FormatByteCount(BytesReceived.load(), received_text_);
  FormatByteCount(BytesSent.load(), sent_text_);
  notice_text_ = LoadSetting(ServerSettings.anonym) != 0 ? kAnonymousNotice : u"";
  RefreshControls();
}

void CftpDlg::FillUserLog() {
  log_list_.ResetContent();
  log_list_.AddString(kUserLogHeader);
  char narrow[kUserLineBytes];
  char16_t wide[kUserLineBytes];
  for (int slot = 0; slot < kSessionSlots; ++slot) {
    {
      // The session's texts are copied while the table holds it.
      platform::CriticalSectionLock lock(SessionTableLock);
      // The lock is taken anew for each slot and dropped before the list is touched, so sessions
      // wait only for one copy; the rows may therefore come from slightly different moments.
      const FtpSession* session = SessionTable[slot];
      if (session == nullptr) continue;
      // The user name is padded on the left or cut to six bytes: "bob" gets three spaces before
      // it, "administrator" becomes "admini".
      std::snprintf(narrow, sizeof narrow, "%6.6s\t%s\t%s", session->log_user_name,
                    session->command_word, session->client_address);
    }
    size_t units = platform::AnsiToWide(narrow, wide, kUserLineBytes);
    log_list_.AddString(std::u16string_view(wide, units));
  }
}

void CftpDlg::ShowUserLog() {
  StoreSetting(ServerSettings.logmode, 1);
  log_list_.ResetContent();
  FillUserLog();
}

// The list starts empty and fills with texts drained from now on; those discarded while the user
// log was shown do not come back.
void CftpDlg::ShowActivityLog() {
  StoreSetting(ServerSettings.logmode, 0);
  log_list_.ResetContent();
}

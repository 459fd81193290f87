// The control window's log list and its two views: the activity log (the texts the engine queues,
// the newest last, at most logsize lines) and the user log (a header and one line per live
// session). The logmode setting says which one is shown. Owned by the control window, which
// hands it the list and the queue it drains.
//
// Thread contract: user-interface thread.
#pragma once

#include "eventlog/log_queue.h"
#include "platform/ui/controls.h"

class LogViews {
 public:
  explicit LogViews(LogTarget& queue) : queue_(queue) {}

  // The list the views are shown in, once the window has made its controls.
  void Attach(platform::ui::ListBox list) { list_ = list; }

  // Empties the log queue into the shown view: the activity log appends the texts and drops the
  // oldest lines beyond logsize; the user log drops them and rebuilds itself.
  void Drain();
  // Rebuilds the list as the user log.
  void FillUserLog();
  // The view switches: logmode 1 (the user log) and 0 (the activity log, starting empty).
  void ShowUserLog();
  void ShowActivityLog();

 private:
  LogTarget& queue_;
  platform::ui::ListBox list_;
};

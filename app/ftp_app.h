// The application object: the frame of the process. It loads the settings, runs the control
// window modally, ends the serving and saves the settings; the program then ends.
//
// Thread contract: user-interface thread.
#pragma once

class CftpDlg;

class CftpApp {
 public:
  // Gives the settings throw-away initial values (the load replaces every one of them) and sets
  // the traffic counters and the running flag to 0. `main_window` must exist already.
  explicit CftpApp(CftpDlg& main_window);

  // The start-up and shutdown sequence; returns 0, the program's exit status.
  int InitInstance();

  CftpDlg& main_window() const { return main_window_; }

 private:
  CftpDlg& main_window_;
};

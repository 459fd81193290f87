// The control window: the program's one main window, run modally. It initialises the engine
// when it opens, starts and stops the server, shows the address, the state, the byte counters and
// the activity or user log, keeps the device awake while serving, and opens the settings, help
// and the About box from its menu bar. It is also the log target: the engine's threads queue
// their log texts on it and post notifications, which it handles on its own thread.
//
// Thread contract: user-interface thread; other threads reach it only through the log queue and
// its message target.
#pragma once

#include <cstdint>
#include <string>

#include "app/log_views.h"
#include "app/system_tray.h"
#include "eventlog/log_queue.h"
#include "platform/ui/dialog.h"
#include "platform/ui/painted_window.h"
#include "platform/ui/resource_module.h"
#include "session/window_notice.h"

class CftpDlg : public platform::ui::Painted<platform::ui::Dialog>, public LogTarget {
 public:
  // Control and command ids of the window's resources.
  enum : int {
    kTemplatePortrait = 102,
    kTemplateLandscape = 103,
    kMenuBar = 129,
    kIcon = 128,
    kBackgroundPicture = 133,
    kStatusGroup = 200,
    kSentLabel = 201,
    kAddressLabel = 202,
    kReceivedLabel = 203,
    kStateLabel = 204,
    kAddressField = 1000,
    kLogList = 1001,
    kStartStopButton = 1003,
    kSentField = 1005,
    kReceivedField = 1006,
    kStateField = 1008,
    kActivityLogRadio = 1012,
    kUserLogRadio = 1013,
    kBackgroundButton = 1016,
    kExitButton = 1017,
    kRefreshDisplays = kRefreshDisplaysCommand,
    kNoticeLine = 206,
    kSettingsCommand = 32771,
    kExitCommand = 32773,
    kAboutCommand = 32776,
    kUserLogCommand = 32778,
    kTrafficCommand = 32779,
    kHelpCommand = 32780,
    kKeepAwakeTimer = 27,
    kKeepAwakeMs = 10000,
    kTrayIconId = 129,
  };
  // The message the tray icon's events arrive as.
  static constexpr uint32_t TrayCallbackMessage = 0x800A;
  // Posted by the log queue for every text it takes.
  static constexpr uint32_t kLogNotice = kLogNotification;
  // A request from outside to end (a stop signal, the end of the session).
  static constexpr uint32_t kEndRequest = platform::WM_USER + 210;
  // The platform's low-memory message.
  static constexpr uint32_t kLowMemoryMessage = 0x3FF;
  // The least time between two drains of the log while the engine keeps posting: 50 refreshes a
  // second look live, and a busy engine's session threads lose less to the window's repaints than
  // at 5 ms (small downloads 0.92 of vorsendd's rate at 5 ms, 0.96-1.03 at 20 ms).
  static constexpr int kDrainQuietMs = 20;

  // Builds nothing yet (the controls come with the modal run); sets AddressText to "无网络" and
  // clears BackgroundBitmap. `module` holds the window's templates, menu and pictures.
  explicit CftpDlg(const platform::ui::ResourceModule& module);
  ~CftpDlg() override;

  // Moves the window's values into its controls, and the start/stop caption after the state.
  void RefreshControls();
  // Starts the server when it is stopped, stops it when it runs. A start that fails logs why and
  // how to mend it, and the first in a run also says so in a message box.
  void ToggleServer();
  // Runs the settings editor, then shows the anonymous-login notice and refreshes.
  void OpenSettings();
  // The connection window (a tap on the address field): the URL and its QR code.
  void OpenConnectionWindow();
  // The address a client reaches the server at (see ServedAddressText).
  std::u16string GetDeviceAddress();

  // Empties the log queue into the shown view, re-formats the counters and the notice line, and
  // refreshes the controls.
  void DrainLog();

  const std::u16string& sent_text() const { return sent_text_; }
  const std::u16string& received_text() const { return received_text_; }
  const std::u16string& notice_text() const { return notice_text_; }
  CSystemTray& tray() { return tray_; }

  static const platform::ui::MessageMap<CftpDlg> kMessageMap;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) override;
  void OnTimer(int id) override;
  void OnRelaidOut(platform::ui::SizeType type) override;
  platform::ui::ControlColor OnControlColor(platform::ui::ColorQuery query, int id) override;
  const platform::ui::MessageMapBase* message_map() const override { return &kMessageMap; }

 private:
  // Message-map handlers.
  void OnBackground();
  void OnExit();
  void OnHelp();
  void OnAbout();
  void OnActivityLogRadio();
  void OnUserLogRadio();
  void OnUserLogMenu();
  void OnTrafficMenu();
  void OnUpdateUserLogMenu(platform::ui::CommandState& state);
  void OnUpdateTrafficMenu(platform::ui::CommandState& state);

  // Where the notification-area icon is made (icon 128, tip "ftpd", icon id 129, callback
  // message 0x800A), shown at once when that worked.
  void CreateTrayIcon();
  // The tray's reaction to an event from its icon: the window comes back, refreshed.
  void OnTrayEvent();
  // The notice line after the anonym setting.
  void UpdateNoticeText();
  // One keep-awake step: the platform counts it as user activity.
  void KeepAwakeStep();
  // Starts the help viewer on the program's help file, not waiting for it.
  void StartHelpViewer();
  // The lines after a failed StartServer on `port`, and the message box of the first one.
  void ReportStartFailure(int32_t port);

  // Members in the order of the window's description.
  CSystemTray tray_;
  platform::ui::Button start_stop_button_;
  platform::ui::Button background_button_;
  platform::ui::Button exit_button_;
  std::u16string sent_text_ = u"0";
  std::u16string received_text_ = u"0";
  std::u16string notice_text_ = u" ";
  platform::ui::Icon window_icon_;
  LogViews log_views_;
  bool menu_bar_made_ = false;
  bool start_failure_shown_ = false;
};

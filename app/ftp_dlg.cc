#include "app/ftp_dlg.h"

#include "app/byte_count_text.h"
#include "app/connection_window.h"
#include "app/window_values.h"
#include "fileservice/transfers.h"
#include "platform/tls_server.h"
#include "platform/ui/help_viewer.h"
#include "platform/ui/keep_awake.h"
#include "platform/ui/low_memory.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resource_loading.h"
#include "platform/ui/screen.h"
#include "platform/ui/window_styles.h"
#include "platform/wide_string.h"
#include "server/listener.h"
#include "server/served_address.h"
#include "server/settings.h"
#include "server/start_failure.h"
#include "server/tls_setup.h"
#include "session/server_log.h"
#include "settingsui/link_sheet.h"

namespace ui = platform::ui;

namespace {

// The controls drawn on the picture, in the order of their brushes, and those of them whose text
// is red.
ui::PaintedLookDesign ControlWindowLook() {
  return {CftpDlg::kTemplatePortrait,
          CftpDlg::kTemplateLandscape,
          0,
          {CftpDlg::kStatusGroup, CftpDlg::kSentLabel, CftpDlg::kAddressLabel,
           CftpDlg::kReceivedLabel, CftpDlg::kStateLabel, CftpDlg::kAddressField,
           CftpDlg::kSentField, CftpDlg::kReceivedField, CftpDlg::kStateField, CftpDlg::kLogList,
           CftpDlg::kActivityLogRadio, CftpDlg::kUserLogRadio, CftpDlg::kNoticeLine},
          {CftpDlg::kAddressField, CftpDlg::kSentField, CftpDlg::kReceivedField,
           CftpDlg::kStateField, CftpDlg::kLogList},
          // On a phone's longer screen the log shows as many lines as the room left holds.
          CftpDlg::kLogList};
}

bool IsOneOf(int id, std::initializer_list<int> ids) {
  for (int i : ids) {
    if (i == id) return true;
  }
  return false;
}

constexpr char16_t kLoopbackWarning[] = u"在使用 Brivo ftp server 之前，请开启你的网络。";
constexpr char16_t kWarningCaption[] = u"警告";

}  // namespace

const ui::MessageMap<CftpDlg> CftpDlg::kMessageMap{
    {
        {kStartStopButton, &CftpDlg::ToggleServer},
        {kBackgroundButton, &CftpDlg::OnBackground},
        {kExitButton, &CftpDlg::OnExit},
        {kExitCommand, &CftpDlg::OnExit},
        {kSettingsCommand, &CftpDlg::OpenSettings},
        {kNoticeLine, &CftpDlg::OpenSettings},
        {kHelpCommand, &CftpDlg::OnHelp},
        {kAboutCommand, &CftpDlg::OnAbout},
        {kActivityLogRadio, &CftpDlg::OnActivityLogRadio},
        {kUserLogRadio, &CftpDlg::OnUserLogRadio},
        {kUserLogCommand, &CftpDlg::OnUserLogMenu},
        {kTrafficCommand, &CftpDlg::OnTrafficMenu},
        {kRefreshDisplays, &CftpDlg::DrainLog},
        {kAddressField, &CftpDlg::OpenConnectionWindow},
    },
    {
        {kUserLogCommand, &CftpDlg::OnUpdateUserLogMenu},
        {kTrafficCommand, &CftpDlg::OnUpdateTrafficMenu},
    }};

CftpDlg::CftpDlg(const ui::ResourceModule& module)
    : Painted(BackgroundBitmap, ControlWindowLook(), module, kTemplatePortrait),
      LogTarget(message_target().get()),
      tray_([this] { OnTrayEvent(); }),
      log_views_(*this) {
  AddressText = kNoNetworkText;
  BackgroundBitmap = {};
  // Both notices mean "drain the log and look again": one of each waiting is enough, however fast
  // the engine posts them, and a few milliseconds between two drains let a busy engine go on
  // without waking this thread for every line (no one reads faster).
  MergeWaitingPosts(kLogNotice, 0, kDrainQuietMs);
  MergeWaitingPosts(platform::WM_COMMAND, ui::CommandWParam(kRefreshDisplays), kDrainQuietMs);
}

CftpDlg::~CftpDlg() {
  // Nothing may post to or log into this window once it is gone.
  RegisterRefreshWindow(nullptr);
  ui::ReleaseKeepAwakeAtEnd();
  if (ServerLogTarget() == this) SetServerLogTarget(nullptr);
}

bool CftpDlg::OnInitDialog() {
  // 1. The base opening: the window takes its size, which is a size message (the arrangement
  // for the screen), then the first exchange of values into the controls.
  start_stop_button_ = GetButton(kStartStopButton);
  background_button_ = GetButton(kBackgroundButton);
  exit_button_ = GetButton(kExitButton);
  log_views_.Attach(GetListBox(kLogList));
  look_.Relayout();
  RefreshControls();
  // 2. The window's title has no OK button here: there is nothing to hide.
  // 3. The window icon, large and small alike.
  window_icon_ = ui::LoadIcon(module(), kIcon);
  SetIcon(window_icon_);
  // 4. The engine, with this window as the log target.
  InitServer(this);
  // 5. The address; a device with only the loopback address is told to switch its network on.
  AddressText = GetDeviceAddress();
  if (AddressText == u"127.0.0.1") {
    ui::MessageBox(this, kLoopbackWarning, kWarningCaption, ui::kMbIconExclamation | ui::kMbOk);
  }
  // 6. The three buttons: the dialog's font and the raised three-dimensional look.
  for (ui::Button* button : {&start_stop_button_, &background_button_, &exit_button_}) {
    button->UseWindowFont();
    button->SetFlat(false);
  }
  // 7. The picture, and with it the control brushes.
  BackgroundBitmap = ui::LoadBitmap(module(), kBackgroundPicture);
  if (!BackgroundBitmap.empty()) look_.MakeInitialBrushes();
  // 8. The menu bar.
  if (auto menu = ui::LoadMenu(module(), kMenuBar)) {
    SetMenuBar(*menu);
    menu_bar_made_ = true;
    // A window that fills the screen keeps to it: the bar takes its height from the client area,
    // which the arrangement (the log list reaches down to the bar) and the brushes must fit.
    if (full_screen()) {
      SetFullScreen(true);
      look_.Arrange();
      if (!BackgroundBitmap.empty()) look_.RemakeBrushes();
    }
  }
  // 9. The ready line.
  LogMessage(static_cast<LogTarget*>(this), u"%s 已就绪", AddressText);
  // The certificate of FTP over TLS; one that cannot serve leaves the server serving without TLS.
  const TlsSetup tls = SetUpTls();
  LogTlsSetup(this, tls);
  if (!tls.ok) {
    platform::UnloadTlsServer();
    LogMessage(static_cast<LogTarget*>(this), u"FTP over TLS is off: %s",
               platform::Utf8ToWide(tls.problem));
  }
  // 10.
  RefreshControls();
  // 11. Serving from the start: the start/stop command, handled before going on.
  if (LoadSetting(ServerSettings.autolisten) != 0) SendCommand(kStartStopButton);
  // 12. The notification-area icon.
  CreateTrayIcon();
  // 13. The keep-awake timer.
  SetTimer(kKeepAwakeTimer, kKeepAwakeMs);
  // The system's low-memory warning comes as a message to this window.
  ui::WatchLowMemory(*this, kLowMemoryMessage);
  // 14. The focus goes to the first control.
  return true;
}

std::u16string CftpDlg::GetDeviceAddress() { return ServedAddressText(); }

void CftpDlg::RefreshControls() {
  SetDlgItemText(kAddressField, AddressText);
  SetDlgItemText(kReceivedField, received_text_);
  SetDlgItemText(kSentField, sent_text_);
  SetDlgItemText(kStateField, StatusText);
  SetDlgItemText(kNoticeLine, notice_text_);
  CheckRadioButton(kActivityLogRadio, kUserLogRadio,
                   LoadSetting(ServerSettings.logmode) == 0 ? kActivityLogRadio : kUserLogRadio);
  // The caption follows the state; an unchanged button is not written to, so not redrawn.
  std::u16string_view caption = ServerRunning.load() != 0 ? u"停止" : u"开始";
  std::u16string current = start_stop_button_.GetWindowText().substr(0, 9);
  if (current != caption) start_stop_button_.SetWindowText(caption);
}

void CftpDlg::ToggleServer() {
  if (ServerRunning.load() != 0) {
    StopServer();
    ui::ReleaseKeepAwake();
    StatusText = kOfflineText;
  } else if (const int32_t port = LoadSetting(ServerSettings.port); StartServer(port) == 1) {
    StatusText = kOnlineText;
    AnnounceServer();
  } else {
    ReportStartFailure(port);
  }
  RefreshControls();
}

void CftpDlg::ReportStartFailure(int32_t port) {
  // After the engine's own line ("Cannot bind to port"): why, and where the port is set.
  const std::string failure = StartFailureCause(platform::LastSocketError(), port & 0xFFFF);
  const std::u16string hint =
      platform::Utf8ToWide(failure) + u"; the port is set on the 网络 page of 文件 > 设置...";
  LogMessage(static_cast<LogTarget*>(this), u"%s", hint.c_str());
  if (start_failure_shown_) return;
  // An operator who sees 离线 learns why once; later failures are in the activity log.
  start_failure_shown_ = true;
  ui::MessageBox(this, u"Cannot bind to port\n" + hint, kWarningCaption,
                 ui::kMbIconExclamation | ui::kMbOk);
}

void CftpDlg::OpenSettings() {
  // The sheet ("设置", no owner, first page in front) runs modally; its pages have changed
  // ServerSettings themselves by the time it closes, so its result tells nothing.
  RunSettingsSheet(module(), BackgroundBitmap);
  UpdateNoticeText();
  RefreshControls();
}

void CftpDlg::UpdateNoticeText() {
  notice_text_ = LoadSetting(ServerSettings.anonym) != 0 ? kAnonymousLoginNotice : u"";
}

void CftpDlg::DrainLog() {
  log_views_.Drain();
  FormatByteCount(BytesReceived.load(), received_text_);
  FormatByteCount(BytesSent.load(), sent_text_);
  UpdateNoticeText();
  RefreshControls();
}

void CftpDlg::OnOK() {
  // The values bound to controls that the operator can change: the view.
  StoreSetting(ServerSettings.logmode, IsDlgButtonChecked(kUserLogRadio) ? 1 : 0);
  Dialog::OnOK();
}

void CftpDlg::OnBackground() { ShowWindow(false); }

void CftpDlg::OnExit() { EndDialog(0); }

void CftpDlg::OnHelp() {
  StartHelpViewer();
  RefreshControls();
}

void CftpDlg::OnAbout() {
  uint16_t arrangement = ui::ScreenOrientation() == 1 ? 100 : 101;
  ui::Dialog about(module(), arrangement, nullptr);
  about.DoModal();
  RefreshControls();
}

void CftpDlg::OpenConnectionWindow() {
  // The port served, or while stopped the one the next start serves.
  const int port = ServerRunning ? ListeningPort() : LoadSetting(ServerSettings.port);
  CConnectionDlg connection(module(), AddressText, port);
  connection.DoModal();
  RefreshControls();
}

void CftpDlg::OnActivityLogRadio() { log_views_.ShowActivityLog(); }
void CftpDlg::OnUserLogRadio() { log_views_.ShowUserLog(); }

void CftpDlg::OnUserLogMenu() {
  log_views_.ShowUserLog();
  RefreshControls();
}

void CftpDlg::OnTrafficMenu() {
  log_views_.ShowActivityLog();
  RefreshControls();
}

void CftpDlg::OnUpdateUserLogMenu(ui::CommandState& state) {
  state.checked = LoadSetting(ServerSettings.logmode) != 0;
}

void CftpDlg::OnUpdateTrafficMenu(ui::CommandState& state) {
  state.checked = LoadSetting(ServerSettings.logmode) == 0;
}

void CftpDlg::OnMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (message == kLogNotice) {
    DrainLog();
    return;
  }
  if (message == kEndRequest) {
    // As the Exit button, also while a settings sheet or a message box is open.
    CloseModalWindowsAbove();
    OnExit();
    return;
  }
  if (message == kLowMemoryMessage) {
    LowMemory.store(1);
    return;
  }
  Dialog::OnMessage(message, wparam, lparam);
}

void CftpDlg::OnTimer(int id) {
  if (id != kKeepAwakeTimer) return;
  if (ServerRunning.load() != 0 && LoadSetting(ServerSettings.poweron) != 0) {
    KeepAwakeStep();
  } else {
    // An inhibition held for the serving (Wayland) ends with it.
    ui::ReleaseKeepAwake();
  }
}

void CftpDlg::OnRelaidOut(ui::SizeType type) {
  if (type == ui::SizeType::kRestored) {
    ShowWindow(true);
    RefreshControls();
  }
}

ui::ControlColor CftpDlg::OnControlColor(ui::ColorQuery query, int id) {
  if (query == ui::ColorQuery::kStatic) {
    ui::ControlColor color{nullptr, std::nullopt, true};
    if (IsOneOf(id, {kStatusGroup, kSentLabel, kAddressLabel, kReceivedLabel, kStateLabel,
                     kNoticeLine, kActivityLogRadio, kUserLogRadio})) {
      color.brush = look_.BrushFor(id);
    }
    return color;
  }
  // Session threads post their refresh notices to the window that last answered this query.
  RegisterRefreshWindow(message_target().get());
  if (IsOneOf(id, {kAddressField, kSentField, kReceivedField, kStateField, kLogList})) {
    return {look_.BrushFor(id), ui::Rgb(255, 0, 0), true};
  }
  return {};
}

void CftpDlg::CreateTrayIcon() {
  const ui::Icon icon = ui::LoadIcon(module(), kIcon);
  if (tray_.CreateTray(nullptr, TrayCallbackMessage, u"ftpd", icon, kTrayIconId, 0)) {
    tray_.EnsureTrayIconShown();
  }
}

void CftpDlg::OnTrayEvent() {
  RestoreWindow();
  RefreshControls();
}

void CftpDlg::KeepAwakeStep() { ui::KeepAwakeStep(); }

void CftpDlg::StartHelpViewer() { ui::StartHelpViewer("vorsend.htm"); }

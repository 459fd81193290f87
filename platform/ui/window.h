// A window of the program: the client area with its child controls, found by id, and the
// messages it handles — commands routed through the class's message map, posted messages, timers
// by id, size changes with their type, paint, the colour queries of its controls, the close
// button and the keyboard.
//
// Thread contract: everything here runs on the user-interface thread, except posting through
// message_target(), which any thread may do at any time, also after the window is gone.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/messages.h"
#include "platform/ui/controls.h"
#include "platform/ui/geometry.h"
#include "platform/ui/message_map.h"
#include "platform/ui/picture.h"

namespace platform::ui {

struct MenuItem;
struct WindowState;  // the layer's side of a window
class WindowWidget;

// The kind of a size change.
enum class SizeType { kRestored = 0, kMinimized = 1, kMaximized = 2 };

// Which colour query a control sends: statics, check boxes, radio buttons and group boxes ask as
// statics; edits, list boxes, combo boxes and push buttons ask the other one.
enum class ColorQuery { kStatic, kOther };

// A window's answer to a colour query. Without a brush the control keeps its own background.
struct ControlColor {
  const Brush* brush = nullptr;
  std::optional<Color> text;
  bool transparent_text = false;
};

// The keys a window hears of (the others go to the control with the focus).
enum class Key { kEscape, kEnter };

// The wparam of a command message: the id in the low half, the notification code in the high one.
constexpr uintptr_t CommandWParam(int id, int code = 0) {
  return static_cast<uintptr_t>(static_cast<uint16_t>(id)) |
         static_cast<uintptr_t>(static_cast<uint16_t>(code)) << 16;
}

class Window {
 public:
  // A window with a parent lies inside it (a page); without one it is a top-level window.
  explicit Window(Window* parent = nullptr);
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // --- Messages ---
  // The window's receiving end for other threads; see the thread contract above.
  std::shared_ptr<platform::MessageTarget> message_target() const;
  void PostMessage(uint32_t message, uintptr_t wparam, intptr_t lparam);
  // A notification that stands for "look again" needs to wait only once: from now on a post of
  // `message` with `wparam` identical to one still waiting to be handled is merged into it, and
  // after each handling the next one waits at least `quiet_ms` (posts meanwhile come as one).
  void MergeWaitingPosts(uint32_t message, uintptr_t wparam, int quiet_ms = 0);
  // Handles the message now, on the calling (user-interface) thread.
  void SendMessage(uint32_t message, uintptr_t wparam, intptr_t lparam);
  void SendCommand(int id, int code = 0) {
    SendMessage(platform::WM_COMMAND, CommandWParam(id, code), 0);
  }

  // A timer by id: OnTimer(id) every `milliseconds`; setting an id again restarts it.
  void SetTimer(int id, int milliseconds);
  void KillTimer(int id);

  // --- Controls ---
  int control_count() const;
  Control ControlAt(int index) const;
  // The first control with the id (an empty handle when there is none).
  Control GetDlgItem(int id) const { return FindControl(id, 0); }
  // The occurrence-th control (counting from 0) bearing the id; templates may give several
  // controls the same id (the unnamed statics).
  Control FindControl(int id, int occurrence) const;
  // Typed handles: empty also when the control with the id is of another kind.
  Button GetButton(int id) const;
  Edit GetEdit(int id) const;
  Static GetStatic(int id) const;
  ListBox GetListBox(int id) const;
  ComboBox GetComboBox(int id) const;

  void SetDlgItemText(int id, std::u16string_view text);
  std::u16string GetDlgItemText(int id) const;
  void CheckDlgButton(int id, bool checked);
  bool IsDlgButtonChecked(int id) const;
  // Checks `check` and clears the other radio buttons with ids first..last.
  void CheckRadioButton(int first, int last, int check);

  // --- The window itself ---
  void SetWindowText(std::u16string_view caption);
  std::u16string GetWindowText() const;
  void SetIcon(const Icon& icon);
  // The client area: the window without its menu bar.
  Size client_size() const;
  Size window_size() const;
  void Resize(Size size);
  // A menu bar along the bottom of the window; its commands go to OnCommand, its check marks come
  // from OnUpdateCommand just before a menu opens. Like SetFullScreen, it changes the client
  // area: set both before a dialog's Create, so that its first brushes fit the final area.
  void SetMenuBar(const std::vector<MenuItem>& menu);
  bool has_menu_bar() const;
  int menu_bar_height() const;
  // The check mark and state the menu bar shows for command `id` now (after OnUpdateCommand, as
  // when the menu opens); nothing when the bar has no such item.
  std::optional<CommandState> MenuItemState(int id);
  void ShowWindow(bool show);
  bool IsWindowVisible() const;
  // Brings a top-level window to the front and gives it the focus.
  void SetForegroundWindow();
  // The restore show command: a hidden or minimised top-level window is shown in its normal
  // state, in front, with the focus.
  void RestoreWindow();
  // Closes the modal windows open over this one (a settings sheet, a message box), each as its
  // close button does, so that this one's own modal run can end.
  void CloseModalWindowsAbove();
  // A top-level window that fills the screen's available area, also after the screen turns.
  void SetFullScreen(bool full_screen);
  bool full_screen() const;
  // Repaints the whole window soon.
  void Invalidate();
  // The window as it looks now (menu bar included), written as a PNG file.
  bool SaveImage(const std::string& path) const;

  // Asks OnControlColor for every control and applies the answers. Runs after initialisation and
  // after every size change; a window that made new brushes elsewhere calls it itself.
  void RefreshControlColors();

  // The layer's side; for the layer's own code.
  WindowState& state() const { return *state_; }

 protected:
  // Default: commands go to OnCommand; other messages are ignored.
  virtual void OnMessage(uint32_t message, uintptr_t wparam, intptr_t lparam);
  // Default: notification code 0 (a click, a menu item) goes to the message map.
  virtual void OnCommand(int id, int code);
  virtual void OnUpdateCommand(CommandState& state);
  virtual const MessageMapBase* message_map() const { return nullptr; }
  virtual void OnTimer(int /*id*/) {}
  virtual void OnSize(SizeType /*type*/, int /*cx*/, int /*cy*/) {}
  virtual void OnPaint() {}
  virtual ControlColor OnControlColor(ColorQuery /*query*/, int /*id*/) { return {}; }
  // The window manager's close button; true lets the window close (hide).
  virtual bool OnClose() { return true; }
  // Escape or Enter pressed while the window has the focus; true when handled.
  virtual bool OnKey(Key /*key*/) { return false; }

 private:
  friend class WindowWidget;
  void DeliverSize();
  void OnScreenGeometryChanged();

  std::unique_ptr<WindowState> state_;
};

}  // namespace platform::ui

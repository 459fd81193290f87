// A window of the program: the client area with its child controls, found by id, and the
// messages it handles — commands routed through the class's message map, posted messages, timers
// by id, size changes with their type, paint, and the colour queries of its controls.
//
// Thread contract: everything here runs on the user-interface thread, except posting through
// message_target(), which any thread may do at any time, also after the window is gone.
#pragma once

#include <QColor>
#include <QMap>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/messages.h"
#include "platform/ui/brush.h"
#include "platform/ui/message_map.h"
#include "platform/ui/posted_messages.h"

class QMenuBar;

namespace platform::ui {

struct MenuItem;

// The kind of a size change.
enum class SizeType { kRestored = 0, kMinimized = 1, kMaximized = 2 };

// Which colour query a control sends: statics, check boxes, radio buttons and group boxes ask as
// statics; edits, list boxes, combo boxes and push buttons ask the other one.
enum class ColorQuery { kStatic, kOther };

// A window's answer to a colour query. Without a brush the control keeps its own background.
struct ControlColor {
  const Brush* brush = nullptr;
  std::optional<QColor> text;
  bool transparent_text = false;
};

struct Control {
  uint16_t id = 0;
  std::optional<uint16_t> class_number;  // the predefined class it was made from
  uint32_t style = 0;
  QWidget* widget = nullptr;
};

class Window : public QWidget {
 public:
  explicit Window(QWidget* parent = nullptr);
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // --- Messages ---
  // The window's receiving end for other threads; see the thread contract above.
  std::shared_ptr<platform::MessageTarget> message_target() const { return target_; }
  void PostMessage(uint32_t message, uintptr_t wparam, intptr_t lparam);
  // Handles the message now, on the calling (user-interface) thread.
  void SendMessage(uint32_t message, uintptr_t wparam, intptr_t lparam);
  void SendCommand(int id, int code = 0) {
    SendMessage(platform::WM_COMMAND, CommandWParam(id, code), 0);
  }

  // A timer by id: OnTimer(id) every `milliseconds`; setting an id again restarts it.
  void SetTimer(int id, int milliseconds);
  void KillTimer(int id);

  // --- Controls ---
  const std::vector<Control>& controls() const { return controls_; }
  // The first control with the id, or nothing.
  QWidget* GetDlgItem(int id) const { return FindControl(id, 0); }
  // The occurrence-th control (counting from 0) bearing the id, or nothing; templates may give
  // several controls the same id (the unnamed statics).
  QWidget* FindControl(int id, int occurrence) const;
  const Control* FindControlInfo(const QWidget* widget) const;

  void SetDlgItemText(int id, std::u16string_view text);
  std::u16string GetDlgItemText(int id) const;
  void CheckDlgButton(int id, bool checked);
  bool IsDlgButtonChecked(int id) const;
  // Checks `check` and clears the other radio buttons with ids first..last.
  void CheckRadioButton(int first, int last, int check);

  // --- Client area, menu bar, visibility ---
  // The client area: the window without its menu bar.
  QSize client_size() const;
  // A menu bar along the bottom of the window; its commands go to OnCommand, its check marks come
  // from OnUpdateCommand just before a menu opens. Like SetFullScreen, it changes the client
  // area: set both before a dialog's Create, so that its first brushes fit the final area.
  void SetMenuBar(const std::vector<MenuItem>& menu);
  QMenuBar* menu_bar() const { return menu_bar_; }
  void ShowWindow(bool show);
  // A top-level window that fills the screen's available area, also after the screen turns.
  void SetFullScreen(bool full_screen);
  bool full_screen() const { return full_screen_; }

  // Asks OnControlColor for every control and applies the answers. Runs after initialisation and
  // after every size change; a window that made new brushes elsewhere calls it itself.
  void RefreshControlColors();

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
  virtual ControlColor OnControlColor(ColorQuery /*query*/, int /*id*/, QWidget* /*control*/) {
    return {};
  }

  void AddControl(const Control& control) { controls_.push_back(control); }

  // Qt's side.
  void customEvent(QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void OnScreenGeometryChanged();
  void DeliverSize();
  SizeType CurrentSizeType() const;
  void PlaceMenuBar();

  std::shared_ptr<PostedMessageTarget> target_;
  std::vector<Control> controls_;
  QMap<int, int> timers_;  // our id -> Qt's timer id
  QMenuBar* menu_bar_ = nullptr;
  bool full_screen_ = false;
};

}  // namespace platform::ui

// The layer's side of a Window: the Qt widget that stands for it, its controls' widgets, timers,
// menu bar and modal loop, and conversions between the layer's value types and Qt's. Private to
// the window layer (and its tests).
//
// Thread contract: user-interface thread.
#pragma once

#include <QColor>
#include <QEventLoop>
#include <QMap>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/qt/posted_messages.h"
#include "platform/ui/window.h"

class QMenuBar;

namespace platform::ui {

struct ControlRecord {
  uint16_t id = 0;
  std::optional<uint16_t> class_number;  // the predefined class it was made from
  uint32_t style = 0;
  QPointer<QWidget> widget;
};

// The widget of a window: Qt's events become the window's messages.
class WindowWidget final : public QWidget {
 public:
  WindowWidget(Window* owner, QWidget* parent);
  // The window is going: no more events reach it.
  void Disown() { owner_ = nullptr; }
  Window* owner() const { return owner_; }

 protected:
  void customEvent(QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  Window* owner_;
};

struct WindowState {
  QPointer<WindowWidget> widget;
  std::shared_ptr<PostedMessageTarget> target;
  std::vector<ControlRecord> controls;
  QMap<int, int> timers;  // our id -> Qt's timer id
  QPointer<QMenuBar> menu_bar;
  bool full_screen = false;
  QEventLoop* modal_loop = nullptr;  // while a dialog runs modally
};

// The widget standing for the window (null once Qt has destroyed it).
inline QWidget* WidgetOf(const Window& window) { return window.state().widget.data(); }
// The record of a control; null for an empty handle. (Here, with the window's state, so that the
// controls read their records without calling into the window's own code.)
inline const ControlRecord* ControlRecordOf(const Control& control) {
  if (!control) return nullptr;
  const std::vector<ControlRecord>& controls = control.window()->state().controls;
  if (control.index() >= static_cast<int>(controls.size())) return nullptr;
  return &controls[control.index()];
}
// The widget of a control; null for an empty handle.
inline QWidget* ControlWidget(const Control& control) {
  const ControlRecord* record = ControlRecordOf(control);
  return record ? record->widget.data() : nullptr;
}
void AddControl(Window& window, ControlRecord record);
// Enter on a push button that has the focus presses that button, as on the device: clicks the
// focused push button inside `window` and says so; false when the focus is elsewhere.
bool ClickFocusedPushButton(QWidget* window);

inline QRect ToQRect(const Rect& r) { return QRect(r.left, r.top, r.width(), r.height()); }
inline Rect FromQRect(const QRect& r) {
  return Rect::FromSize(r.x(), r.y(), r.width(), r.height());
}
inline QSize ToQSize(Size s) { return QSize(s.cx, s.cy); }
inline Size FromQSize(QSize s) { return {s.width(), s.height()}; }
inline QColor ToQColor(Color c) { return QColor(c.red, c.green, c.blue); }

}  // namespace platform::ui

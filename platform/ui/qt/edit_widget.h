// Private to the window layer.
// An edit field. With the digits-only style it refuses typed
// characters other than 0 to 9 (pasted text is not checked, as on the device). A read-only field
// reports a tap (or click) on it, as a notify static does: the window shows something about
// the value there.
//
// Thread contract: user-interface thread.
#pragma once

#include <QLineEdit>
#include <functional>

namespace platform::ui {

class EditWidget final : public QLineEdit {
 public:
  explicit EditWidget(QWidget* parent = nullptr) : QLineEdit(parent) {}
  void SetDigitsOnly(bool digits_only) { digits_only_ = digits_only; }
  void SetOnTap(std::function<void()> on_tap) { on_tap_ = std::move(on_tap); }
  bool has_tap() const { return static_cast<bool>(on_tap_); }
  // Read-only with a tap to report (the field may be made read-only or not at any time).
  bool reports_taps() const { return on_tap_ && isReadOnly(); }
  // What a tap does (also the accessible press action).
  void Tap() {
    if (reports_taps()) on_tap_();
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool digits_only_ = false;
  std::function<void()> on_tap_;
};

}  // namespace platform::ui

// Private to the window layer.
// An edit field. With the digits-only style it refuses typed
// characters other than 0 to 9 (pasted text is not checked, as on the device).
//
// Thread contract: user-interface thread.
#pragma once

#include <QLineEdit>

namespace platform::ui {

class EditWidget final : public QLineEdit {
 public:
  explicit EditWidget(QWidget* parent = nullptr) : QLineEdit(parent) {}
  void SetDigitsOnly(bool digits_only) { digits_only_ = digits_only; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool digits_only_ = false;
};

}  // namespace platform::ui

/*
 * Moves values between controls and variables in one pass, whose object carries the direction and
 * the failed flag. Each exchange function tests the flag first, then fills the control or reads it
 * back. Dialog::UpdateData makes a new pass per call, so a failure does not reach the next one.
 * Nothing is rolled back: fields stored before the failing one keep their new values.
 */
#include "platform/ui/data_exchange.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <atomic>

#include "platform/ui/integer_text.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt/window_state.h"
#include "platform/ui/window.h"
#include "platform/ui/window_styles.h"

namespace platform::ui {
namespace {

// atomic_ref lets the bound field stay a plain int32_t; other threads that touch it at the same
// time must use atomic access too.
int32_t Load(int32_t& value) { return std::atomic_ref<int32_t>(value).load(); }
void Store(int32_t& value, int32_t v) { std::atomic_ref<int32_t>(value).store(v); }

// The class is tested as well because the same style bits mean other things for other kinds of
// control.
bool IsRadio(const Control& control) {
  uint32_t kind = control.style() & BS_TYPEMASK;
  return control.class_number() == CLASS_BUTTON &&
         (kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON);
}

}  // namespace

void DataExchange::Fail(int id, std::u16string_view message) {
  if (failed_) return;
  failed_ = true;
  AppMessageBox(&window_, message, kMbOk | kMbIconExclamation);
  Control control = window_.GetDlgItem(id);
  control.SetFocus();
  // With the text selected, the next typing replaces the refused entry; other kinds of control get
  // only the focus.
  if (auto* edit = qobject_cast<QLineEdit*>(ControlWidget(control))) edit->selectAll();
}

void ExchangeText(DataExchange& dx, int id, std::u16string& value) {
  if (dx.failed()) return;
  if (dx.saving()) {
    value = dx.window().GetDlgItemText(id);
  } else {
    dx.window().SetDlgItemText(id, value);
  }
}

void ExchangeInt(DataExchange& dx, int id, int32_t& value) {
  if (dx.failed()) return;
  if (!dx.saving()) {
    dx.window().SetDlgItemText(id, FormatFieldInteger(Load(value)));
    return;
  }
  // Parsed into a local, so text without a number leaves the bound value as it was.
  int32_t parsed = 0;
  if (!ParseFieldInteger(dx.window().GetDlgItemText(id), &parsed)) {
    dx.Fail(id, kNotAnIntegerMessage);
    return;
  }
  Store(value, parsed);
}

void CheckIntRange(DataExchange& dx, int id, int32_t value, int32_t low, int32_t high) {
  if (dx.failed() || !dx.saving()) return;
  // Both bounds are allowed. Called after ExchangeInt, this refuses a number already stored: with
  // 1..65535, a 0 fails but stays in the variable.
  if (value < low || value > high) dx.Fail(id, IntegerRangeMessage(low, high));
}

void ExchangeCheck(DataExchange& dx, int id, int32_t& value) {
  if (dx.failed()) return;
  auto* box = qobject_cast<QCheckBox*>(ControlWidget(dx.window().GetDlgItem(id)));
  if (dx.saving()) {
    int32_t state = dx.window().IsDlgButtonChecked(id) ? 1 : 0;
    // Grey overrides the plain yes or no read above.
    if (box && box->checkState() == Qt::PartiallyChecked) state = 2;
    Store(value, state);
    return;
  }
  int32_t v = Load(value);
  if (v < 0 || v > 2) Store(value, v = 0);
  if (box && box->isTristate()) {
    box->setCheckState(v == 2 ? Qt::PartiallyChecked : v == 1 ? Qt::Checked : Qt::Unchecked);
  } else {
    dx.window().CheckDlgButton(id, v != 0);
  }
}

void ExchangeRadio(DataExchange& dx, int first_id, int32_t& value) {
  if (dx.failed()) return;
  Window& window = dx.window();
  Control first = window.GetDlgItem(first_id);
  if (!first) return;
  int32_t checked = -1;
  const int32_t wanted = dx.saving() ? 0 : Load(value);
  int position = 0;
  for (int i = first.index(); i < window.control_count(); ++i) {
    Control control = window.ControlAt(i);
    // The first control is exempt from the stop, since it may carry the group mark itself.
    if (i != first.index() && control.style() & WS_GROUP) break;
    // Other controls inside the group take no position: in radio, label, radio the second radio
    // button is position 1.
    if (!IsRadio(control)) continue;
    Button button(&window, i);
    if (dx.saving()) {
      if (button.GetCheck() && checked < 0) checked = position;
    } else {
      button.SetCheck(position == wanted);
    }
    ++position;
  }
  if (dx.saving()) Store(value, checked);
}

int AppMessageBox(Window* owner, std::u16string_view text, unsigned type) {
  std::u16string caption = QCoreApplication::applicationName().toStdU16String();
  return MessageBox(owner, text, caption, type);
}

}  // namespace platform::ui

/*
 * Carries out the control handles' operations on the Qt widgets behind them. A handle holds just a
 * window and an index, so each call looks up its widget or record again, and nothing is cached
 * here. The id, class number and style come from the control's record; text, geometry, state and
 * contents come from the live widget. Operations of one kind first narrow the widget with a
 * checked cast, and a failed cast ends in the same neutral result as a missing widget.
 */
#include "platform/ui/controls.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "platform/ui/qt/control_text.h"
#include "platform/ui/qt/list_box_widget.h"
#include "platform/ui/qt/picture_data.h"
#include "platform/ui/qt/static_widget.h"
#include "platform/ui/qt/window_state.h"

namespace platform::ui {
namespace {

// The dynamic cast gives null both for a missing widget and for one of another class, so callers
// need a single null test. A static cast would let a Button handle on an edit call into the wrong
// object.
template <class Widget>
Widget* As(const Control& control) {
  return dynamic_cast<Widget*>(ControlWidget(control));
}

// Passes the length explicitly because a string view need not end in a zero.
QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// 0 also stands for a missing record, so it does not prove that the control exists.
int Control::id() const {
  const ControlRecord* record = ControlRecordOf(*this);
  return record ? record->id : 0;
}

std::optional<uint16_t> Control::class_number() const {
  const ControlRecord* record = ControlRecordOf(*this);
  return record ? record->class_number : std::nullopt;
}

uint32_t Control::style() const {
  const ControlRecord* record = ControlRecordOf(*this);
  return record ? record->style : 0;
}

void Control::SetWindowText(std::u16string_view text) {
  if (QWidget* widget = ControlWidget(*this)) SetControlText(widget, ToQString(text));
}

std::u16string Control::GetWindowText() const {
  QWidget* widget = ControlWidget(*this);
  return widget ? ControlText(widget).toStdU16String() : std::u16string();
}

Rect Control::GetRect() const {
  QWidget* widget = ControlWidget(*this);
  return widget ? FromQRect(widget->geometry()) : Rect{};
}

void Control::MoveWindow(const Rect& rect) {
  if (QWidget* widget = ControlWidget(*this)) widget->setGeometry(ToQRect(rect));
}

void Control::ShowWindow(bool show) {
  if (QWidget* widget = ControlWidget(*this)) widget->setVisible(show);
}

// Qt counts a widget as visible only when its ancestors are shown too: after ShowWindow(true) in a
// window still hidden, this stays false.
bool Control::IsWindowVisible() const {
  QWidget* widget = ControlWidget(*this);
  return widget && widget->isVisible();
}

void Control::EnableWindow(bool enable) {
  if (QWidget* widget = ControlWidget(*this)) widget->setEnabled(enable);
}

// Also false while a parent widget is disabled, whatever EnableWindow set here.
bool Control::IsWindowEnabled() const {
  QWidget* widget = ControlWidget(*this);
  return widget && widget->isEnabled();
}

// In a window that is not active, Qt gives the focus only once the window becomes active, so
// HasFocus can be false right after this call.
void Control::SetFocus() {
  if (QWidget* widget = ControlWidget(*this)) widget->setFocus(Qt::OtherFocusReason);
}

bool Control::HasFocus() const {
  QWidget* widget = ControlWidget(*this);
  return widget && widget->hasFocus();
}

// --- Buttons ---

void Button::SetCheck(bool checked) {
  if (auto* button = As<QAbstractButton>(*this)) button->setChecked(checked);
}

bool Button::GetCheck() const {
  auto* button = As<QAbstractButton>(*this);
  return button && button->isChecked();
}

// Qt ignores click() on a disabled button, so no command results then.
void Button::Click() {
  if (auto* button = As<QAbstractButton>(*this)) button->click();
}

// Check boxes and radio buttons are QAbstractButtons but not QPushButtons, so the narrower cast
// leaves them untouched.
void Button::SetFlat(bool flat) {
  if (auto* button = As<QPushButton>(*this)) button->setFlat(flat);
}

bool Button::IsFlat() const {
  auto* button = As<QPushButton>(*this);
  return button && button->isFlat();
}

void Button::UseWindowFont() {
  QWidget* widget = ControlWidget(*this);
  if (widget && widget->parentWidget()) {
    widget->setFont(widget->parentWidget()->font());
    widget->update();
  }
}

// --- Edits ---

void Edit::SetReadOnly(bool read_only) {
  if (auto* edit = As<QLineEdit>(*this)) edit->setReadOnly(read_only);
}

bool Edit::IsReadOnly() const {
  auto* edit = As<QLineEdit>(*this);
  return edit && edit->isReadOnly();
}

// Zero or less restores 32767, QLineEdit's own default. A limit below the present length cuts the
// text: 10 on a 12-character text keeps the first 10.
void Edit::SetLimitText(int characters) {
  if (auto* edit = As<QLineEdit>(*this)) edit->setMaxLength(characters > 0 ? characters : 32767);
}

// --- Statics ---

void Static::SetBitmap(const Bitmap& bitmap) {
  if (QWidget* widget = ControlWidget(*this)) {
    SetControlBitmap(widget, QPixmap::fromImage(ImageOf(bitmap)));
  }
}

void Static::SetIcon(const Icon& icon) {
  if (QWidget* widget = ControlWidget(*this)) SetControlIcon(widget, QIconOf(icon));
}

void Static::SetModules(const ModuleMatrix& modules) {
  if (auto* label = As<StaticWidget>(*this)) label->SetModules(modules);
}

// --- List boxes ---

int ListBox::AddString(std::u16string_view text) {
  auto* list = As<ListBoxWidget>(*this);
  return list ? list->AddString(text) : -1;
}

int ListBox::InsertString(int index, std::u16string_view text) {
  auto* list = As<ListBoxWidget>(*this);
  return list ? list->InsertString(index, text) : -1;
}

int ListBox::DeleteString(int index) {
  auto* list = As<ListBoxWidget>(*this);
  return list ? list->DeleteString(index) : -1;
}

int ListBox::AddStrings(const std::vector<std::u16string_view>& texts) {
  auto* list = As<ListBoxWidget>(*this);
  return list ? list->AddStrings(texts) : -1;
}

int ListBox::DeleteStrings(int first, int count) {
  auto* list = As<ListBoxWidget>(*this);
  return list ? list->DeleteStrings(first, count) : -1;
}

void ListBox::ResetContent() {
  if (auto* list = As<ListBoxWidget>(*this)) list->ResetContent();
}

int ListBox::GetCount() const {
  auto* list = As<ListBoxWidget>(*this);
  return list ? list->GetCount() : 0;
}

int ListBox::GetCurSel() const {
  auto* list = As<ListBoxWidget>(*this);
  return list ? list->GetCurSel() : -1;
}

void ListBox::SetCurSel(int index) {
  if (auto* list = As<ListBoxWidget>(*this)) list->SetCurSel(index);
}

std::u16string ListBox::GetText(int index) const {
  auto* list = As<ListBoxWidget>(*this);
  return list ? list->GetText(index) : std::u16string();
}

int ListBox::GetTopIndex() const {
  auto* list = As<ListBoxWidget>(*this);
  if (!list || list->count() == 0) return -1;
  QListWidgetItem* top = list->itemAt(QPoint(1, 1));
  return top ? list->row(top) : 0;
}

bool ListBox::IsLineVisible(int index) const {
  auto* list = As<ListBoxWidget>(*this);
  // The range test must come first, since item() gives null for an index outside the list.
  if (!list || index < 0 || index >= list->count()) return false;
  QRect line = list->visualItemRect(list->item(index));
  return list->viewport()->rect().contains(line);
}

// --- Combo boxes ---

int ComboBox::AddString(std::u16string_view text) {
  auto* combo = As<QComboBox>(*this);
  if (!combo) return -1;
  combo->addItem(ToQString(text));
  // addItem appends, so the last index is the new item's.
  return combo->count() - 1;
}

void ComboBox::ResetContent() {
  if (auto* combo = As<QComboBox>(*this)) combo->clear();
}

int ComboBox::GetCount() const {
  auto* combo = As<QComboBox>(*this);
  return combo ? combo->count() : 0;
}

int ComboBox::GetCurSel() const {
  auto* combo = As<QComboBox>(*this);
  return combo ? combo->currentIndex() : -1;
}

void ComboBox::SetCurSel(int index) {
  if (auto* combo = As<QComboBox>(*this)) combo->setCurrentIndex(index);
}

std::u16string ComboBox::GetLBText(int index) const {
  auto* combo = As<QComboBox>(*this);
  // The bounds test lets a caller pass GetCurSel's -1 straight in and get an empty text.
  return combo && index >= 0 && index < combo->count() ? combo->itemText(index).toStdU16String()
                                                       : std::u16string();
}

}  // namespace platform::ui

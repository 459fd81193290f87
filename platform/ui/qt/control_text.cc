/*
 * Reads and sets text and pictures by trying the control's type in turn, the first match deciding;
 * a control that matches nothing, or null, is left alone and reads as empty text.
 */
#include "platform/ui/qt/control_text.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>

#include "platform/ui/qt/static_widget.h"

namespace platform::ui {

void SetControlText(QWidget* control, const QString& text) {
  if (auto* label = dynamic_cast<StaticWidget*>(control)) {
    label->SetText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    if (button->text() != text) button->setText(text);
  } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
    group->setTitle(text);
  } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    // A different text emits textChanged, so an edit made by CreateEdit sends its owner
    // kEditChange from here too.
    edit->setText(text);
  } else if (auto* combo = qobject_cast<QComboBox*>(control); combo && combo->isEditable()) {
    combo->setEditText(text);
  }
}

QString ControlText(const QWidget* control) {
  if (auto* label = dynamic_cast<const StaticWidget*>(control)) return label->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(control)) return button->text();
  if (auto* group = qobject_cast<const QGroupBox*>(control)) return group->title();
  if (auto* edit = qobject_cast<const QLineEdit*>(control)) return edit->text();
  // Works for every combo box, though SetControlText changes only an editable one.
  if (auto* combo = qobject_cast<const QComboBox*>(control)) return combo->currentText();
  return {};
}

void SetControlIcon(QWidget* control, const QIcon& icon) {
  if (auto* label = dynamic_cast<StaticWidget*>(control)) {
    // An icon with only smaller images yields a smaller pixmap; Qt does not enlarge it.
    label->SetImage(icon.pixmap(QSize(32, 32)));
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setIcon(icon);
  }
}

void SetControlBitmap(QWidget* control, const QPixmap& bitmap) {
  if (auto* label = dynamic_cast<StaticWidget*>(control)) {
    label->SetImage(bitmap);
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    // Drawn at the button's icon size, which is not changed here, so a larger bitmap is scaled
    // down.
    button->setIcon(QIcon(bitmap));
  }
}

}  // namespace platform::ui

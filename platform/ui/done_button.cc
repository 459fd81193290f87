/*
 * Adds a default push button to a dialog's widget and sends the dialog IDOK when it is clicked. No
 * pointer to it is kept: the widget tree holds the button and the functions find it again by its
 * object name among the widget's direct children.
 */
#include "platform/ui/done_button.h"

#include <QPushButton>

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/qt/window_state.h"

namespace platform::ui {
namespace {

constexpr char kDoneButtonName[] = "vorsend-done-button";
constexpr int kMargin = 4;

QPushButton* DoneButtonOf(const Dialog& dialog) {
  QWidget* widget = WidgetOf(dialog);
  return widget ? widget->findChild<QPushButton*>(QLatin1String(kDoneButtonName),
                                                  Qt::FindDirectChildrenOnly)
                : nullptr;
}

}  // namespace

void ShowDoneButton(Dialog& dialog) {
  QWidget* widget = WidgetOf(dialog);
  // A second call leaves the first button in place, so the dialog does not grow twice.
  if (!widget || DoneButtonOf(dialog)) return;
  auto* button = new QPushButton(QStringLiteral("确定"), widget);
  button->setObjectName(QLatin1String(kDoneButtonName));
  button->setDefault(true);
  button->setAutoDefault(false);
  const Button cancel = dialog.GetButton(IDCANCEL);
  if (cancel) {
    // Beside the template's Cancel, as a caption's OK and a Cancel pair up on the handheld.
    const Rect r = cancel.GetRect();
    // A Cancel at left 100 and 50 wide puts this button at left 46, ending 4 pixels short of it.
    button->setGeometry(r.left - r.width() - kMargin, r.top, r.width(), r.height());
  } else {
    QSize hint = button->sizeHint();
    // Read before the resize: the old height is where the new row begins.
    const int top = widget->height();
    widget->resize(widget->width(), top + hint.height() + 2 * kMargin);
    button->setGeometry(widget->width() - hint.width() - kMargin, top + kMargin, hint.width(),
                        hint.height());
  }
  button->show();
  QObject::connect(button, &QPushButton::clicked, widget, [&dialog] { dialog.SendCommand(IDOK); });
}

bool HasDoneButton(const Dialog& dialog) { return DoneButtonOf(dialog) != nullptr; }

Rect DoneButtonRect(const Dialog& dialog) {
  QPushButton* button = DoneButtonOf(dialog);
  if (!button) return {};
  const QRect g = button->geometry();
  return Rect::FromSize(g.x(), g.y(), g.width(), g.height());
}

}  // namespace platform::ui

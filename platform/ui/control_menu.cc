/*
 * Keeps an edit's extra menu items as actions on its line edit widget and builds a fresh menu,
 * standard items first, at each request. The widget's action list is the only record of them, so
 * its order is both the menu's order and the index for reading texts back. Without a line edit
 * behind the handle, writes do nothing and reads give empty text.
 */
#include "platform/ui/control_menu.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>

#include "platform/ui/qt/window_state.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace {

QLineEdit* EditWidget(const Edit& edit) { return qobject_cast<QLineEdit*>(ControlWidget(edit)); }

QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void AddContextMenuItem(const Edit& edit, std::u16string_view text, int command_id) {
  QLineEdit* widget = EditWidget(edit);
  if (!widget) return;
  auto* action = new QAction(ToQString(text), widget);
  Window* window = const_cast<Window*>(edit.window());
  // The widget owns the action and is the connection's context, so both end with it; the captured
  // window must live as long.
  QObject::connect(action, &QAction::triggered, widget,
                   [window, command_id] { window->SendCommand(command_id); });
  // The menu handler is connected with the first item only; a second connection would open a
  // second menu per request.
  const bool first = widget->actions().isEmpty();
  widget->addAction(action);
  if (!first) return;
  widget->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(widget, &QWidget::customContextMenuRequested, widget, [widget](QPoint at) {
    // exec runs a nested event loop in which the menu can go with its parent widget; the guarded
    // pointer is then null and the delete does nothing.
    QPointer<QMenu> menu = widget->createStandardContextMenu();
    menu->addSeparator();
    for (QAction* extra : widget->actions()) menu->addAction(extra);
    menu->exec(widget->mapToGlobal(at));
    delete menu;
  });
}

std::u16string ContextMenuItemText(const Edit& edit, int index) {
  QLineEdit* widget = EditWidget(edit);
  if (!widget) return {};
  QList<QAction*> items = widget->actions();
  return index >= 0 && index < items.size() ? items[index]->text().toStdU16String()
                                            : std::u16string();
}

void SetCueBanner(const Edit& edit, std::u16string_view text) {
  if (QLineEdit* widget = EditWidget(edit)) widget->setPlaceholderText(ToQString(text));
}

std::u16string GetCueBanner(const Edit& edit) {
  QLineEdit* widget = EditWidget(edit);
  return widget ? widget->placeholderText().toStdU16String() : std::u16string();
}

}  // namespace platform::ui

/*
 * Shows a window as application-modal and blocks in a nested event loop, whose address in the
 * window's state lets handlers end it.
 */
#include "platform/ui/qt/modal_loop.h"

#include <QEventLoop>
#include <QWidget>

#include "platform/ui/qt/window_state.h"

namespace platform::ui {

int RunModalLoop(Window& window) {
  QWidget* widget = WidgetOf(window);
  widget->setWindowModality(Qt::ApplicationModal);
  widget->show();
  QEventLoop loop;
  window.state().modal_loop = &loop;
  const int result = loop.exec();
  window.state().modal_loop = nullptr;
  // Looked up again because handlers run by the loop may have deleted the widget.
  if (QWidget* still = WidgetOf(window)) still->hide();
  return result;
}

bool EndModalLoop(Window& window, int result) {
  QEventLoop* loop = window.state().modal_loop;
  if (loop == nullptr) return false;
  loop->exit(result);
  return true;
}

bool InModalLoop(const Window& window) { return window.state().modal_loop != nullptr; }

}  // namespace platform::ui

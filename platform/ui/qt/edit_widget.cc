#include "platform/ui/qt/edit_widget.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace platform::ui {

void EditWidget::keyPressEvent(QKeyEvent* event) {
  if (digits_only_ && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    const QString text = event->text();
    bool printable = !text.isEmpty() && text.front().isPrint();
    bool digits = true;
    for (QChar c : text) digits = digits && c >= u'0' && c <= u'9';
    // Backspace and arrows carry no printable text, so they pass, as do Ctrl and Alt combinations;
    // a refused key is accepted to stop it reaching the parent.
    if (printable && !digits) {
      event->accept();
      return;
    }
  }
  QLineEdit::keyPressEvent(event);
}

void EditWidget::mouseReleaseEvent(QMouseEvent* event) {
  QLineEdit::mouseReleaseEvent(event);
  // Only a tap on a field that takes no typing: a selection drag in it ends here too, which is
  // no tap when text was selected.
  if (event->button() == Qt::LeftButton && rect().contains(event->pos()) && !hasSelectedText()) {
    Tap();
  }
}

}  // namespace platform::ui

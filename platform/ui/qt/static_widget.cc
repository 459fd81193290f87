#include "platform/ui/qt/static_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTextOption>

namespace platform::ui {

StaticWidget::StaticWidget(QWidget* parent) : QWidget(parent) {
  setBackgroundRole(QPalette::Window);
  setForegroundRole(QPalette::WindowText);
}

void StaticWidget::SetText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  update();
}

void StaticWidget::SetAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  update();
}

void StaticWidget::SetWordWrap(bool wrap) {
  word_wrap_ = wrap;
  update();
}

void StaticWidget::SetTabStopDistance(qreal pixels) {
  tab_stop_ = pixels;
  update();
}

void StaticWidget::SetImage(const QPixmap& image) {
  image_ = image;
  update();
}

void StaticWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!image_.isNull()) {
    painter.drawPixmap(0, 0, image_);
    return;
  }
  QTextOption option(alignment_ | Qt::AlignTop);
  // Chinese text has no blanks: wrap between any two characters where no word boundary serves.
  option.setWrapMode(word_wrap_ ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  if (tab_stop_ > 0) option.setTabStopDistance(tab_stop_);
  painter.setPen(
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  painter.drawText(QRectF(rect()), text_, option);
}

void StaticWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (on_click_ && event->button() == Qt::LeftButton && rect().contains(event->pos())) {
    on_click_();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

}  // namespace platform::ui

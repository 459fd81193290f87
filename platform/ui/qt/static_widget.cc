#include "platform/ui/qt/static_widget.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QTextOption>
#include <algorithm>

namespace platform::ui {

// In device pixels, so that every module is the same whole number of them at any scale: a
// scanner reads crisp squares best, and a module cut into 2 and 3 pixels is neither.
void StaticWidget::PaintModules(QPainter& painter) {
  const qreal ratio = devicePixelRatioF();
  const int side = static_cast<int>(std::min(width(), height()) * ratio);
  const int count = modules_.width + 2 * modules_.quiet_zone;
  const int module = side / count;
  if (module <= 0) return;
  const int left = (static_cast<int>(width() * ratio) - module * count) / 2;
  const int top = (static_cast<int>(height() * ratio) - module * count) / 2;
  painter.save();
  painter.scale(1 / ratio, 1 / ratio);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.fillRect(left, top, module * count, module * count, Qt::white);
  const int origin_x = left + module * modules_.quiet_zone;
  const int origin_y = top + module * modules_.quiet_zone;
  for (int y = 0; y < modules_.width; ++y) {
    for (int x = 0; x < modules_.width; ++x) {
      if (modules_.at(x, y)) {
        painter.fillRect(origin_x + x * module, origin_y + y * module, module, module, Qt::black);
      }
    }
  }
  painter.restore();
}

StaticWidget::StaticWidget(QWidget* parent) : QWidget(parent) {
  setBackgroundRole(QPalette::Window);
  setForegroundRole(QPalette::WindowText);
}

void StaticWidget::SetText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  update();
  // A screen reader that shows this label (the notice line, say) reads the new text.
  if (QAccessible::isActive()) {
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
  }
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

void StaticWidget::SetModules(const ModuleMatrix& modules) {
  modules_ = modules;
  update();
}

void StaticWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!image_.isNull()) {
    painter.drawPixmap(0, 0, image_);
    return;
  }
  if (!modules_.empty()) {
    PaintModules(painter);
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

namespace {

class AccessibleStatic final : public QAccessibleWidget {
 public:
  explicit AccessibleStatic(StaticWidget* widget)
      : QAccessibleWidget(widget, widget->image().isNull() && !widget->has_modules()
                                      ? QAccessible::StaticText
                                      : QAccessible::Graphic) {}

  QString text(QAccessible::Text kind) const override {
    auto* widget = static_cast<StaticWidget*>(object());
    if (kind == QAccessible::Name) {
      if (!widget->accessibleName().isEmpty()) return widget->accessibleName();
      // Tabs lay out columns on screen; a reader hears them as spaces.
      return QString(widget->text()).replace(QLatin1Char('\t'), QLatin1Char(' ')).trimmed();
    }
    return QAccessibleWidget::text(kind);
  }

  QStringList actionNames() const override {
    auto* widget = static_cast<StaticWidget*>(object());
    return widget->clickable() ? QStringList{pressAction()} : QStringList{};
  }

  void doAction(const QString& name) override {
    auto* widget = static_cast<StaticWidget*>(object());
    if (name != pressAction() || !widget->clickable()) return;
    // Queued: the reader's call returns before the command runs, which may open a modal window
    // and wait in it (the notice line opens the settings sheet). Gone with the control if it goes
    // first.
    QMetaObject::invokeMethod(widget, &StaticWidget::Click, Qt::QueuedConnection);
  }
};

}  // namespace

QAccessibleInterface* StaticAccessibleFactory(const QString& /*class_name*/, QObject* object) {
  if (auto* widget = dynamic_cast<StaticWidget*>(object)) return new AccessibleStatic(widget);
  return nullptr;
}

void StaticWidget::Click() {
  if (on_click_) on_click_();
}

void StaticWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (on_click_ && event->button() == Qt::LeftButton && rect().contains(event->pos())) {
    on_click_();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

}  // namespace platform::ui

#include "platform/ui/qt/touch_hold.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QStyleHints>
#include <QTimer>
#include <QWidget>

namespace platform::ui {
namespace {

// Widgets that take no touch events of their own get the finger as mouse events Qt makes from
// it; those carry the touch screen as their device, which tells them from a real mouse.
bool FromTouchScreen(const QMouseEvent& event) {
  const QPointingDevice* device = event.pointingDevice();
  return device && device->type() == QInputDevice::DeviceType::TouchScreen;
}

class TouchHoldFilter final : public QObject {
 public:
  explicit TouchHoldFilter(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &TouchHoldFilter::RequestMenu);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      // A finger down again soon after a tap comes as a double click.
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !FromTouchScreen(*mouse) || mouse->button() != Qt::LeftButton) break;
        // A press the child left unaccepted reaches its parents too: the child keeps the hold.
        if (timer_.isActive() && target_ && widget->isAncestorOf(target_)) break;
        target_ = widget;
        global_ = mouse->globalPosition().toPoint();
        timer_.start(QGuiApplication::styleHints()->mousePressAndHoldInterval());
        break;
      }
      case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (timer_.isActive() && watched == target_ &&
            (mouse->globalPosition().toPoint() - global_).manhattanLength() >=
                QApplication::startDragDistance()) {
          timer_.stop();
        }
        break;
      }
      case QEvent::MouseButtonRelease:
        if (watched == target_) timer_.stop();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  // What a right click sends; the widget's own policy decides what follows, and a widget that
  // has no menu passes the request to its parent.
  void RequestMenu() {
    QWidget* widget = target_;
    target_ = nullptr;
    if (!widget) return;
    QContextMenuEvent request(QContextMenuEvent::Mouse, widget->mapFromGlobal(global_), global_);
    QApplication::sendEvent(widget, &request);
  }

  QTimer timer_;
  QPointer<QWidget> target_;
  QPoint global_;
};

}  // namespace

void InstallTouchHoldContextMenu() {
  // The filter lives as long as the application; a later application gets a new one.
  static QPointer<TouchHoldFilter> installed;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || installed) return;
  installed = new TouchHoldFilter(app);
  app->installEventFilter(installed);
}

}  // namespace platform::ui

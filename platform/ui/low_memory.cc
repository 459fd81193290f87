#include "platform/ui/low_memory.h"

#include <QDBusConnection>

#include "platform/ui/qt/low_memory_watch.h"
#include "platform/ui/qt/window_state.h"

namespace platform::ui {

LowMemoryWatch::LowMemoryWatch(std::shared_ptr<platform::MessageTarget> target, uint32_t message,
                               QObject* parent)
    : QObject(parent), target_(std::move(target)), message_(message) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return;
  // Matched by the monitor's well-known name: the signal counts only from the name's owner.
  connected_ =
      bus.connect(QStringLiteral("org.freedesktop.LowMemoryMonitor"),
                  QStringLiteral("/org/freedesktop/LowMemoryMonitor"),
                  QStringLiteral("org.freedesktop.LowMemoryMonitor"),
                  QStringLiteral("LowMemoryWarning"), this, SLOT(OnLowMemoryWarning(uchar)));
}

// Every level is a warning (the monitor has no "memory is fine again" signal).
void LowMemoryWatch::OnLowMemoryWarning(uchar /*level*/) { target_->Post(message_, 0, 0); }

void WatchLowMemory(Window& window, uint32_t message) {
  if (QWidget* widget = WidgetOf(window)) {
    new LowMemoryWatch(window.message_target(), message, widget);
  }
}

}  // namespace platform::ui

// The notification area over QSystemTrayIcon (a StatusNotifierItem host or an XEmbed system
// tray, whichever Qt finds). One QSystemTrayIcon stands for each added record. Qt reports no
// tray host starting, so its availability is watched from the first add on: each time it turns
// from absent to present, "TaskbarCreated" goes to the top-level windows.
#include <QApplication>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <map>
#include <memory>
#include <utility>

#include "platform/ui/notification_area.h"
#include "platform/ui/qt/picture_data.h"
#include "platform/ui/qt/window_state.h"

namespace platform::ui {
namespace {

// How often the tray host's presence is looked at. A host that restarts quicker than this is
// not missed for long: Qt docks a shown XEmbed icon again by itself.
constexpr int kHostWatchMs = 500;

intptr_t EventCode(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      return WM_LBUTTONUP;
    case QSystemTrayIcon::DoubleClick:
      return WM_LBUTTONDBLCLK;
    case QSystemTrayIcon::Context:
      return WM_RBUTTONUP;
    case QSystemTrayIcon::MiddleClick:
      return WM_MBUTTONUP;
    case QSystemTrayIcon::Unknown:
      break;
  }
  return WM_MOUSEMOVE;
}

QString TipText(const NotifyIconData& record) {
  int units = 0;
  while (units < kNotifyTipUnits && record.tip[units] != 0) ++units;
  return QString::fromUtf16(record.tip, units);
}

// The Qt objects, owned by the application object so that they go before it does.
class TrayHost final : public QObject {
 public:
  explicit TrayHost(QObject* parent) : QObject(parent) {
    available_ = QSystemTrayIcon::isSystemTrayAvailable();
    connect(&watch_, &QTimer::timeout, this, [this] {
      const bool now = QSystemTrayIcon::isSystemTrayAvailable();
      if (now && !available_) BroadcastTaskbarCreated();
      available_ = now;
    });
    watch_.start(kHostWatchMs);
  }

  QSystemTrayIcon* Find(const NotifyIconData& record) const {
    auto it = icons_.find({record.window, record.id});
    return it == icons_.end() ? nullptr : it->second.data();
  }

  QSystemTrayIcon* Make(const NotifyIconData& record) {
    auto* icon = new QSystemTrayIcon(this);
    icons_[{record.window, record.id}] = icon;
    return icon;
  }

  bool Remove(const NotifyIconData& record) {
    auto it = icons_.find({record.window, record.id});
    if (it == icons_.end()) return false;
    if (QSystemTrayIcon* icon = it->second.data()) {
      icon->hide();
      delete icon;
    }
    icons_.erase(it);
    return true;
  }

 private:
  QTimer watch_;
  bool available_ = false;  // at the last look
  std::map<std::pair<const Window*, uint32_t>, QPointer<QSystemTrayIcon>> icons_;
};

class QtNotificationArea final : public NotificationArea {
 public:
  bool Add(const NotifyIconData& record) override {
    TrayHost* host = Host();
    if (host == nullptr || record.size != kNotifyIconRecordSize || record.window == nullptr) {
      return false;
    }
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
    QSystemTrayIcon* icon = host->Find(record);
    if (icon == nullptr) {
      icon = host->Make(record);
    } else {
      // Added again after a host started: hiding and showing hands it to the new host.
      icon->hide();
    }
    Apply(record, icon);
    icon->show();
    return true;
  }

  bool Modify(const NotifyIconData& record) override {
    TrayHost* host = Host();
    QSystemTrayIcon* icon = host ? host->Find(record) : nullptr;
    if (icon == nullptr) return false;
    Apply(record, icon);
    return true;
  }

  bool Delete(const NotifyIconData& record) override {
    TrayHost* host = Host();
    return host != nullptr && host->Remove(record);
  }

 private:
  TrayHost* Host() {
    if (!host_ && QApplication::instance() != nullptr) host_ = new TrayHost(qApp);
    return host_.data();
  }

  static void Apply(const NotifyIconData& record, QSystemTrayIcon* icon) {
    if (record.flags & NIF_ICON) icon->setIcon(QIconOf(record.icon));
    if (record.flags & NIF_TIP) icon->setToolTip(TipText(record));
    if (record.flags & NIF_MESSAGE) {
      QObject::disconnect(icon, &QSystemTrayIcon::activated, nullptr, nullptr);
      // Posted through the window's target, which drops it once the window is gone.
      std::shared_ptr<platform::MessageTarget> target = record.window->message_target();
      const uint32_t message = record.callback_message;
      const uint32_t id = record.id;
      QObject::connect(icon, &QSystemTrayIcon::activated, icon,
                       [target, message, id](QSystemTrayIcon::ActivationReason reason) {
                         target->Post(message, id, EventCode(reason));
                       });
    }
  }

  QPointer<TrayHost> host_;
};

NotificationArea* g_area_for_testing = nullptr;

}  // namespace

NotificationArea& TheNotificationArea() {
  static QtNotificationArea desktop;
  return g_area_for_testing ? *g_area_for_testing : desktop;
}

void SetNotificationAreaForTesting(NotificationArea* area) { g_area_for_testing = area; }

void BroadcastTaskbarCreated() {
  static const uint32_t message = RegisterWindowMessage(u"TaskbarCreated");
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* window = dynamic_cast<WindowWidget*>(widget);
    if (window && window->owner()) window->owner()->PostMessage(message, 0, 0);
  }
}

}  // namespace platform::ui

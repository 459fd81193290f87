// Private to the window layer.
// The receiver of the low-memory monitor's signal: QtDBus delivers signals to slots only.
//
// Thread contract: user-interface thread.
#pragma once

#include <QObject>
#include <cstdint>
#include <memory>

#include "platform/messages.h"

namespace platform::ui {

class LowMemoryWatch final : public QObject {
  Q_OBJECT

 public:
  LowMemoryWatch(std::shared_ptr<platform::MessageTarget> target, uint32_t message,
                 QObject* parent);

  // True when the system bus took the subscription.
  bool connected() const { return connected_; }

 private slots:
  void OnLowMemoryWarning(uchar level);

 private:
  std::shared_ptr<platform::MessageTarget> target_;
  uint32_t message_;
  bool connected_ = false;
};

}  // namespace platform::ui

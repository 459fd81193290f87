#include "platform/ui/single_instance.h"

#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <cstdint>
#include <cstdlib>

#include "platform/device.h"
#include "platform/device_lock.h"
#include "platform/program_face.h"
#include "platform/ui/message_box.h"

namespace platform::ui {
namespace {

constexpr const char* kProgram = "vorsend";
constexpr QByteArrayView kShowRequest = "show\n";
constexpr QByteArrayView kShownAnswer = "shown\n";
// How long a second vorsend waits for a first one that has the lock but may still be starting.
constexpr int kHandOverWaitMs = 5000;
// How long a connection to the socket may take to send its request before it is closed, so that
// connections that never ask hold no descriptors. Longer than a second vorsend waits for its
// answer (AskToShow), so a hand-over is never cut short.
constexpr int kRequestDeadlineMs = 5000;

// The socket's path: in the user's runtime folder (else the temporary folder, with the user's id),
// named after the device directory, so that every device directory has its own.
QString SocketPath() {
  QString folder = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
  QString prefix = QStringLiteral("vorsend-");
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
    folder = QDir::tempPath();
    prefix += QString::number(getuid()) + QLatin1Char('-');
  }
  QByteArray dir =
      QFileInfo(QString::fromStdString(platform::DeviceDirectory())).canonicalFilePath().toUtf8();
  // FNV-1a: stable across builds, so that an installed and a built vorsend find each other.
  uint64_t hash = 1469598103934665603ull;
  for (char c : dir) hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
  return folder + QLatin1Char('/') + prefix + QString::number(hash, 16) + QStringLiteral(".sock");
}

// Asks the running vorsend to show itself; true when it answered.
bool AskToShow(const QString& path) {
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(1000)) return false;
  socket.write(kShowRequest.data(), kShowRequest.size());
  if (!socket.waitForBytesWritten(1000)) return false;
  QByteArray answer;
  QElapsedTimer timer;
  timer.start();
  while (!answer.endsWith('\n') && timer.elapsed() < 3000) {
    if (!socket.waitForReadyRead(3000 - static_cast<int>(timer.elapsed()))) break;
    answer += socket.readAll();
  }
  return answer == kShownAnswer.toByteArray();
}

}  // namespace

struct SingleInstance::Listener {
  QLocalServer server;
  std::function<void()> handler;
  bool pending = false;

  void Activate() {
    if (handler) {
      handler();
    } else {
      pending = true;
    }
  }

  void Accept() {
    while (QLocalSocket* socket = server.nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      // Bound to the socket: gone with it when the request came in time.
      QTimer::singleShot(kRequestDeadlineMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
      });
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        if (!socket->canReadLine()) {
          // A line longer than a request is no request.
          if (socket->bytesAvailable() > 64) socket->abort();
          return;
        }
        if (socket->readLine() != kShowRequest.toByteArray()) {
          socket->abort();
          return;
        }
        Activate();
        socket->write(kShownAnswer.data(), kShownAnswer.size());
        socket->disconnectFromServer();
      });
    }
  }
};

SingleInstance::SingleInstance() = default;
SingleInstance::~SingleInstance() = default;

SingleInstance::Claim SingleInstance::ClaimDeviceDirectory() {
  const QString path = SocketPath();
  QElapsedTimer waited;
  waited.start();
  while (true) {
    platform::DeviceLockHolder holder;
    std::string error;
    switch (platform::LockDeviceDirectory(&holder, &error)) {
      case platform::DeviceLockResult::kHeld: {
        listener_ = std::make_unique<Listener>();
        // A socket left by a vorsend that ended without closing it; the lock says it is gone.
        QLocalServer::removeServer(path);
        listener_->server.setSocketOptions(QLocalServer::UserAccessOption);
        QObject::connect(&listener_->server, &QLocalServer::newConnection,
                         [listener = listener_.get()] { listener->Accept(); });
        // Without the socket this vorsend still runs; a second one then reports it busy.
        listener_->server.listen(path);
        return Claim::kFirst;
      }
      case platform::DeviceLockResult::kError:
        message_ = std::string(platform::ProgramName()) + ": " + error;
        return Claim::kBusy;
      case platform::DeviceLockResult::kBusy:
        if (holder.program == kProgram && AskToShow(path)) return Claim::kHandedOver;
        // A holder the kernel names no longer ended meanwhile: ask again as well.
        if ((holder.pid != 0 && holder.program != kProgram) || waited.elapsed() > kHandOverWaitMs) {
          message_ =
              std::string(platform::ProgramName()) + ": " + platform::DeviceBusyText(holder) + ".";
          return Claim::kBusy;
        }
        // The other vorsend has the lock but does not listen yet.
        QThread::msleep(100);
        break;
    }
  }
}

void SingleInstance::ReportBusy() const {
  QString text = QString::fromStdString(message_);
  MessageBox(nullptr, text.toStdU16String(), u"vorsend", kMbOk | kMbIconExclamation);
}

void SingleInstance::SetActivationHandler(std::function<void()> handler) {
  if (!listener_) return;
  listener_->handler = std::move(handler);
  if (listener_->pending && listener_->handler) {
    listener_->pending = false;
    listener_->handler();
  }
}

}  // namespace platform::ui

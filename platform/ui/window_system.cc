#include "platform/ui/window_system.h"

#include <QApplication>
#include <QFont>
#include <QMetaObject>
#include <QProxyStyle>
#include <QStyleFactory>

#include "platform/sound.h"

namespace platform::ui {
namespace {

// The classic raised look of the device's controls, with password edits showing asterisks.
class DeviceStyle final : public QProxyStyle {
 public:
  DeviceStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows"))) {}

  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return '*';
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
};

// May run on any thread: the beep itself is queued to the user-interface thread.
void Beep() {
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(
        app, [] { QApplication::beep(); }, Qt::QueuedConnection);
  }
}

}  // namespace

void InitWindowSystem() {
  QFont::insertSubstitution(QStringLiteral("Tahoma"), QString::fromLatin1(kDialogFontSubstitute));
  QApplication::setStyle(new DeviceStyle);
  platform::SetExclamationSoundHook(&Beep);
}

}  // namespace platform::ui

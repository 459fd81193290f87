#include "platform/ui/window_system.h"

#include <QAccessible>
#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QMetaObject>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTranslator>

#include "platform/sound.h"
#include "platform/ui/qt/accessible_button.h"
#include "platform/ui/qt/accessible_menu_item.h"
#include "platform/ui/qt/accessible_tap_field.h"
#include "platform/ui/qt/static_widget.h"
#include "platform/ui/qt/touch_hold.h"
#include "platform/ui/screen.h"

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

// Qt's own texts (the standard buttons "确定" and "取消", the edit menu) in the interface's
// language, Simplified Chinese, whatever the desktop's locale. Without the translations installed
// they stay English.
void LoadQtTranslations() {
  static QTranslator translator;
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (translator.isEmpty() && !translator.load(QStringLiteral("qt_zh_CN"), folder)) return;
  QCoreApplication::installTranslator(&translator);
}

// On a handheld-sized screen (a phone's) the windows fill the screen and the shell draws no title
// bars: there they ask for no decoration of their own. On Wayland, Qt would draw one in the
// window, and to do so loads a GL driver on the first show (on a phone without a GPU driver for
// it, Mesa's software renderer: about 60 MB of the window's memory). Qt reads the variable when
// the first window is shown; one the user has set is kept. A desktop keeps its title bars.
void AskForNoDecorationOnAHandheld() {
  const char* variable = "QT_WAYLAND_DISABLE_WINDOWDECORATION";
  if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return;
  if (qEnvironmentVariableIsSet(variable) || !IsHandheldScreen()) return;
  qputenv(variable, "1");
}

}  // namespace

void InitWindowSystem() {
  AskForNoDecorationOnAHandheld();
  LoadQtTranslations();
  QAccessible::installFactory(&StaticAccessibleFactory);
  QAccessible::installFactory(&TapFieldAccessibleFactory);
  QAccessible::installFactory(&ButtonAccessibleFactory);
  QAccessible::installFactory(&MenuItemAccessibleFactory);
  QFont::insertSubstitution(QStringLiteral("Tahoma"), QString::fromLatin1(kDialogFontSubstitute));
  QApplication::setStyle(new DeviceStyle);
  platform::SetExclamationSoundHook(&Beep);
  InstallTouchHoldContextMenu();
}

}  // namespace platform::ui

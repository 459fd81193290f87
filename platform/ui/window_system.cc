#include "platform/ui/window_system.h"

#include <QAccessible>
#include <QApplication>
#include <QFont>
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

}  // namespace

void InitWindowSystem() {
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

// Private to the window layer.
// The text of a control of any kind: a button's or group box's
// caption, a static's or edit's text. Lists and other kinds have none.
//
// Thread contract: user-interface thread.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace platform::ui {

void SetControlText(QWidget* control, const QString& text);
QString ControlText(const QWidget* control);

// Gives a static or a button a new picture (the one it had is let go).
void SetControlIcon(QWidget* control, const QIcon& icon);
void SetControlBitmap(QWidget* control, const QPixmap& bitmap);

}  // namespace platform::ui

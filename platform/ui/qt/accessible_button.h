// Private to the window layer.
// What a screen reader sees of push buttons, check boxes and radio buttons, and what its actions
// on them do. Qt's own interface toggles a check box or radio button without a click, so the
// window never hears of it; here every action that stands for a click is one.
//
// Thread contract: user-interface thread.
#pragma once

class QAccessibleInterface;
class QObject;
class QString;

namespace platform::ui {

// The accessibility factory for buttons (installed once by the window system). A button reads as
// Qt's own does (role, name, shortcut, the checkable, checked, mixed, pressed and default
// states); its press or toggle action clicks it, once, after the reader's call has returned: the
// command reaches the window as a tap's does, also when it opens a modal window. Buttons with a
// menu are left to Qt's own interface.
QAccessibleInterface* ButtonAccessibleFactory(const QString& class_name, QObject* object);

}  // namespace platform::ui

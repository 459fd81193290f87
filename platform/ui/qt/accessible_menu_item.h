// Private to the window layer.
// What a screen reader sees of the items of menus (the window's menu bar, its popups, an edit
// field's context menu) and what its press on one does: the item is chosen after the reader's call
// has returned, so a command that opens a modal window does not hold the reader until it closes.
//
// Thread contract: user-interface thread.
#pragma once

class QAccessibleInterface;
class QObject;
class QString;

namespace platform::ui {

// The accessibility factory for menu items (installed once by the window system). An item reads as
// Qt's own does (role, name, shortcut, states, place on the screen, its popup as its one child);
// its press chooses it once, queued; the menu bar's and a popup's show-menu action opens or closes
// its popup as Qt's does. An action in no menu is left to Qt.
QAccessibleInterface* MenuItemAccessibleFactory(const QString& class_name, QObject* object);

}  // namespace platform::ui

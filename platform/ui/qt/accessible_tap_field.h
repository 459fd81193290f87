// Private to the window layer.
// What a screen reader sees of a field that reports taps while read-only (edit_widget.h): a text,
// named after its label, whose text the reader reads, and while it is read-only a press action
// that does what a tap does, after the reader's call has returned (the tap may open a modal
// window). Fields made without a tap to report are left to Qt's own interface.
//
// Thread contract: user-interface thread.
#pragma once

class QAccessibleInterface;
class QObject;
class QString;

namespace platform::ui {

QAccessibleInterface* TapFieldAccessibleFactory(const QString& class_name, QObject* object);

}  // namespace platform::ui

/*
 * Shows an edit field to screen readers as editable text and turns the reader's press into a tap
 * on the field. The factory at the end decides by the object's type and its tap handler; otherwise
 * it returns null and Qt goes on to its other factories. The interface keeps no copy of the
 * field's state: it reads the widget when asked.
 */
#include "platform/ui/qt/accessible_tap_field.h"

#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QMetaObject>

#include "platform/ui/qt/edit_widget.h"

namespace platform::ui {
namespace {

class AccessibleTapField final : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit AccessibleTapField(EditWidget* edit)
      : QAccessibleWidget(edit, QAccessible::EditableText) {}

  EditWidget* edit() const { return static_cast<EditWidget*>(widget()); }

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The base class answers for the action interface but not for text; without this line readers
    // could not reach the text methods.
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = edit()->isReadOnly();
    state.editable = !edit()->isReadOnly();
    return state;
  }

  QString text(QAccessible::Text kind) const override {
    // displayText() is what the field shows, so a password field gives its mask characters, not
    // the password.
    if (kind == QAccessible::Value) return edit()->displayText();
    return QAccessibleWidget::text(kind);
  }

  QStringList actionNames() const override {
    QStringList names = QAccessibleWidget::actionNames();
    if (edit()->reports_taps()) names.prepend(pressAction());
    return names;
  }

  void doAction(const QString& name) override {
    if (name != pressAction()) {
      QAccessibleWidget::doAction(name);
      return;
    }
    // The field is the receiver, so a call still queued when the field is destroyed is dropped.
    QMetaObject::invokeMethod(edit(), &EditWidget::Tap, Qt::QueuedConnection);
  }

  // --- The text, read only ---
  void selection(int, int* start, int* end) const override { *start = *end = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return edit()->cursorPosition(); }
  void setCursorPosition(int position) override { edit()->setCursorPosition(position); }
  // The end is exclusive: 2 to 5 takes the three characters at 2, 3 and 4.
  QString text(int start, int end) const override {
    return edit()->displayText().mid(start, end - start);
  }
  int characterCount() const override { return static_cast<int>(edit()->displayText().size()); }
  QRect characterRect(int offset) const override {
    const QFontMetrics metrics(edit()->font());
    const QString text = edit()->displayText();
    const int x = metrics.horizontalAdvance(text.left(offset));
    // The position after the last character gives a rectangle of no width.
    const int w = offset < text.size() ? metrics.horizontalAdvance(text.at(offset)) : 0;
    return QRect(edit()->mapToGlobal(QPoint(x, 0)), QSize(w, edit()->height()));
  }
  int offsetAtPoint(const QPoint& point) const override {
    return edit()->cursorPositionAt(edit()->mapFromGlobal(point));
  }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* start, int* end) const override {
    *start = 0;
    *end = characterCount();
    return QString();
  }
};

}  // namespace

QAccessibleInterface* TapFieldAccessibleFactory(const QString& /*class_name*/, QObject* object) {
  auto* edit = dynamic_cast<EditWidget*>(object);
  // Asks has_tap(), not reports_taps(): Qt keeps the interface it made for an object, while
  // actionNames() asks for the current state at each call.
  if (edit && edit->has_tap()) return new AccessibleTapField(edit);
  return nullptr;
}

}  // namespace platform::ui

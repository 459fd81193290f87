#include "platform/ui/qt/accessible_button.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QKeySequence>
#include <QMetaObject>
#include <QPushButton>
#include <QStringList>

#include "platform/ui/qt/mnemonic_text.h"

namespace platform::ui {
namespace {

class AccessibleButton final : public QAccessibleWidget {
 public:
  explicit AccessibleButton(QAbstractButton* button) : QAccessibleWidget(button) {
    // What the reader hears of the button's effect on other objects (Qt's own choice of signal).
    addControllingSignal(button->isCheckable() ? QStringLiteral("toggled(bool)")
                                               : QStringLiteral("clicked()"));
  }

  QAccessible::Role role() const override {
    QAbstractButton* b = button();
    if (!b->isCheckable()) return QAccessible::Button;
    return b->autoExclusive() ? QAccessible::RadioButton : QAccessible::CheckBox;
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    QAbstractButton* b = button();
    state.checkable = b->isCheckable();
    state.checked = b->isChecked();
    auto* box = qobject_cast<QCheckBox*>(b);
    state.checkStateMixed = box && box->checkState() == Qt::PartiallyChecked;
    state.pressed = b->isDown();
    if (auto* push = qobject_cast<QPushButton*>(b)) state.defaultButton = push->isDefault();
    return state;
  }

  QString text(QAccessible::Text kind) const override {
    QString text;
    if (kind == QAccessible::Name) {
      text = widget()->accessibleName();
      if (text.isEmpty()) text = WithoutMnemonic(button()->text());
    } else if (kind == QAccessible::Accelerator) {
      auto* push = qobject_cast<QPushButton*>(button());
      text = push && push->isDefault()
                 ? QKeySequence(Qt::Key_Enter).toString(QKeySequence::NativeText)
                 : QKeySequence::mnemonic(button()->text()).toString(QKeySequence::NativeText);
    }
    return text.isEmpty() ? QAccessibleWidget::text(kind) : text;
  }

  QStringList actionNames() const override {
    QStringList names;
    if (widget()->isEnabled()) names << (button()->isCheckable() ? toggleAction() : pressAction());
    return names + QAccessibleWidget::actionNames();
  }

  void doAction(const QString& name) override {
    if (name != pressAction() && name != toggleAction()) {
      QAccessibleWidget::doAction(name);
      return;
    }
    if (!widget()->isEnabled()) return;
    // Queued: the reader's call returns before the command runs, which may open a modal window
    // and wait in it. Gone with the button if it goes first.
    QMetaObject::invokeMethod(button(), &QAbstractButton::click, Qt::QueuedConnection);
  }

  QStringList keyBindingsForAction(const QString& name) const override {
    if (name == pressAction() || name == toggleAction()) {
      QString shortcut = button()->shortcut().toString(QKeySequence::NativeText);
      if (!shortcut.isEmpty()) return {shortcut};
    }
    return {};
  }

 private:
  QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

}  // namespace

QAccessibleInterface* ButtonAccessibleFactory(const QString& class_name, QObject* object) {
  // Qt asks once per class, from the most derived up, and its own interface answers for these
  // names; a class with an interface of its own (a tool button) keeps that one.
  static const QStringList kNames = {QStringLiteral("QPushButton"), QStringLiteral("QCheckBox"),
                                     QStringLiteral("QRadioButton"),
                                     QStringLiteral("QAbstractButton")};
  if (!kNames.contains(class_name)) return nullptr;
  auto* button = qobject_cast<QAbstractButton*>(object);
  if (!button) return nullptr;
  if (auto* push = qobject_cast<QPushButton*>(button); push && push->menu()) return nullptr;
  return new AccessibleButton(button);
}

}  // namespace platform::ui

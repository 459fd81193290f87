#include "platform/ui/qt/accessible_menu_item.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPointer>
#include <QStyle>
#include <QWindow>

#include "platform/ui/qt/mnemonic_text.h"

namespace platform::ui {
namespace {

// The menu bar or menu that shows the action. A menu bar's own item counts as the bar's (the bar
// also puts items that do not fit into a menu of its own). An edit field's extra item is shown by
// a new context menu each time the menu opens (the old one gone), so the newest menu holding it
// counts.
QWidget* MenuOf(const QAction* action) {
  if (action == nullptr) return nullptr;
  const QList<QObject*> holders = action->associatedObjects();
  for (QObject* holder : holders) {
    if (auto* bar = qobject_cast<QMenuBar*>(holder)) return bar;
  }
  for (auto it = holders.crbegin(); it != holders.crend(); ++it) {
    if (auto* menu = qobject_cast<QMenu*>(*it)) return menu;
  }
  return nullptr;
}

class AccessibleMenuItem final : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  explicit AccessibleMenuItem(QAction* action) : action_(action) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
  }

  bool isValid() const override { return action_ && owner(); }
  QObject* object() const override { return action_; }

  QWindow* window() const override {
    QWidget* menu = owner();
    return menu ? menu->window()->windowHandle() : nullptr;
  }

  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(owner());
  }

  // The item's popup, if it has one, is its only child.
  int childCount() const override { return action_ && action_->menu() ? 1 : 0; }

  QAccessibleInterface* child(int index) const override {
    if (index != 0 || !action_ || !action_->menu()) return nullptr;
    return QAccessible::queryAccessibleInterface(action_->menu());
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    const bool popup = child && action_ && child->role() == QAccessible::PopupMenu &&
                       child->object() == action_->menu();
    return popup ? 0 : -1;
  }

  QAccessibleInterface* childAt(int x, int y) const override {
    QAccessibleInterface* popup = child(0);
    return popup && popup->rect().contains(x, y) ? popup : nullptr;
  }

  QRect rect() const override {
    QWidget* menu = owner();
    QRect box;
    if (auto* bar = qobject_cast<QMenuBar*>(menu)) {
      box = bar->actionGeometry(action_);
    } else if (auto* popup = qobject_cast<QMenu*>(menu)) {
      box = popup->actionGeometry(action_);
    } else {
      return {};
    }
    return box.translated(menu->mapToGlobal(QPoint(0, 0)));
  }

  QAccessible::Role role() const override {
    return action_ && action_->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
  }

  QAccessible::State state() const override {
    QAccessible::State state;
    QWidget* menu = owner();
    if (!action_) return state;
    if (menu && (!menu->testAttribute(Qt::WA_WState_Visible) || !action_->isVisible())) {
      state.invisible = true;
    }
    if (auto* popup = qobject_cast<QMenu*>(menu)) {
      state.focused = popup->activeAction() == action_;
    } else if (auto* bar = qobject_cast<QMenuBar*>(menu)) {
      state.focused = bar->activeAction() == action_;
    }
    if (menu && menu->style()->styleHint(QStyle::SH_Menu_MouseTracking)) state.hotTracked = true;
    state.disabled = action_->isSeparator() || !action_->isEnabled();
    state.checked = action_->isChecked();
    state.checkable = action_->isCheckable();
    return state;
  }

  QString text(QAccessible::Text kind) const override {
    if (!action_) return {};
    if (kind == QAccessible::Name) return WithoutMnemonic(action_->text());
    if (kind == QAccessible::Accelerator) {
      const QKeySequence key = action_->shortcut();
      return key.isEmpty() ? MnemonicKeyText(action_->text()) : key.toString();
    }
    return {};
  }

  void setText(QAccessible::Text, const QString&) override {}

  QStringList actionNames() const override {
    if (!action_ || action_->isSeparator()) return {};
    return {action_->menu() ? showMenuAction() : pressAction()};
  }

  void doAction(const QString& name) override {
    if (!action_ || !action_->isEnabled()) return;
    if (name == pressAction()) {
      // Queued: the reader's call returns before the command runs, which may open a modal window
      // and wait in it. Dropped if the item goes first.
      QMetaObject::invokeMethod(action_.data(), &QAction::trigger, Qt::QueuedConnection);
    } else if (name == showMenuAction()) {
      ShowOrHidePopup();
    }
  }

  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QWidget* owner() const { return MenuOf(action_); }

  void ShowOrHidePopup() {
    QMenu* popup = action_->menu();
    if (popup && popup->isVisible()) {
      popup->hide();
    } else if (auto* bar = qobject_cast<QMenuBar*>(owner())) {
      bar->setActiveAction(action_);
    } else if (auto* menu = qobject_cast<QMenu*>(owner())) {
      menu->setActiveAction(action_);
    }
  }

  QPointer<QAction> action_;
};

}  // namespace

QAccessibleInterface* MenuItemAccessibleFactory(const QString& class_name, QObject* object) {
  // Qt asks once per class, from the most derived up; its own menus ask for their items through
  // the same query, and take what answers.
  if (class_name != QStringLiteral("QAction")) return nullptr;
  auto* action = qobject_cast<QAction*>(object);
  if (MenuOf(action) == nullptr) return nullptr;
  return new AccessibleMenuItem(action);
}

}  // namespace platform::ui

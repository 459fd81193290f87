// The screen reader's actions that choose a command from something other than a button: an item
// of the window's menu bar, an item of an edit field's context menu, a static that reports taps
// (the control window's notice line). Each action returns before the command runs, the command
// then reaches the window once, and the items read as Qt's own menus do.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <utility>
#include <vector>

#include "platform/ui/control_menu.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/qt/window_state.h"
#include "platform/ui/resource_loading.h"
#include "tests/ui/recording_dialog.h"
#include "tests/ui/ui_test_support.h"

namespace {

using ui_test::Command;
using ui_test::ControlOf;
using ui_test::HandleWhatTheActionStarted;
using ui_test::RecordingDialog;
using Action = QAccessibleActionInterface;

// The control window with its menu bar, shown.
struct ControlWindow {
  RecordingDialog dialog{102};
  QMenuBar* bar = nullptr;

  ControlWindow() {
    auto menu = platform::ui::LoadMenu(ui_test::ProgramModule(), 129);
    if (menu) dialog.SetMenuBar(*menu);
    if (!dialog.Create()) return;
    dialog.ShowWindow(true);
    bar = dialog.state().menu_bar;
    ui_test::Settle();
    dialog.commands.clear();
  }
};

// The reader's way to an item: the bar, the popup's item, the popup, the item in it.
QAccessibleInterface* MenuItem(QMenuBar* bar, int popup, int item) {
  QAccessibleInterface* top = QAccessible::queryAccessibleInterface(bar)->child(popup);
  if (top == nullptr || top->child(0) == nullptr) return nullptr;
  return top->child(0)->child(item);
}

TEST(AccessibleMenuTest, APressOnAMenuBarItemReturnsFirstThenSendsItsCommandOnce) {
  struct Case {
    int popup;
    int item;
    const char* name;
    int command;
  };
  const Case cases[] = {{0, 0, "设置...", 32771},
                        {1, 0, "用户日志", 32778},
                        {2, 0, "帮助主题...", 32780},
                        {2, 1, "关于...", 32776}};
  ControlWindow window;
  ASSERT_NE(window.bar, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window.dialog.commands.clear();
    QAccessibleInterface* item = MenuItem(window.bar, c.popup, c.item);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isValid());
    EXPECT_EQ(item->role(), QAccessible::MenuItem);
    EXPECT_EQ(item->text(QAccessible::Name), QString::fromUtf8(c.name));
    EXPECT_TRUE(item->text(QAccessible::Accelerator).isEmpty());
    QAccessible::State state = item->state();
    EXPECT_FALSE(state.disabled);
    EXPECT_TRUE(state.invisible);  // its popup is closed
    EXPECT_TRUE(state.checkable);
    // Its parent is the popup the reader came through.
    ASSERT_NE(item->parent(), nullptr);
    EXPECT_EQ(item->parent()->role(), QAccessible::PopupMenu);
    EXPECT_EQ(item->parent()->indexOfChild(item), c.item);
    ASSERT_NE(item->actionInterface(), nullptr);
    EXPECT_EQ(item->actionInterface()->actionNames(), QStringList{Action::pressAction()});

    item->actionInterface()->doAction(Action::pressAction());
    EXPECT_TRUE(window.dialog.commands.empty());
    HandleWhatTheActionStarted(window.dialog);
    EXPECT_EQ(window.dialog.commands, (std::vector<Command>{{c.command, 0}}));
  }
}

TEST(AccessibleMenuTest, TheMenuBarsItemsShowTheirPopupAndAGreyedItemSendsNothing) {
  ControlWindow window;
  ASSERT_NE(window.bar, nullptr);
  QAccessibleInterface* file = QAccessible::queryAccessibleInterface(window.bar)->child(0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->role(), QAccessible::MenuItem);
  EXPECT_EQ(file->text(QAccessible::Name), QStringLiteral("文件"));
  EXPECT_EQ(file->parent()->object(), window.bar);
  EXPECT_EQ(file->childCount(), 1);
  EXPECT_EQ(
      file->rect(),
      QRect(window.bar->mapToGlobal(window.bar->actionGeometry(window.bar->actions()[0]).topLeft()),
            window.bar->actionGeometry(window.bar->actions()[0]).size()));
  ASSERT_EQ(file->actionInterface()->actionNames(), QStringList{Action::showMenuAction()});
  QMenu* popup = window.bar->actions()[0]->menu();
  file->actionInterface()->doAction(Action::showMenuAction());
  ui_test::Settle();
  EXPECT_TRUE(popup->isVisible());
  EXPECT_TRUE(bool(file->state().focused));
  QAccessibleInterface* settings = file->child(0)->child(0);
  EXPECT_FALSE(bool(settings->state().invisible));
  EXPECT_EQ(settings->rect().topLeft(),
            popup->mapToGlobal(popup->actionGeometry(popup->actions()[0]).topLeft()));
  file->actionInterface()->doAction(Action::showMenuAction());
  ui_test::Settle();
  EXPECT_FALSE(popup->isVisible());
  EXPECT_TRUE(window.dialog.commands.empty());

  popup->actions()[0]->setEnabled(false);
  EXPECT_TRUE(bool(settings->state().disabled));
  settings->actionInterface()->doAction(Action::pressAction());
  HandleWhatTheActionStarted(window.dialog);
  EXPECT_TRUE(window.dialog.commands.empty());
}

// The reader's press on the last item of an open menu, reached through the menu as the reader
// reaches it; the menu's run goes on until the command has come.
void PressTheLastItem(QMenu* menu, const RecordingDialog& dialog, int opened, bool& pressed,
                      bool& returned_first) {
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(menu);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->childCount(), menu->actions().size());
  QAccessibleInterface* item = list->child(list->childCount() - 1);
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->isValid());
  EXPECT_EQ(item->text(QAccessible::Name), QStringLiteral("清除密码"));
  ASSERT_NE(item->parent(), nullptr);
  EXPECT_EQ(item->parent()->object(), menu);
  EXPECT_FALSE(bool(item->state().invisible));
  ASSERT_NE(item->actionInterface(), nullptr);
  item->actionInterface()->doAction(Action::pressAction());
  pressed = true;
  returned_first = dialog.commands.size() == static_cast<size_t>(opened - 1);
  QElapsedTimer clock;
  clock.start();
  while (dialog.commands.size() < static_cast<size_t>(opened) && clock.elapsed() < 5000) {
    QCoreApplication::processEvents();
  }
}

// The field's menu is made anew each time it opens; the extra item is the same action each time,
// and each time it reads as an item of the open menu and sends its command once.
TEST(AccessibleMenuTest, AnEditsExtraContextMenuItemIsPressedOnceInEachMenuOpened) {
  RecordingDialog dialog(140);
  ASSERT_TRUE(dialog.Create());
  dialog.ShowWindow(true);
  platform::ui::AddContextMenuItem(dialog.GetEdit(1005), u"清除密码", 4000);
  auto* field = qobject_cast<QLineEdit*>(ControlOf(dialog, 1005));
  ASSERT_NE(field, nullptr);
  ui_test::Settle();
  dialog.commands.clear();
  for (int opened = 1; opened <= 2; ++opened) {
    SCOPED_TRACE(opened);
    bool pressed = false;
    bool returned_first = false;
    QTimer::singleShot(0, field, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return;
      PressTheLastItem(menu, dialog, opened, pressed, returned_first);
      menu->close();
    });
    emit field->customContextMenuRequested(QPoint(4, 4));
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(returned_first);
    HandleWhatTheActionStarted(dialog);
    EXPECT_EQ(dialog.commands.size(), static_cast<size_t>(opened));
  }
  EXPECT_EQ(dialog.commands, (std::vector<Command>{{4000, 0}, {4000, 0}}));
}

TEST(AccessibleStaticTest, APressOnTheNoticeLineReturnsFirstThenIsOneTap) {
  RecordingDialog dialog(102);
  ASSERT_TRUE(dialog.Create());
  dialog.ShowWindow(true);
  dialog.SetDlgItemText(206, u"匿名登录已开启");
  ui_test::Settle();
  dialog.commands.clear();
  QAccessibleInterface* notice = QAccessible::queryAccessibleInterface(ControlOf(dialog, 206));
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->role(), QAccessible::StaticText);
  EXPECT_EQ(notice->text(QAccessible::Name), QStringLiteral("匿名登录已开启"));
  ASSERT_EQ(notice->actionInterface()->actionNames(), QStringList{Action::pressAction()});
  notice->actionInterface()->doAction(Action::pressAction());
  EXPECT_TRUE(dialog.commands.empty());
  HandleWhatTheActionStarted(dialog);
  EXPECT_EQ(dialog.commands, (std::vector<Command>{{206, platform::ui::kClicked}}));

  // A label that reports no taps ("状态：") offers no press and does nothing on one.
  QAccessibleInterface* label = QAccessible::queryAccessibleInterface(ControlOf(dialog, 204));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(QAccessible::Name), QStringLiteral("状态："));
  ASSERT_NE(label->actionInterface(), nullptr);
  EXPECT_TRUE(label->actionInterface()->actionNames().isEmpty());
  label->actionInterface()->doAction(Action::pressAction());
  HandleWhatTheActionStarted(dialog);
  EXPECT_EQ(dialog.commands.size(), 1u);
}

}  // namespace

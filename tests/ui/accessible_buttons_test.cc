// Buttons as a screen reader has them (Qt's accessibility interface, the one the AT-SPI bridge
// serves): the role, name and states it reads, and its actions, each of which reaches the window
// as exactly one click command; a check set by the program sends none.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCoreApplication>
#include <utility>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "tests/ui/recording_dialog.h"
#include "tests/ui/ui_test_support.h"

namespace {

using ui_test::Command;
using ui_test::ControlOf;
using ui_test::HandleWhatTheActionStarted;
using ui_test::RecordingDialog;

// Qt's accessibility cache owns the interface, so callers neither delete it nor use it once the
// control is gone.
QAccessibleInterface* Accessible(const RecordingDialog& dialog, int id) {
  return QAccessible::queryAccessibleInterface(ControlOf(dialog, id));
}

TEST(AccessibleButtonTest, EachActionIsOneClickCommandAndTheStatesReadAsBefore) {
  struct Case {
    const char* name;
    uint16_t dialog;
    int id;
    QAccessible::Role role;
    // A pointer to the function, since Qt hands out each action name through a static function;
    // the test calls it where the name is needed.
    const QString& (*action)();
    bool checked_after;
  };
  const Case cases[] = {
      {"push button 就绪", 102, 1003, QAccessible::Button, &QAccessibleActionInterface::pressAction,
       false},
      {"radio button 用户日志", 102, 1013, QAccessible::RadioButton,
       &QAccessibleActionInterface::toggleAction, true},
      {"radio button 活动日志", 102, 1012, QAccessible::RadioButton,
       &QAccessibleActionInterface::toggleAction, true},
      {"check box 允许匿名登录", 134, 1010, QAccessible::CheckBox,
       &QAccessibleActionInterface::toggleAction, true},
      {"check box 程序运行后,服务器上线。", 135, 1010, QAccessible::CheckBox,
       &QAccessibleActionInterface::toggleAction, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingDialog dialog(c.dialog);
    ASSERT_TRUE(dialog.Create());
    dialog.ShowWindow(true);
    // The 1012 row must start unchecked, or the toggle would have nothing to change. Checking
    // 1013, the other button of the group, turns 1012 off.
    if (c.id == 1012) dialog.CheckRadioButton(1012, 1013, 1013);
    ui_test::Settle();
    // Settling first and clearing after drops whatever opening the window recorded, so the
    // comparison below sees only commands that came from the action.
    dialog.commands.clear();

    QAccessibleInterface* button = Accessible(dialog, c.id);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->role(), c.role);
    // The expected name is the control's own text; the row's name only labels a failure.
    EXPECT_EQ(button->text(QAccessible::Name).toStdU16String(), dialog.GetDlgItemText(c.id));
    QAccessible::State state = button->state();
    EXPECT_EQ(bool(state.checkable), c.role != QAccessible::Button);
    EXPECT_FALSE(state.checked);
    EXPECT_TRUE(state.focusable);
    QAccessibleActionInterface* actions = button->actionInterface();
    ASSERT_NE(actions, nullptr);
    // The reader's first action is the click; setting the focus stays on offer.
    ASSERT_FALSE(actions->actionNames().isEmpty());
    EXPECT_EQ(actions->actionNames().front(), c.action());
    EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::setFocusAction()));

    actions->doAction(c.action());
    // Nothing has run yet: the reader's call returns first, also when the command opens a window.
    EXPECT_TRUE(dialog.commands.empty());
    HandleWhatTheActionStarted(dialog);
    // Comparing the whole list catches a doubled command as well as a missing one. For the first
    // row it must be exactly {1003, kClicked}.
    EXPECT_EQ(dialog.commands, (std::vector<Command>{{c.id, platform::ui::kClicked}}));
    // The check is read twice, through the dialog and through the reader's interface, so the two
    // can't drift apart. A push button stays unchecked in both.
    EXPECT_EQ(dialog.IsDlgButtonChecked(c.id), c.checked_after);
    EXPECT_EQ(bool(button->state().checked), c.checked_after);
    if (c.role == QAccessible::RadioButton) {
      EXPECT_FALSE(dialog.IsDlgButtonChecked(c.id == 1012 ? 1013 : 1012));
    }
  }
}

TEST(AccessibleButtonTest, ChecksSetByTheProgramSendNoCommand) {
  RecordingDialog window(102);
  ASSERT_TRUE(window.Create());
  RecordingDialog page(134);
  ASSERT_TRUE(page.Create());
  // The radio check goes to 1013, then to 1012, then back to 1013 by CheckDlgButton alone. As 1012
  // must end up off, that single call has to clear the rest of the group too.
  window.CheckRadioButton(1012, 1013, 1013);
  window.CheckRadioButton(1012, 1013, 1012);
  window.CheckDlgButton(1013, true);
  page.CheckDlgButton(1010, true);
  page.GetButton(1010).SetCheck(false);
  // Gives a command that was merely queued time to arrive; without this the empty lists would
  // prove little.
  ui_test::Settle();
  EXPECT_TRUE(window.commands.empty());
  EXPECT_TRUE(page.commands.empty());
  EXPECT_TRUE(window.IsDlgButtonChecked(1013));
  EXPECT_FALSE(window.IsDlgButtonChecked(1012));
  EXPECT_TRUE(bool(Accessible(window, 1013)->state().checked));
  EXPECT_FALSE(bool(Accessible(page, 1010)->state().checked));
}

TEST(AccessibleButtonTest, ADisabledButtonOffersNoClickAndIgnoresOne) {
  RecordingDialog page(134);
  ASSERT_TRUE(page.Create());
  page.ShowWindow(true);
  for (int id : {1004, 1010}) {
    SCOPED_TRACE(id);
    page.GetDlgItem(id).EnableWindow(false);
    QAccessibleInterface* button = Accessible(page, id);
    EXPECT_TRUE(button->actionInterface()->actionNames().isEmpty());
    // Both actions go to both controls, so the one that fits each control is among them. The calls
    // must be harmless even though no action is offered.
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    button->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  }
  ui_test::Settle();
  EXPECT_TRUE(page.commands.empty());
  EXPECT_FALSE(page.IsDlgButtonChecked(1010));
}

TEST(AccessibleButtonTest, NamesLeaveOutTheShortcutMarkAndTheDefaultButtonSaysSo) {
  RecordingDialog about(100);
  ASSERT_TRUE(about.Create());
  QAccessibleInterface* ok = Accessible(about, IDOK);
  EXPECT_EQ(ok->text(QAccessible::Name), QStringLiteral("确定"));
  EXPECT_TRUE(bool(ok->state().defaultButton));
  struct Case {
    const char16_t* caption;
    const char* heard;
  };
  // A single mark vanishes, a doubled one reads as one "&", and a mark with no character after it
  // stays. The same interface is asked each time, so the name has to follow the current caption.
  for (Case c : {Case{u"开&始", "开始"}, Case{u"A && B", "A & B"}, Case{u"停止&", "停止&"}}) {
    about.SetDlgItemText(IDOK, c.caption);
    EXPECT_EQ(ok->text(QAccessible::Name), QString::fromUtf8(c.heard));
  }
}

}  // namespace

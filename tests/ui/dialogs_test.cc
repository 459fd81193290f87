// Dialogs built from the program's templates: their controls, stacking, tab order and groups, the
// dialog font's units, command routing through a message map and the menu bar, modal runs,
// timers and message boxes.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <atomic>
#include <thread>

#include "platform/sound.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt/control_factory.h"
#include "platform/ui/qt/list_box_widget.h"
#include "platform/ui/qt/static_widget.h"
#include "platform/ui/resource_loading.h"
#include "tests/ui/ui_test_support.h"

namespace {

using platform::ui::Dialog;
using ui_test::ControlOf;
using ui_test::Widget;

// Turns dialog templates into live Qt widgets and compares what the widgets do with what the
// dialog reports. The probe class is the recorder: a click, menu action or posted command goes
// through its message map to a handler that notes the command or ends the run, and timer ticks are
// noted the same way. Tests call Create before they touch a control, while posting and DoModal
// also work on a dialog not yet created. Where Qt finishes work in its event loop, Settle comes
// before the check. The message box test uses process-wide hooks instead and takes them out again.
class ProbeDialog final : public Dialog {
 public:
  explicit ProbeDialog(uint16_t id) : Dialog(ui_test::ProgramModule(), id) {}

  std::vector<int> commands;
  std::vector<int> timer_ticks;
  bool user_log_checked = false;

  void OnStart() { commands.push_back(1003); }
  void OnSettings() { commands.push_back(32771); }
  void OnEndSeven() { EndDialog(7); }
  void OnTimerStop() { KillTimer(27); }
  // This and UpdateTraffic answer from one flag with opposite values, so one of the two menu items
  // is checked at a time and a swapped or skipped query shows up.
  void UpdateUserLog(platform::ui::CommandState& state) { state.checked = user_log_checked; }
  void UpdateTraffic(platform::ui::CommandState& state) { state.checked = !user_log_checked; }

  // Static, so one table serves every probe and the pointer given out by message_map() stays valid
  // for as long as any dialog lives.
  static const platform::ui::MessageMap<ProbeDialog> kMessageMap;

 protected:
  const platform::ui::MessageMapBase* message_map() const override { return &kMessageMap; }
  void OnTimer(int id) override {
    timer_ticks.push_back(id);
    // The third tick ends the run with 27, a result that no command handler here gives, so the
    // caller can tell that the timer ended it.
    if (timer_ticks.size() == 3) EndDialog(27);
  }
};

// The first list maps command ids to handlers, the second maps menu ids to state queries. An id in
// neither list, such as 1017, reaches no handler of this class.
const platform::ui::MessageMap<ProbeDialog> ProbeDialog::kMessageMap{
    {{1003, &ProbeDialog::OnStart},
     {32771, &ProbeDialog::OnSettings},
     {4000, &ProbeDialog::OnEndSeven}},
    {{32778, &ProbeDialog::UpdateUserLog}, {32779, &ProbeDialog::UpdateTraffic}}};

TEST(DialogTest, BaseUnitsOfTheDialogFontAreTheDevicesOnes) {
  ProbeDialog dialog(102);
  ASSERT_TRUE(dialog.Create());
  // A horizontal unit is a quarter of the first number and a vertical unit an eighth of the
  // second: 156 * 6 / 4 = 234, and 166 * 13 / 8 = 269.75, which rounds to 270.
  EXPECT_EQ(dialog.base_units(), (platform::ui::BaseUnits{6, 13}));
  // 156 x 166 units: 234 x 270 pixels, as on the device.
  EXPECT_EQ(dialog.client_size(), (platform::ui::Size{234, 270}));
}

// A window of its own takes the size of the template it is arranged by, unless its window manager
// has maximised it (a phone's compositor maximises every window, and gives no size back after a
// turn).
TEST(DialogTest, FittingATemplateResizesAWindowUnlessItIsMaximised) {
  Dialog dialog(ui_test::ProgramModule(), 150);
  ASSERT_TRUE(dialog.Create());
  QWidget* window = ui_test::Widget(dialog);
  window->show();
  const platform::ui::Rect landscape = dialog.MapDialogRect(0, 0, 210, 118);
  dialog.FitTemplate(151);
  EXPECT_EQ(dialog.client_size(), landscape.size());
  window->showMaximized();
  ui_test::Settle();
  // Stops here if the platform did not maximise the window, since the next check would then say
  // nothing about maximised windows.
  ASSERT_TRUE(window->isMaximized());
  const platform::ui::Size maximised = dialog.client_size();
  dialog.FitTemplate(150);
  EXPECT_EQ(dialog.client_size(), maximised);
  window->showNormal();
  ui_test::Settle();
  // The same call that had no effect while maximised must work again now, so the refusal depends
  // on the window's present state and leaves nothing behind.
  dialog.FitTemplate(150);
  EXPECT_EQ(dialog.client_size(), dialog.MapDialogRect(0, 0, 156, 182).size());
}

TEST(DialogTest, ControlsAreBuiltInTemplateOrderAtTheirRectangles) {
  for (uint16_t id : {102, 103, 134, 215, 135, 216, 136, 217, 140, 100, 101}) {
    SCOPED_TRACE(id);
    ProbeDialog dialog(id);
    ASSERT_TRUE(dialog.Create());
    auto t = platform::ui::LoadDialogTemplate(ui_test::ProgramModule(), id);
    // Must hold before the loop, which uses the template's item index as the control index.
    ASSERT_EQ(dialog.control_count(), static_cast<int>(t->items.size()));
    for (size_t i = 0; i < t->items.size(); ++i) {
      const auto& item = t->items[i];
      platform::ui::Control control = dialog.ControlAt(static_cast<int>(i));
      EXPECT_EQ(control.id(), item.id);
      EXPECT_EQ(control.GetRect(), dialog.MapDialogRect(item.x, item.y, item.cx, item.cy));
    }
  }
}

TEST(DialogTest, ControlKindsFollowClassAndStyle) {
  ProbeDialog main_window(102);
  ASSERT_TRUE(main_window.Create());
  struct Case {
    int id;
    const char* kind;
    bool (*is)(QWidget*);
  };
  // The lambdas capture nothing, so they convert to the plain function pointer in Case. Both kinds
  // of cast give null for a null widget, so a missing control fails its row instead of passing.
  const Case cases[] = {
      {1001, "list box",
       [](QWidget* w) { return dynamic_cast<platform::ui::ListBoxWidget*>(w) != nullptr; }},
      {1003, "push button", [](QWidget* w) { return qobject_cast<QPushButton*>(w) != nullptr; }},
      {204, "static",
       [](QWidget* w) { return dynamic_cast<platform::ui::StaticWidget*>(w) != nullptr; }},
      {1005, "read-only edit",
       [](QWidget* w) {
         auto* e = qobject_cast<QLineEdit*>(w);
         return e && e->isReadOnly() && !e->hasFrame();
       }},
      {1012, "radio button", [](QWidget* w) { return qobject_cast<QRadioButton*>(w) != nullptr; }},
      {200, "group box", [](QWidget* w) { return qobject_cast<QGroupBox*>(w) != nullptr; }},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.is(ControlOf(main_window, c.id))) << c.id << " is no " << c.kind;
  }
  EXPECT_EQ(main_window.GetDlgItemText(1003), u"就绪");
  EXPECT_EQ(main_window.GetDlgItemText(200), u"服务器状态");

  ProbeDialog account(140);
  ASSERT_TRUE(account.Create());
  EXPECT_EQ(qobject_cast<QLineEdit*>(ControlOf(account, 1005))->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(qobject_cast<QCheckBox*>(ControlOf(account, 1014)));
  EXPECT_EQ(account.FindControl(0xFFFF, 1), account.ControlAt(account.control_count() - 1));
}

TEST(DialogTest, FirstTemplateControlLiesOnTopAndTabOrderIsTemplateOrder) {
  ProbeDialog dialog(102);
  ASSERT_TRUE(dialog.Create());
  // Qt stacks children in the order of children(): later is higher.
  QObjectList stack = Widget(dialog)->children();
  // indexOf gives -1 for a widget that is not a direct child, which would rank it below every real
  // child.
  auto height = [&](int id) { return stack.indexOf(ControlOf(dialog, id)); };
  EXPECT_GT(height(204), height(200));  // the labels lie above the group box that frames them
  EXPECT_GT(height(1001), height(1003));

  std::vector<QWidget*> expected;
  for (int i = 0; i < dialog.control_count(); ++i) {
    QWidget* control = platform::ui::ControlWidget(dialog.ControlAt(i));
    // Tests the bit, not equality, because policies such as Qt::StrongFocus contain TabFocus
    // together with other bits.
    if (control->focusPolicy() & Qt::TabFocus) expected.push_back(control);
  }
  ASSERT_GE(expected.size(), 5u);
  EXPECT_EQ(expected.front(), ControlOf(dialog, 1001));
  // Qt's focus chain also holds widgets that Tab skips, so the inner loop passes over them before
  // comparing. The chain is a ring; the step from the last control back to the first is not
  // compared.
  for (size_t i = 0; i + 1 < expected.size(); ++i) {
    QWidget* next = expected[i]->nextInFocusChain();
    while (next && !(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
    EXPECT_EQ(next, expected[i + 1]) << "after control " << i;
  }
}

TEST(DialogTest, RadioButtonsExcludeEachOtherWithinTheirGroup) {
  for (uint16_t id : {102, 140}) {
    ProbeDialog dialog(id);
    ASSERT_TRUE(dialog.Create());
    dialog.ShowWindow(true);
    auto* first = qobject_cast<QRadioButton*>(ControlOf(dialog, 1012));
    auto* second = qobject_cast<QRadioButton*>(ControlOf(dialog, 1013));
    // click() takes the user's path through Qt's own exclusion, while CheckRadioButton below takes
    // the program's path. Both must leave exactly one of the pair checked.
    first->click();
    EXPECT_TRUE(dialog.IsDlgButtonChecked(1012));
    second->click();
    EXPECT_TRUE(dialog.IsDlgButtonChecked(1013));
    EXPECT_FALSE(dialog.IsDlgButtonChecked(1012)) << id;
    dialog.CheckRadioButton(1012, 1013, 1012);
    EXPECT_TRUE(dialog.IsDlgButtonChecked(1012));
    EXPECT_FALSE(dialog.IsDlgButtonChecked(1013));
  }
}

TEST(DialogTest, DigitsOnlyEditsRefuseOtherTypedCharacters) {
  ProbeDialog dialog(135);
  ASSERT_TRUE(dialog.Create());
  auto* port = qobject_cast<QLineEdit*>(ControlOf(dialog, 1000));
  for (QChar c : QStringLiteral("2x1 -")) {
    // The key code is 0 because the typed character travels in the event's text. sendEvent
    // delivers at once and does not take ownership, so an event on the stack works and the edit
    // needs no focus.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(port, &press);
  }
  EXPECT_EQ(port->text(), QStringLiteral("21"));
  // Text put in by the program (or pasted) is not filtered.
  dialog.SetDlgItemText(1000, u"21abc");
  EXPECT_EQ(dialog.GetDlgItemText(1000), u"21abc");
}

TEST(DialogTest, StaticsAndListsExpandTabsAtTheSameStops) {
  ProbeDialog page(134);
  ASSERT_TRUE(page.Create());
  auto* list = dynamic_cast<platform::ui::ListBoxWidget*>(ControlOf(page, 1001));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->tab_stop_distance(), platform::ui::DefaultTabStopPixels(page.base_units()));
  // Pins the number as well, because the check above would still pass if the list and the shared
  // function changed together.
  EXPECT_EQ(list->tab_stop_distance(), 48);  // 32 horizontal units of 6 / 4 pixels
}

TEST(DialogTest, CommandsFromControlsAndMenusReachTheMessageMap) {
  ProbeDialog dialog(102);
  auto menu = platform::ui::LoadMenu(ui_test::ProgramModule(), 129);
  ASSERT_TRUE(menu);
  dialog.SetMenuBar(*menu);
  ASSERT_TRUE(dialog.Create());
  dialog.ShowWindow(true);
  dialog.GetButton(1003).Click();
  QMenuBar* bar = dialog.state().menu_bar;
  QMenu* file = bar->actions()[0]->menu();
  file->actions()[0]->trigger();
  dialog.SendCommand(1017);  // no handler: ignored
  // No events are processed between the click, the menu action and this check, so the handlers
  // must have run inside those calls, in that order.
  EXPECT_EQ(dialog.commands, (std::vector<int>{1003, 32771}));

  // Check marks come from the command-state query each time the menu opens.
  QMenu* view = bar->actions()[1]->menu();
  for (bool user_log : {true, false}) {
    dialog.user_log_checked = user_log;
    // popup() returns at once, unlike exec(), and announces the opening, which is when the marks
    // are refreshed. The second pass flips the flag, so marks left from the first opening would
    // fail.
    view->popup(QPoint(0, 0));
    ui_test::Settle();
    EXPECT_EQ(view->actions()[0]->isChecked(), user_log);
    EXPECT_EQ(view->actions()[1]->isChecked(), !user_log);
    view->hide();
    EXPECT_EQ(dialog.MenuItemState(32778)->checked, user_log);
    EXPECT_EQ(dialog.MenuItemState(32779)->checked, !user_log);
  }
}

TEST(DialogTest, ModalRunReturnsTheResultGivenToEndDialog) {
  struct Case {
    int command;
    int result;
  };
  // Only 4000 has a map entry, and its handler ends the run with 7. IDCANCEL and IDOK have none,
  // so the base dialog must end the run with the id itself.
  for (Case c : {Case{4000, 7}, Case{IDCANCEL, IDCANCEL}, Case{IDOK, IDOK}}) {
    ProbeDialog dialog(140);
    // Posted from another thread before the run starts; handled inside it.
    std::thread poster([&] { dialog.PostMessage(platform::WM_COMMAND, c.command, 0); });
    // Joining first means the command is already waiting when the run starts, so the test does not
    // depend on thread timing.
    poster.join();
    EXPECT_EQ(dialog.DoModal(), c.result);
    EXPECT_FALSE(dialog.IsWindowVisible());
  }
}

TEST(DialogTest, HidingDoesNotEndTheModalRunAndTimersTickById) {
  ProbeDialog dialog(102);
  dialog.PostMessage(platform::WM_COMMAND, 1016, 0);
  ASSERT_TRUE(dialog.Create());
  // Queued, so the lambda runs inside DoModal's event loop. Hiding a QDialog ends its exec(), and
  // this run must outlast that to reach the ticks.
  QMetaObject::invokeMethod(
      Widget(dialog),
      [&] {
        dialog.ShowWindow(false);
        dialog.SetTimer(27, 1);
        dialog.SetTimer(28, 1);
        // Killed before control returns to the event loop, so timer 28 never gets to tick; a 28 in
        // timer_ticks would mean the kill hit the wrong id or none.
        dialog.KillTimer(28);
      },
      Qt::QueuedConnection);
  EXPECT_EQ(dialog.DoModal(), 27);  // ended by the third tick of timer 27
  EXPECT_EQ(dialog.timer_ticks, (std::vector<int>{27, 27, 27}));
}

TEST(MessageBoxTest, ExclamationBoxSoundsAndShowsItsTexts) {
  static std::atomic<int> sounds{0};
  platform::SetExclamationSoundHook([] { ++sounds; });
  std::u16string shown_text, shown_caption;
  unsigned shown_type = 0;
  platform::ui::SetMessageBoxHook(
      [&](std::u16string_view text, std::u16string_view caption, unsigned type) {
        // Copies the text, since a view need not stay valid after the hook returns.
        shown_text = text;
        shown_caption = caption;
        shown_type = type;
        return 1;
      });
  int result =
      platform::ui::MessageBox(nullptr, u"在使用 Brivo ftp server 之前，请开启你的网络。", u"警告",
                               platform::ui::kMbIconExclamation | platform::ui::kMbOk);
  // The hook holds references to this test's locals, so it must be gone before they are.
  platform::ui::SetMessageBoxHook(nullptr);
  platform::SetExclamationSoundHook(nullptr);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(shown_text, u"在使用 Brivo ftp server 之前，请开启你的网络。");
  EXPECT_EQ(shown_caption, u"警告");
  // kMbOk is zero, so adding it leaves the icon flag alone in the type.
  EXPECT_EQ(shown_type, platform::ui::kMbIconExclamation);
  EXPECT_EQ(sounds.load(), 1);
}

}  // namespace

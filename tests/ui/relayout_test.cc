// Switching a dialog between its templates: rectangles, texts, list selections, skipped items,
// and templates that are cut off or malformed.
#include "platform/ui/relayout.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>

#include "platform/ui/dialog.h"
#include "platform/ui/resource_loading.h"
#include "platform/ui/window_styles.h"
#include "tests/ui/ui_test_support.h"

namespace {

using platform::ui::Dialog;

using platform::ui::Rect;

// Lists the rectangles in ControlAt order, so an entry can be found again with Control::index()
// and two lists can be compared whole.
std::vector<Rect> Geometries(const Dialog& dialog) {
  std::vector<Rect> places;
  for (int i = 0; i < dialog.control_count(); ++i) places.push_back(dialog.ControlAt(i).GetRect());
  return places;
}

// Each pair is relaid on a live dialog, and the target template, loaded separately, supplies the
// expected values.
TEST(RelayoutTest, ControlsTakeTheOtherTemplatesRectanglesAndTexts) {
  struct Case {
    uint16_t from, to;
  };
  for (Case c : {Case{102, 103}, Case{103, 102}, Case{134, 215}, Case{135, 216}, Case{217, 136}}) {
    SCOPED_TRACE(c.to);
    Dialog dialog(ui_test::ProgramModule(), c.from);
    ASSERT_TRUE(dialog.Create());
    // Texts the program changed at run time: buttons and statics get the template's back.
    for (int i = 0; i < dialog.control_count(); ++i) {
      // After this no control shows its template text, so a match further down can only come from
      // the relayout.
      dialog.ControlAt(i).SetWindowText(u"changed");
    }
    platform::ui::RelayoutFromTemplate(ui_test::ProgramModule(), dialog, c.to);
    auto t = platform::ui::LoadDialogTemplate(ui_test::ProgramModule(), c.to);
    for (const auto& item : t->items) {
      platform::ui::Control control = dialog.GetDlgItem(item.id);
      ASSERT_TRUE(control) << item.id;
      // Template rectangles are in dialog units, and MapDialogRect turns them into the units
      // GetRect reports.
      EXPECT_EQ(control.GetRect(), dialog.MapDialogRect(item.x, item.y, item.cx, item.cy))
          << item.id;
      // An edit field holds what the user typed, so its text must survive; every other control
      // takes the template's title, which is empty for a list box.
      bool edit = item.window_class.number == CLASS_EDIT;
      EXPECT_EQ(dialog.GetDlgItemText(item.id), edit ? u"changed" : item.title.text) << item.id;
    }
  }
  Dialog network(ui_test::ProgramModule(), 135);
  ASSERT_TRUE(network.Create());
  // Template 135 has "(21)" in this label and 216 does not, so the literal below shows the switch
  // without relying on the template reader.
  platform::ui::RelayoutFromTemplate(ui_test::ProgramModule(), network, 216);
  EXPECT_EQ(network.GetDlgItemText(200), u"侦听端口：");
}

TEST(RelayoutTest, ListSelectionSurvivesAndStaysInView) {
  Dialog dialog(ui_test::ProgramModule(), 102);
  ASSERT_TRUE(dialog.Create());
  dialog.ShowWindow(true);
  platform::ui::ListBox list = dialog.GetListBox(1001);
  ASSERT_TRUE(list);
  for (int i = 0; i < 40; ++i) list.AddString(u"192.168.1.33: NOOP");
  list.SetCurSel(30);
  list.SetCurSel(0);
  list.SetCurSel(30);
  // Scrolls the selected line out of view without changing the selection. The check that follows
  // proves it is hidden, so its being visible at the end is the relayout's doing.
  dynamic_cast<QAbstractItemView*>(ui_test::ControlOf(dialog, 1001))->scrollToTop();
  EXPECT_FALSE(list.IsLineVisible(30));
  platform::ui::RelayoutFromTemplate(ui_test::ProgramModule(), dialog, 103);
  ui_test::Settle();
  EXPECT_EQ(list.GetCurSel(), 30);
  EXPECT_TRUE(list.IsLineVisible(30));
}

TEST(RelayoutTest, ItemsWithoutAControlAreSkipped) {
  // The account dialog shares 1000, 1005, 1012 and 1013 with the control window's templates.
  Dialog account(ui_test::ProgramModule(), 140);
  ASSERT_TRUE(account.Create());
  auto before = Geometries(account);
  platform::ui::RelayoutFromTemplate(ui_test::ProgramModule(), account, 103);
  auto t = platform::ui::LoadDialogTemplate(ui_test::ProgramModule(), 103);
  for (const auto& item : t->items) {
    // Template 103 also has items the account dialog lacks, such as 1001 and 1003; for those the
    // lookup gives an empty control, which tests false.
    if (platform::ui::Control control = account.GetDlgItem(item.id)) {
      EXPECT_EQ(control.GetRect(), account.MapDialogRect(item.x, item.y, item.cx, item.cy));
    }
  }
  // The opposite case: 1014 and 2 exist in the dialog but not in template 103, so they must stay
  // where they were.
  for (int id : {1014, 2}) {
    platform::ui::Control control = account.GetDlgItem(id);
    EXPECT_EQ(control.GetRect(), before[control.index()]) << id;
  }
}

// Both labels carry the id 0xFFFF, so the id alone cannot tell them apart; the second argument of
// FindControl picks the first or second of them. Matching by id only would put both on one item's
// rectangle.
TEST(RelayoutTest, UnnamedStaticsEachTakeTheirOwnItem) {
  Dialog account(ui_test::ProgramModule(), 140);
  ASSERT_TRUE(account.Create());
  account.FindControl(0xFFFF, 0).MoveWindow({0, 0, 1, 1});
  account.FindControl(0xFFFF, 1).MoveWindow({0, 0, 1, 1});
  platform::ui::RelayoutFromTemplate(ui_test::ProgramModule(), account, 140);
  EXPECT_EQ(account.FindControl(0xFFFF, 0).GetRect(), account.MapDialogRect(6, 42, 34, 8));
  EXPECT_EQ(account.FindControl(0xFFFF, 1).GetRect(), account.MapDialogRect(7, 24, 28, 8));
  // A lookup by the shared id finds the first of the two, the password label.
  EXPECT_EQ(account.GetDlgItemText(0xFFFF), u"密码：");
}

// Every cut of template 103, and a missing template, leave the window exactly as it was.
TEST(RelayoutTest, CutOffOrMissingTemplatesChangeNothing) {
  auto whole = ui_test::ProgramModule().Find(RT_DIALOG, 103);
  ASSERT_TRUE(whole);
  Dialog dialog(ui_test::ProgramModule(), 102);
  ASSERT_TRUE(dialog.Create());
  // Neither template has this text on 1003 (both say 就绪), so a relayout that stops halfway would
  // show in the text even if no rectangle had moved.
  dialog.SetDlgItemText(1003, u"停止");
  auto before = Geometries(dialog);
  for (size_t length = 0; length < whole->size(); ++length) {
    ui_test::ResBuilder res;
    res.Add(RT_DIALOG, 103, whole->first(length));
    platform::ui::ResourceModule cut(res.bytes());
    platform::ui::RelayoutFromTemplate(cut, dialog, 103);
    ASSERT_EQ(Geometries(dialog), before) << "cut at " << length;
    ASSERT_EQ(dialog.GetDlgItemText(1003), u"停止") << "cut at " << length;
  }
  platform::ui::RelayoutFromTemplate(ui_test::ProgramModule(), dialog, 4711);
  EXPECT_EQ(Geometries(dialog), before);
}

}  // namespace

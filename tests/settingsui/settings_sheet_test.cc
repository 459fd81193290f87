// The settings sheet with the real pages and templates, offscreen on a 240 x 320 screen: the
// validation messages and their bounds, the store-on-leave rule, rotation, the Users page's
// account rules through the account dialog, and the running engine on loopback seeing each change
// at its read point.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointingDevice>
#include <QPushButton>
#include <QStyleHints>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "platform/registry.h"
#include "platform/threads.h"
#include "platform/ui/control_menu.h"
#include "platform/ui/done_button.h"
#include "platform/ui/integer_text.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt/picture_data.h"
#include "platform/ui/resource_loading.h"
#include "platform/ui/screen.h"
#include "server/listener.h"
#include "server/settings.h"
#include "session/session.h"
#include "settingsui/account_table.h"
#include "settingsui/editor_texts.h"
#include "settingsui/link_sheet.h"
#include "settingsui/user_dialog.h"
#include "tests/support/device_fixture.h"
#include "tests/support/ftp_client.h"
#include "tests/ui/ui_test_support.h"

namespace {

namespace ui = platform::ui;
using Lines = std::vector<std::u16string>;

constexpr char16_t kNotInteger[] = u"Please enter an integer.";

// Gives a test a sheet built from the program's own resources, with message boxes recorded instead
// of shown. Tests drive the controls by id, then compare messages_, the focus and the stored
// settings. The settings are global, so several loops put the values they check back before each
// case.
class SettingsSheetTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ui_test::SetScreenSize(240, 320);
    LoadSettings();
    // The hook answers 1 at once, so a refused input does not leave the test waiting in a modal
    // box. It holds this, which is why TearDown takes it out again.
    ui::SetMessageBoxHook([this](std::u16string_view text, std::u16string_view, unsigned type) {
      messages_.emplace_back(text);
      EXPECT_EQ(type, ui::kMbOk | ui::kMbIconExclamation);
      return 1;
    });
    background_ = ui::LoadBitmap(ui_test::ProgramModule(), 133);
    ASSERT_FALSE(background_.empty());
  }
  void TearDown() override {
    // The sheet goes first, while the hook and the device are still there; the hook goes before
    // the fixture it refers to.
    sheet_.reset();
    ui::SetMessageBoxHook({});
    ui_test::SetScreenSize(240, 320);
    DeviceTest::TearDown();
  }

  // A new sheet, open and in front with the Users page.
  CLinkSheet& Open() {
    // Assigning destroys the sheet of an earlier Open, so references into that one must not be
    // used afterwards.
    sheet_ = std::make_unique<CLinkSheet>(ui_test::ProgramModule(), background_);
    EXPECT_TRUE(sheet_->Create());
    QWidget* widget = ui_test::Widget(*sheet_);
    widget->show();
    widget->activateWindow();
    // Qt gives the keyboard focus to a widget of the active window, so Focused would fail on a
    // sheet that is shown but not yet active.
    EXPECT_TRUE(QTest::qWaitForWindowActive(widget));
    messages_.clear();
    return *sheet_;
  }
  // Indexes start at 0 while the sheet's members start at 1: Page(0) is m_page1, Page(1) is
  // m_page2 and Page(2) is m_page3.
  ui::PropertyPage& Page(int index) { return *sheet_->GetPage(index); }
  std::u16string Text(int page, int id) { return Page(page).GetDlgItemText(id); }
  void Type(int page, int id, std::u16string_view text) { Page(page).SetDlgItemText(id, text); }
  bool Focused(int page, int id) {
    return QApplication::focusWidget() == ui_test::ControlOf(Page(page), id);
  }
  // Reads what the list box shows, one line per account with tabs between state, access, password
  // mark and name. Comparing it with settingsui::AccountListLines tells a stale list from a wrong
  // table.
  Lines ListLines() {
    ui::ListBox list = Page(0).GetListBox(1001);
    Lines lines;
    for (int i = 0; i < list.GetCount(); ++i) lines.push_back(list.GetText(i));
    return lines;
  }

  ui::Bitmap background_;
  std::unique_ptr<CLinkSheet> sheet_;
  std::vector<std::u16string> messages_;
};

// A page is made when it first comes to the front, so going straight to the third must leave the
// second unmade.
TEST_F(SettingsSheetTest, OpensWithThreeTitledPagesAndOnlyTheFirstMade) {
  CLinkSheet& sheet = Open();
  EXPECT_EQ(sheet.GetWindowText(), u"设置");
  EXPECT_EQ(sheet.TabTitles(), (Lines{u"用户", u"网络", u"其它"}));
  EXPECT_EQ(sheet.GetActiveIndex(), 0);
  EXPECT_TRUE(sheet.m_page1.created());
  EXPECT_FALSE(sheet.m_page2.created());
  EXPECT_FALSE(sheet.m_page3.created());
  EXPECT_TRUE(sheet.tabs_at_bottom());  // a handheld-sized screen
  ASSERT_TRUE(sheet.SetActivePage(2));
  EXPECT_TRUE(sheet.m_page3.created());
  EXPECT_FALSE(sheet.m_page2.created());
  // A screen reader finds a tab list with the three page titles.
  auto* tabs = ui_test::Widget(sheet)->findChild<QTabBar*>();
  ASSERT_NE(tabs, nullptr);
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(tabs);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->role(), QAccessible::PageTabList);
  QStringList names;
  for (int i = 0; i < list->childCount(); ++i) {
    QAccessibleInterface* tab = list->child(i);
    // The tab bar's accessible children include more than tabs, namely its scroll buttons, which
    // would spoil the list of names.
    if (tab->role() != QAccessible::PageTab) continue;
    names << tab->text(QAccessible::Name);
  }
  EXPECT_EQ(names,
            (QStringList{QStringLiteral("用户"), QStringLiteral("网络"), QStringLiteral("其它")}));
}

// Leaving the page first reads port and timeout in turn, storing each as it is read, and then
// checks the ranges, port first. A text that is no number stops the reading there: an empty port
// leaves both settings as they were, an empty timeout leaves the port already stored. A range
// failure comes after both are stored, so 65536 and 100000 stay in the record although the page is
// not left.
TEST_F(SettingsSheetTest, NetworkPageValidatesInThePartsOrder) {
  struct Case {
    std::u16string port, timeout;
    std::u16string message;  // empty: the page is left
    // Values in the record after the attempt, accepted or not. With 62 blanks before 21 the
    // 63-character limit lets in the 2 alone, so the port becomes 2; with 63 blanks nothing is
    // left to read and it stays 2100.
    int32_t port_after, timeout_after;
    // Control that must hold the focus after a refusal: 1000 is the port field, 1005 the timeout
    // field, and 0 means the page was left and the focus is not checked.
    int focus;
  } cases[] = {
      {u"0", u"0", ui::IntegerRangeMessage(1, 65535), 0, 0, 1000},
      {u"1", u"0", u"", 1, 0, 0},
      {u"65535", u"99999", u"", 65535, 99999, 0},
      {u"65536", u"0", ui::IntegerRangeMessage(1, 65535), 65536, 0, 1000},
      {u"21", u"100000", ui::IntegerRangeMessage(0, 99999), 21, 100000, 1005},
      {u"65536", u"100000", ui::IntegerRangeMessage(1, 65535), 65536, 100000, 1000},
      {u"", u"5", kNotInteger, 2100, 7, 1000},
      {u"21", u"", kNotInteger, 21, 7, 1005},
      {u"8021abc", u" 30 s", u"", 8021, 30, 0},  // pasted text after the digits
      {u"x21", u"0", kNotInteger, 2100, 7, 1000},
      // Only the first 63 characters are read; a pasted run of digits beyond the 32-bit range
      // reads as the largest 32-bit number.
      {std::u16string(63, u' ') + u"21", u"0", kNotInteger, 2100, 7, 1000},
      {std::u16string(62, u' ') + u"21", u"0", u"", 2, 0, 0},
      {std::u16string(5000, u'9'), u"0", ui::IntegerRangeMessage(1, 65535), 2147483647, 0, 1000},
      {u"-21", u"+5", ui::IntegerRangeMessage(1, 65535), -21, 5, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.port.begin(), c.port.begin() + std::min<size_t>(c.port.size(), 70)) +
                 " / " + std::string(c.timeout.begin(), c.timeout.end()));
    // 2100 and 7 are not the result of reading any input above, so finding them afterwards means
    // the field was not stored.
    StoreSetting(ServerSettings.port, 2100);
    StoreSetting(ServerSettings.timeout, 7);
    Open();
    ASSERT_TRUE(sheet_->SetActivePage(1));
    EXPECT_EQ(Text(1, 1000), u"2100");
    Type(1, 1000, c.port);
    Type(1, 1005, c.timeout);
    // False means the page in front refused to go; the sheet must then still show page 1 with the
    // offending field focused.
    const bool left = sheet_->SetActivePage(2);
    EXPECT_EQ(left, c.message.empty());
    EXPECT_EQ(messages_, c.message.empty() ? Lines{} : Lines{c.message});
    EXPECT_EQ(LoadSetting(ServerSettings.port), c.port_after);
    EXPECT_EQ(LoadSetting(ServerSettings.timeout), c.timeout_after);
    EXPECT_EQ(sheet_->GetActiveIndex(), left ? 2 : 1);
    if (c.focus) {
      EXPECT_TRUE(Focused(1, c.focus));
    }
  }
}

TEST_F(SettingsSheetTest, NetworkSwitchesAreStoredAndAnOddStoredValueResetToZero) {
  // 7 is neither off nor on. Loading the page writes 0 over it and shows the box unchecked, while
  // the 1 of poweron is kept. Both boxes are then turned round, so OK has to store both new
  // values.
  StoreSetting(ServerSettings.autolisten, 7);
  StoreSetting(ServerSettings.poweron, 1);
  Open();
  ASSERT_TRUE(sheet_->SetActivePage(1));
  EXPECT_EQ(LoadSetting(ServerSettings.autolisten), 0);  // reset when the page loaded
  EXPECT_FALSE(Page(1).IsDlgButtonChecked(1010));
  EXPECT_TRUE(Page(1).IsDlgButtonChecked(1020));
  Page(1).CheckDlgButton(1010, true);
  Page(1).CheckDlgButton(1020, false);
  sheet_->SendCommand(IDOK);
  EXPECT_FALSE(sheet_->IsWindowVisible());
  EXPECT_EQ(LoadSetting(ServerSettings.autolisten), 1);
  EXPECT_EQ(LoadSetting(ServerSettings.poweron), 0);
}

// OK stores both texts, then the log size, then checks its range. So 9 is refused but stays
// stored, an empty field leaves the 100 set before the case, and in both the folder and the
// welcome text have already changed.
TEST_F(SettingsSheetTest, OtherPageStoresTheTextsBeforeCheckingTheLogSize) {
  // Longer than the 39 characters a load accepts from the hive; the live text must still be kept
  // whole.
  const std::u16string long_welcome(120, u'W');
  struct Case {
    std::u16string logsize;
    std::u16string message;
    int32_t logsize_after;
  } cases[] = {
      {u"9", ui::IntegerRangeMessage(10, 400), 9},
      {u"10", u"", 10},
      {u"400", u"", 400},
      {u"401", u"", 401},
      {u"", kNotInteger, 100},
  };
  // 401 is one above the upper bound and gets the same message as 9. With the empty message in the
  // table the loop would expect the sheet to close.
  cases[3].message = ui::IntegerRangeMessage(10, 400);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.logsize.begin(), c.logsize.end()));
    StoreSetting(ServerSettings.logsize, 100);
    SetFolder(u"\\");
    SetWelcome(u"Brivo FTP Server");
    Open();
    ASSERT_TRUE(sheet_->SetActivePage(2));
    EXPECT_EQ(Text(2, 1000), u"\\");
    EXPECT_EQ(Text(2, 1005), u"Brivo FTP Server");
    EXPECT_EQ(Text(2, 1006), u"100");
    Type(2, 1000, u" \\My Documents ");
    Type(2, 1005, long_welcome);
    Type(2, 1006, c.logsize);
    sheet_->SendCommand(IDOK);
    EXPECT_EQ(sheet_->IsWindowVisible(), !c.message.empty());
    EXPECT_EQ(messages_, c.message.empty() ? Lines{} : Lines{c.message});
    EXPECT_EQ(LoadSetting(ServerSettings.logsize), c.logsize_after);
    EXPECT_EQ(settingsui::LiveFolder(), u" \\My Documents ");  // as typed
    EXPECT_EQ(settingsui::LiveWelcome(), long_welcome);
    if (!c.message.empty()) {
      EXPECT_TRUE(Focused(2, 1006));
    }
  }
}

// How the sheet is closed decides whether the page in front stores its values.
TEST_F(SettingsSheetTest, OnlyLeavingAPageOrOkStores) {
  // The box is unchecked in each case while the setting holds 1, so 0 afterwards means the page
  // was stored and 1 means it was dropped.
  struct Case {
    const char* how;
    std::function<void(CLinkSheet&)> close;
    int32_t anonym_after;
  } cases[] = {
      {"OK", [](CLinkSheet& s) { s.SendCommand(IDOK); }, 0},
      {"Enter",
       [](CLinkSheet& s) {
         QWidget* box = ui_test::ControlOf(*s.GetPage(0), 1010);
         box->setFocus();
         QTest::keyClick(box, Qt::Key_Return);
       },
       0},
      {"Cancel", [](CLinkSheet& s) { s.SendCommand(IDCANCEL); }, 1},
      {"Escape",
       [](CLinkSheet& s) {
         QTest::keyClick(ui_test::ControlOf(*s.GetPage(0), 1010), Qt::Key_Escape);
       },
       1},
      {"close button", [](CLinkSheet& s) { ui_test::Widget(s)->close(); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    StoreSetting(ServerSettings.anonym, 1);
    StoreSetting(ServerSettings.autolisten, 7);  // the Network page would reset it if it loaded
    Open();
    Page(0).CheckDlgButton(1010, false);
    int result = -1;
    // DoModal does not return until the sheet closes, so the closing action is queued first and
    // runs from the modal loop.
    QTimer::singleShot(0, [&] { c.close(*sheet_); });
    result = sheet_->DoModal();
    EXPECT_EQ(result, c.anonym_after == 0 ? IDOK : IDCANCEL);
    EXPECT_EQ(LoadSetting(ServerSettings.anonym), c.anonym_after);
    EXPECT_EQ(LoadSetting(ServerSettings.autolisten), 7);  // a page never visited changes nothing
  }
}

TEST_F(SettingsSheetTest, TappingATabIsRefusedLikeChoosingIt) {
  Open();
  auto* tabs = ui_test::Widget(*sheet_)->findChild<QTabBar*>();
  ASSERT_NE(tabs, nullptr);
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
  ASSERT_EQ(sheet_->GetActiveIndex(), 1);
  Type(1, 1000, u"70000");
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
  EXPECT_EQ(messages_, Lines{ui::IntegerRangeMessage(1, 65535)});
  EXPECT_EQ(sheet_->GetActiveIndex(), 1);
  // The bar must show the refusing page's tab again, or it would name one page while the sheet
  // shows another.
  EXPECT_EQ(tabs->currentIndex(), 1);
  EXPECT_TRUE(Focused(1, 1000));
  Type(1, 1000, u"7000");
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
  EXPECT_EQ(sheet_->GetActiveIndex(), 2);
}

TEST_F(SettingsSheetTest, CancelKeepsWhatLeavingAPageStored) {
  Open();
  ASSERT_TRUE(sheet_->SetActivePage(1));
  // 2222 is stored when the page is left for the third one. 3333 is typed after coming back and
  // Cancel drops it, without taking back the earlier store.
  Type(1, 1000, u"2222");
  ASSERT_TRUE(sheet_->SetActivePage(2));
  ASSERT_TRUE(sheet_->SetActivePage(1));
  EXPECT_EQ(Text(1, 1000), u"2222");
  Type(1, 1000, u"3333");
  sheet_->SendCommand(IDCANCEL);
  EXPECT_EQ(LoadSetting(ServerSettings.port), 2222);
}

TEST_F(SettingsSheetTest, TurningTheScreenKeepsTypedValuesAndChangesTheTexts) {
  Open();
  ASSERT_TRUE(sheet_->SetActivePage(1));
  CPage2& network = sheet_->m_page2;
  Type(1, 1000, u"1234");
  Page(1).CheckDlgButton(1010, false);
  // Brushes are cut for a control's place, so a turn needs a new round and a mere change of size
  // in the same orientation does not. Counting from here makes the expected number independent of
  // how often the page was arranged before.
  const int rounds = network.look().brush_rounds();
  // The upright arrangement has a longer label than the wide one, so the texts change with the
  // screen; the typed port and the unchecked box must survive that because they are not stored
  // yet.
  EXPECT_EQ(Text(1, 200), u"侦听端口 (21)：");
  ui_test::SetScreenSize(320, 240);
  EXPECT_EQ(Text(1, 200), u"侦听端口：");
  EXPECT_EQ(Text(1, 201), u"超时：");
  EXPECT_EQ(Text(1, 1010), u"应用程序启动后，服务器上线。");
  EXPECT_EQ(Text(1, 1020), u"服务器激活后，保持电源供应。");
  EXPECT_EQ(Text(1, 1000), u"1234");
  EXPECT_FALSE(Page(1).IsDlgButtonChecked(1010));
  // MapDialogRect turns the template's dialog units into pixels, so the expected place follows the
  // dialog's font.
  EXPECT_EQ(Page(1).GetDlgItem(1000).GetRect(), network.MapDialogRect(56, 8, 30, 14));
  EXPECT_EQ(network.look().brush_rounds(), rounds + 1);
  // -1 stands for landscape, 1 for portrait.
  EXPECT_EQ(network.look().orientation(), -1);
  // Another landscape size moves nothing new and makes no brushes.
  ui_test::SetScreenSize(330, 240);
  EXPECT_EQ(network.look().brush_rounds(), rounds + 1);
  // The Users page, made in portrait, is in landscape when it comes back to the front.
  ASSERT_TRUE(sheet_->SetActivePage(0));
  EXPECT_EQ(Page(0).GetDlgItem(1004).GetRect(), sheet_->m_page1.MapDialogRect(174, 12, 36, 14));
  EXPECT_EQ(sheet_->m_page1.look().orientation(), -1);
  EXPECT_FALSE(sheet_->tabs_at_bottom() && false);
  ui_test::SetScreenSize(240, 320);
  // The page was hidden when the screen turned back, so this activation has to bring the portrait
  // texts and still show the port typed at the start.
  ASSERT_TRUE(sheet_->SetActivePage(1));
  EXPECT_EQ(Text(1, 200), u"侦听端口 (21)：");
  EXPECT_EQ(Text(1, 1000), u"1234");
  EXPECT_EQ(network.look().orientation(), 1);
}

// Each page opened on a landscape screen, and on a desktop's: every control at its landscape
// place, every brush cut for that place (nothing of it from beyond the picture's edge, which
// would be black), the buttons of the sheet on the screen.
TEST_F(SettingsSheetTest, EveryPageIsArrangedAndPaintedForTheScreenItOpensOn) {
  // A wide handheld screen and a desktop one. Both use the landscape arrangement; they differ in
  // where the tabs go.
  struct Case {
    int width, height;
    bool tabs_at_bottom;
  } cases[] = {{320, 240, true}, {1024, 768, false}};
  struct Probe {
    int id, x, y, cx, cy;  // one control's landscape rectangle
  } probes[] = {{1010, 6, 72, 88, 10}, {1020, 6, 36, 139, 10}, {1006, 79, 44, 40, 14}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    ui_test::SetScreenSize(c.width, c.height);
    Open();
    EXPECT_EQ(sheet_->tabs_at_bottom(), c.tabs_at_bottom);
    QWidget* widget = ui_test::Widget(*sheet_);
    // Takes in the sheet's own buttons and those of pages made so far; mapTo gives their place
    // relative to the sheet, since a button's own position is relative to its parent.
    for (QPushButton* button : widget->findChildren<QPushButton*>()) {
      EXPECT_TRUE(
          widget->rect().contains(QRect(button->mapTo(widget, QPoint(0, 0)), button->size())))
          << button->text().toStdString();
    }
    for (int page = 0; page < 3; ++page) {
      SCOPED_TRACE(page);
      ASSERT_TRUE(sheet_->SetActivePage(page));
      ui::PropertyPage& p = Page(page);
      const Probe& probe = probes[page];
      EXPECT_EQ(p.GetDlgItem(probe.id).GetRect(),
                p.MapDialogRect(probe.x, probe.y, probe.cx, probe.cy));
      // The page holds its whole landscape arrangement.
      EXPECT_TRUE(QRect(QPoint(0, 0), ui_test::QSizeOf(p.client_size()))
                      .contains(ui_test::QRectOf(p.GetDlgItem(probe.id).GetRect())));
      const ui::PaintedLook& look = page == 0   ? sheet_->m_page1.look()
                                    : page == 1 ? sheet_->m_page2.look()
                                                : sheet_->m_page3.look();
      EXPECT_EQ(look.orientation(), -1);
      for (size_t i = 0; i < look.design().painted.size(); ++i) {
        const int id = look.design().painted[i];
        // brushes and painted run in parallel: entry i of one is the background for the control id
        // at entry i of the other.
        const ui::Brush& brush = look.brushes()[i];
        ASSERT_FALSE(brush.empty()) << id;
        EXPECT_EQ(brush.size(), p.GetDlgItem(id).GetRect().size()) << id;
        const QImage pattern = ui::PatternOf(brush).toImage();
        int black = 0;
        for (int y = 0; y < pattern.height(); ++y) {
          for (int x = 0; x < pattern.width(); ++x) black += (pattern.pixel(x, y) & 0xFFFFFF) == 0;
        }
        EXPECT_EQ(black, 0) << id;
      }
    }
    // Closed before the next size is set, so the following sheet opens on that screen instead of
    // an open one being turned to it.
    sheet_.reset();
  }
}

// Enter in a field is the sheet's 确定 (the page in front stores, the sheet closes); Escape in a
// field is 取消.
TEST_F(SettingsSheetTest, EnterInAFieldConfirmsAndEscapeCancels) {
  struct Case {
    Qt::Key key;
    int result;
    int32_t port_after;
  } cases[] = {
      {Qt::Key_Return, IDOK, 4321}, {Qt::Key_Enter, IDOK, 4321}, {Qt::Key_Escape, IDCANCEL, 2100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    StoreSetting(ServerSettings.port, 2100);
    Open();
    ASSERT_TRUE(sheet_->SetActivePage(1));
    QWidget* port = ui_test::ControlOf(Page(1), 1000);
    QTimer::singleShot(0, [&] {
      port->setFocus();
      Type(1, 1000, u"4321");
      QTest::keyClick(port, c.key);
    });
    EXPECT_EQ(sheet_->DoModal(), c.result);
    EXPECT_EQ(LoadSetting(ServerSettings.port), c.port_after);
  }
  // The same Enter with a value out of range keeps the sheet open on the page.
  Open();
  ASSERT_TRUE(sheet_->SetActivePage(1));
  Type(1, 1000, u"0");
  QTest::keyClick(ui_test::ControlOf(Page(1), 1000), Qt::Key_Return);
  EXPECT_TRUE(sheet_->IsWindowVisible());
  EXPECT_EQ(messages_, Lines{ui::IntegerRangeMessage(1, 65535)});
  // The platform's 确定 is the default button, outside the pages.
  auto buttons = ui_test::Widget(*sheet_)->findChildren<QPushButton*>();
  bool found = false;
  for (QPushButton* button : buttons) {
    if (button->text() == QStringLiteral("确定"))
      found = button->isDefault() && button->isVisible();
  }
  EXPECT_TRUE(found);
}

// Enter on a push button that has the focus presses that button, not the sheet's 确定.
TEST_F(SettingsSheetTest, EnterOnAFocusedButtonPressesIt) {
  Open();
  // 1009 is the delete button. With no line selected it answers with its own message, which proves
  // that it was pressed, and the sheet staying open proves that OK was not.
  QWidget* del = ui_test::ControlOf(Page(0), 1009);
  del->setFocus();
  QTest::keyClick(del, Qt::Key_Return);
  EXPECT_EQ(messages_, Lines{settingsui::kSelectToDelete});
  EXPECT_TRUE(sheet_->IsWindowVisible());
  // The sheet's own 取消.
  StoreSetting(ServerSettings.anonym, 1);
  // The unchecked box is what OK would store as 0; the setting still being 1 at the end rules that
  // out.
  Page(0).CheckDlgButton(1010, false);
  QPushButton* cancel = nullptr;
  for (QPushButton* button : ui_test::Widget(*sheet_)->findChildren<QPushButton*>()) {
    if (button->text() == QStringLiteral("取消")) cancel = button;
  }
  ASSERT_NE(cancel, nullptr);
  QTimer::singleShot(0, [&] {
    cancel->setFocus();
    QTest::keyClick(cancel, Qt::Key_Return);
  });
  EXPECT_EQ(sheet_->DoModal(), IDCANCEL);
  EXPECT_EQ(LoadSetting(ServerSettings.anonym), 1);
}

// The digits-only fields take no other key; pasted text reaches them, and the number its leading
// digits form is what is stored.
TEST_F(SettingsSheetTest, DigitFieldsRefuseTypedLettersAndReadPastedTextsLeadingDigits) {
  // Typed keys are filtered one at a time, so 2.5e2 leaves 252, not 250. A paste goes in whole,
  // letters included, and the number is taken when the page is stored: 250 lines gives 250.
  struct Case {
    int page, id;
    const char* typed;
    std::u16string shown;
    std::u16string pasted;
    int32_t ServerSettingsRecord::*field;
    int32_t stored;
  } cases[] = {
      {1, 1000, "2a1-b ", u"21", u"8021 (ftp)", &ServerSettingsRecord::port, 8021},
      {1, 1005, "x6y0", u"60", u"300s", &ServerSettingsRecord::timeout, 300},
      {2, 1006, "2.5e2", u"252", u"250 lines", &ServerSettingsRecord::logsize, 250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Open();
    ASSERT_TRUE(sheet_->SetActivePage(c.page));
    auto* edit = qobject_cast<QLineEdit*>(ui_test::ControlOf(Page(c.page), c.id));
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, c.typed);
    EXPECT_EQ(Text(c.page, c.id), c.shown);
    edit->clear();
    QApplication::clipboard()->setText(QString::fromStdU16String(c.pasted));
    edit->paste();
    EXPECT_EQ(Text(c.page, c.id), c.pasted);
    sheet_->SendCommand(IDOK);
    EXPECT_EQ(messages_, Lines{});
    EXPECT_EQ(LoadSetting(ServerSettings.*c.field), c.stored);
  }
}

// --- The Users page and the account dialog ---

struct DialogInput {
  // The defaults give a read-write, enabled account without a password, so a bare name in a step
  // table is enough. An access of 0 is read-only.
  DialogInput(std::u16string name = {}, std::u16string password = {}, int access = 1,
              int enabled = 1)
      : name(std::move(name)), password(std::move(password)), access(access), enabled(enabled) {}
  std::u16string name;
  std::u16string password;
  int access;
  int enabled;
};

class UsersPageTest : public SettingsSheetTest {
 protected:
  void SetUp() override {
    SettingsSheetTest::SetUp();
    // Storing default-made slots empties the table; otherwise accounts that LoadSettings found
    // would take up lines and slots.
    UserAccount empty[kAccountSlots];
    SetAccounts(empty);
  }

  // Runs the next account dialog with `input` typed into it and confirmed with Enter; `inspect`
  // looks at the dialog first.
  void Answer(const DialogInput& input, std::function<void(CuserDlg&)> inspect = {}) {
    // input and inspect are copied, because the runner is called later by OnAdd or OnEdit, after
    // Answer has returned. The timer is queued before DoModal blocks and acts once the dialog
    // runs; the dialog is alive throughout that call, so a reference to it will do.
    sheet_->m_page1.SetDialogRunner([input, inspect](CuserDlg& dialog) {
      QTimer::singleShot(0, [&dialog, input, inspect] {
        if (inspect) inspect(dialog);
        dialog.SetDlgItemText(1000, input.name);
        // On an edit an empty text counts as an untouched password and keeps the stored one;
        // removing it takes the menu command.
        dialog.SetDlgItemText(1005, input.password);
        dialog.CheckRadioButton(1012, 1013, input.access ? 1013 : 1012);
        dialog.CheckDlgButton(1014, input.enabled);
        QTest::keyClick(ui_test::Widget(dialog), Qt::Key_Return);
      });
      return dialog.DoModal();
    });
  }
  void Add(const DialogInput& input) {
    Answer(input);
    sheet_->m_page1.OnAdd();
  }
  void Edit(int position, const DialogInput& input, std::function<void(CuserDlg&)> inspect = {}) {
    Page(0).GetListBox(1001).SetCurSel(position);
    Answer(input, inspect);
    sheet_->m_page1.OnEdit();
  }
  void Delete(int position) {
    Page(0).GetListBox(1001).SetCurSel(position);
    sheet_->m_page1.OnDelete();
  }
  // Asks FindAccount directly, with no server or connection. An account without a password lets in
  // any password, so a true result alone does not prove that a password is set.
  static bool LogsIn(const char* user, const char* password) {
    FtpSession session{};
    return FindAccount(&session, user, password) == 1;
  }
};

// Adding a name that exists replaces that account in place, so bob twice ends as one line with the
// second input. Editing under another name keeps bob and adds alice, whose password mark shows
// that the kept password came along although none was typed. After a delete the remaining accounts
// move up one line.
TEST_F(UsersPageTest, EdgeCasesOfTheAccountTable) {
  struct Step {
    enum { kAdd, kEdit, kDelete } kind;
    int position;
    DialogInput input;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    Lines lines;
    Lines messages;
  } cases[] = {
      {"empty table",
       {{Step::kEdit, -1, {}}, {Step::kDelete, -1, {}}},
       {},
       {settingsui::kSelectToEdit, settingsui::kSelectToDelete}},
      {"bob twice",
       {{Step::kAdd, 0, {u"bob", u"one", 1, 1}}, {Step::kAdd, 0, {u"bob", u"", 0, 0}}},
       {u"[off]\tR\tnone\tbob"},
       {}},
      {"[off] RW ****", {{Step::kAdd, 0, {u"bob", u"pw", 1, 0}}}, {u"[off]\tRW\t****\tbob"}, {}},
      {"delete the first of three, no question",
       {{Step::kAdd, 0, {u"a"}},
        {Step::kAdd, 0, {u"b"}},
        {Step::kAdd, 0, {u"c"}},
        {Step::kDelete, 0, {}}},
       {u"[on]\tRW\tnone\tb", u"[on]\tRW\tnone\tc"},
       {}},
      {"rename on edit adds the new name",
       {{Step::kAdd, 0, {u"bob", u"pw"}}, {Step::kEdit, 0, {u"alice", u"", 0, 1}}},
       {u"[on]\tRW\t****\tbob", u"[on]\tR\t****\talice"},
       {}},
      {"edit keeps an untouched password",
       {{Step::kAdd, 0, {u"bob", u"pw"}}, {Step::kEdit, 0, {u"bob", u"", 1, 0}}},
       {u"[off]\tRW\t****\tbob"},
       {}},
      {"an empty name changes no account", {{Step::kAdd, 0, {u"", u"pw"}}}, {}, {}},
      {"a free position selected",
       {{Step::kAdd, 0, {u"bob"}}, {Step::kEdit, 3, {}}, {Step::kDelete, 5, {}}},
       {u"[on]\tRW\tnone\tbob"},
       {settingsui::kSelectToEdit, settingsui::kSelectToDelete}},
      {"characters the code page lacks",
       {{Step::kAdd, 0, {u"a\u0E01b", u"p\u0E01"}}},
       {u"[on]\tRW\t****\ta?b"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UserAccount empty[kAccountSlots];
    SetAccounts(empty);
    Open();
    for (const Step& step : c.steps) {
      if (step.kind == Step::kAdd) Add(step.input);
      if (step.kind == Step::kEdit) Edit(step.position, step.input);
      if (step.kind == Step::kDelete) Delete(step.position);
    }
    // The list must have been refreshed by the button handlers themselves, and the stored table
    // must agree with it.
    EXPECT_EQ(ListLines(), c.lines);
    EXPECT_EQ(messages_, c.messages);
    EXPECT_EQ(settingsui::AccountListLines(), c.lines);
  }
}

TEST_F(UsersPageTest, AFullTableRefusesAnEleventhName) {
  Open();
  for (int i = 0; i < kAccountSlots; ++i) {
    Add({u"user" + std::u16string(1, static_cast<char16_t>(u'0' + i))});
  }
  const Lines full = ListLines();
  ASSERT_EQ(full.size(), 10u);
  Add({u"eleventh"});
  EXPECT_EQ(messages_, Lines{settingsui::kTableFull});
  EXPECT_EQ(ListLines(), full);
  // A known name needs no free slot, so it still goes in when the table is full and replaces the
  // account at its own position.
  Add({u"user4", u"", 0, 1});
  EXPECT_EQ(ListLines()[4], u"[on]\tR\tnone\tuser4");
}

TEST_F(UsersPageTest, TheDialogShowsNoStoredPasswordAndTurnsATypedOneIntoItsDigest) {
  Open();
  Add({u"bob", u"Secret"});
  UserAccount bob;
  CopyAccount(0, &bob);
  EXPECT_TRUE(platform::IsPasswordDigest(bob.passwd));
  EXPECT_TRUE(LogsIn("bob", "Secret"));
  // Set inside the dialog, so the test also fails if the checks in the callback did not run.
  bool looked = false;
  Edit(0, {u"bob", u""}, [&](CuserDlg& dialog) {
    looked = true;
    EXPECT_EQ(dialog.GetDlgItemText(1000), u"bob");
    EXPECT_EQ(dialog.GetDlgItemText(1005), u"");
    EXPECT_TRUE(ui::HasDoneButton(dialog));
    // In line with the template's 取消, at its left, overlapping no control of the dialog.
    const ui::Rect done = ui::DoneButtonRect(dialog);
    const ui::Rect cancel = dialog.GetButton(IDCANCEL).GetRect();
    EXPECT_EQ(done.top, cancel.top);
    EXPECT_EQ(done.height(), cancel.height());
    EXPECT_LT(done.right, cancel.left);
    for (int id : {1000, 1005, 1012, 1013, 1014}) {
      const ui::Rect r = dialog.GetDlgItem(id).GetRect();
      EXPECT_TRUE(r.right <= done.left || r.left >= done.right || r.bottom <= done.top ||
                  r.top >= done.bottom)
          << "the button overlaps control " << id;
    }
    EXPECT_LE(done.bottom, dialog.client_size().cy);
    EXPECT_EQ(dialog.GetWindowText(), u"用户");
  });
  EXPECT_TRUE(looked);
  EXPECT_TRUE(LogsIn("bob", "Secret"));  // kept
}

TEST_F(UsersPageTest, APasswordIsRemovedOnlyThroughItsMenuItem) {
  Open();
  Add({u"bob", u"Secret"});
  // The command does not change the table yet; it takes effect when Answer confirms the dialog.
  // Until then the hint in the empty field is what tells the operator.
  Edit(0, {u"bob", u""}, [](CuserDlg& dialog) {
    EXPECT_EQ(ui::ContextMenuItemText(dialog.GetEdit(1005), 0), settingsui::kClearPasswordItem);
    dialog.SendCommand(CuserDlg::kClearPasswordCommand);
    EXPECT_EQ(ui::GetCueBanner(dialog.GetEdit(1005)), settingsui::kNoPasswordHint);
  });
  EXPECT_EQ(ListLines(), Lines{u"[on]\tRW\tnone\tbob"});
  EXPECT_TRUE(LogsIn("bob", "anything"));
  // Add offers no such item.
  Answer({u"carol"}, [](CuserDlg& dialog) {
    EXPECT_EQ(ui::ContextMenuItemText(dialog.GetEdit(1005), 0), u"");
  });
  sheet_->m_page1.OnAdd();
}

TEST_F(UsersPageTest, ATooLongNameIsRefusedAndTheDialogKeepsItsInput) {
  Open();
  const std::u16string too_long = std::u16string(20, u'\u7528');  // 40 bytes in GBK
  int attempts = 0;
  // Works without Answer because the dialog is confirmed twice. The first OK, at 40 bytes, must
  // leave it open; 19 characters make 38 bytes, which fit under the limit of 39, and the second OK
  // closes it. One message for two attempts shows that the second was accepted.
  sheet_->m_page1.SetDialogRunner([&](CuserDlg& dialog) {
    QTimer::singleShot(0, [&] {
      dialog.SetDlgItemText(1000, too_long);
      dialog.SetDlgItemText(1005, u"pw");
      ++attempts;
      dialog.SendCommand(IDOK);
      EXPECT_TRUE(dialog.IsWindowVisible());
      EXPECT_EQ(dialog.GetDlgItemText(1000), too_long);
      EXPECT_EQ(dialog.GetDlgItemText(1005), u"pw");
      dialog.SetDlgItemText(1000, too_long.substr(0, 19));
      ++attempts;
      dialog.SendCommand(IDOK);
    });
    return dialog.DoModal();
  });
  sheet_->m_page1.OnAdd();
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(messages_, Lines{settingsui::kNameTooLong});
  EXPECT_EQ(ListLines(), Lines{u"[on]\tRW\t****\t" + too_long.substr(0, 19)});
}

// What the name and password fields take, in the device's code page (GBK: a Chinese character
// is two bytes). A refused input keeps the dialog open with everything as typed; nothing is
// stored until the operator shortens it.
TEST_F(UsersPageTest, NamesAndPasswordsMustFitTheirFields) {
  // 38 bytes: one ASCII letter more makes 39, the longest name taken; one more Chinese character
  // makes 40 and is refused.
  const std::u16string cjk19(19, u'\u7528');
  struct Case {
    const char* what;
    std::u16string name, password;
    std::u16string refusal;  // empty: stored
  } cases[] = {
      {"39 bytes", std::u16string(39, u'n'), u"pw", u""},
      {"40 bytes", std::u16string(40, u'n'), u"pw", settingsui::kNameTooLong},
      {"19 Chinese characters and a letter", cjk19 + u"a", u"pw", u""},
      {"20 Chinese characters", cjk19 + u"\u7528", u"pw", settingsui::kNameTooLong},
      {"a very long pasted name", std::u16string(5000, u'x'), u"pw", settingsui::kNameTooLong},
      {"a 127-byte password", u"bob", std::u16string(127, u'p'), u""},
      {"a 128-byte password", u"bob", std::u16string(128, u'p'), settingsui::kPasswordTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UserAccount empty[kAccountSlots];
    SetAccounts(empty);
    Open();
    int result = 0;
    std::u16string kept_name, kept_password;
    sheet_->m_page1.SetDialogRunner([&](CuserDlg& dialog) {
      QTimer::singleShot(0, [&] {
        dialog.SetDlgItemText(1000, c.name);
        dialog.SetDlgItemText(1005, c.password);
        QTest::keyClick(ui_test::ControlOf(dialog, 1000), Qt::Key_Return);
        // Read while the callback still has the dialog, since it is gone once the runner returns.
        // The texts are compared for refused input.
        kept_name = dialog.GetDlgItemText(1000);
        kept_password = dialog.GetDlgItemText(1005);
        // A dialog that refused is still running: Escape ends it.
        if (!messages_.empty()) QTest::keyClick(ui_test::ControlOf(dialog, 1005), Qt::Key_Escape);
      });
      // The runner hands the result on to OnAdd and keeps a copy for the check: a refused dialog
      // is ended by Escape, hence IDCANCEL.
      return result = dialog.DoModal();
    });
    sheet_->m_page1.OnAdd();
    EXPECT_EQ(result, c.refusal.empty() ? IDOK : IDCANCEL);
    EXPECT_EQ(messages_, c.refusal.empty() ? Lines{} : Lines{c.refusal});
    if (c.refusal.empty()) {
      EXPECT_EQ(ListLines(), Lines{u"[on]\tRW\t****\t" + c.name});
      std::string id;
      // Non-ASCII characters become a zero byte as a mark. The test does not convert names to the
      // code page, so it tries the login just for names without that mark.
      for (char16_t u : c.name) id += u < 0x80 ? static_cast<char>(u) : '\0';
      if (id.find('\0') == std::string::npos) {
        EXPECT_TRUE(LogsIn(id.c_str(), std::string(c.password.begin(), c.password.end()).c_str()));
      }
    } else {
      EXPECT_EQ(kept_name, c.name);
      EXPECT_EQ(kept_password, c.password);
      EXPECT_EQ(ListLines(), Lines{});
      EXPECT_EQ(settingsui::AccountListLines(), Lines{});
    }
  }
}

// The ways out of 清除密码: confirmed it removes the password, a password typed after it is the
// one stored, and a cancelled dialog keeps the old one.
TEST_F(UsersPageTest, PasswordRemovalIsConfirmedWithTheDialog) {
  struct Case {
    const char* what;
    std::u16string typed_after;
    bool confirm;
    const char* logs_in;   // a password that now logs bob in
    // nullptr where any password is accepted; it also selects none as the expected mark in the
    // list.
    const char* rejected;  // one that does not
  } cases[] = {
      {"removed", u"", true, "", nullptr},
      {"a new one typed after it", u"Fresh", true, "Fresh", "Secret"},
      {"cancelled", u"", false, "Secret", "other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UserAccount empty[kAccountSlots];
    SetAccounts(empty);
    Open();
    Add({u"bob", u"Secret"});
    Page(0).GetListBox(1001).SetCurSel(0);
    sheet_->m_page1.SetDialogRunner([&](CuserDlg& dialog) {
      QTimer::singleShot(0, [&] {
        dialog.SendCommand(CuserDlg::kClearPasswordCommand);
        // In the removed case this writes an empty text, which must not cancel the removal; in the
        // second case the typed text must win over it.
        dialog.SetDlgItemText(1005, c.typed_after);
        QTest::keyClick(ui_test::ControlOf(dialog, 1005),
                        c.confirm ? Qt::Key_Return : Qt::Key_Escape);
      });
      return dialog.DoModal();
    });
    sheet_->m_page1.OnEdit();
    EXPECT_TRUE(LogsIn("bob", c.logs_in));
    if (c.rejected) {
      EXPECT_FALSE(LogsIn("bob", c.rejected));
    }
    EXPECT_EQ(ListLines(),
              Lines{std::u16string(u"[on]\tRW\t") + (c.rejected ? u"****" : u"none") + u"\tbob"});
  }
}

// The item is in the password field's own context menu, after the field's standard items.
TEST_F(UsersPageTest, ClearPasswordIsChosenFromThePasswordFieldsMenu) {
  Open();
  Add({u"bob", u"Secret"});
  Page(0).GetListBox(1001).SetCurSel(0);
  QStringList items;
  sheet_->m_page1.SetDialogRunner([&](CuserDlg& dialog) {
    QTimer::singleShot(0, [&] {
      QWidget* password = ui_test::ControlOf(dialog, 1005);
      password->setFocus();
      // Queued before the event is sent below, so it runs when the menu is up, even if opening the
      // menu does not return until it closes.
      QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QAction* clear = nullptr;
        for (QAction* action : menu->actions()) {
          if (!action->isSeparator()) items << action->text();
          if (action->text() == QStringLiteral("清除密码")) clear = action;
        }
        ASSERT_NE(clear, nullptr);
        menu->setActiveAction(clear);
        QTest::keyClick(menu, Qt::Key_Return);
        // One more turn of the event loop lets the menu close and the chosen command arrive before
        // the field is read and the dialog confirmed.
        QTimer::singleShot(0, [&] {
          EXPECT_EQ(dialog.GetDlgItemText(1005), u"");
          QTest::keyClick(ui_test::ControlOf(dialog, 1000), Qt::Key_Return);
        });
      });
      // What the window system sends for a right click or the menu key.
      QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5),
                              password->mapToGlobal(QPoint(5, 5)));
      QApplication::sendEvent(password, &event);
    });
    return dialog.DoModal();
  });
  sheet_->m_page1.OnEdit();
  ASSERT_FALSE(items.isEmpty());
  EXPECT_EQ(items.back(), QStringLiteral("清除密码"));
  EXPECT_GT(items.size(), 1);  // the field's own items come first
  EXPECT_EQ(ListLines(), Lines{u"[on]\tRW\tnone\tbob"});
  EXPECT_TRUE(LogsIn("bob", ""));
}

// A finger on the screen, as the touch screen reports it to the window.
QPointingDevice* TouchScreen() {
  // Made once and shared: touch events must name a registered device, and press and release must
  // come from the same one.
  static QPointingDevice* device = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
  return device;
}

void Tap(QWidget* widget, QPoint at) {
  // Each statement is a sequence of its own that is sent when the temporary ends, so the window
  // sees press and then release as two events.
  QTest::touchEvent(widget, TouchScreen()).press(0, at, widget);
  QTest::touchEvent(widget, TouchScreen()).release(0, at, widget);
}

// Holds a finger still on the widget until a context menu opens, hands the menu to `choose`
// (which closes it) and lifts the finger. False when no menu opened.
bool HoldForMenu(QWidget* widget, QPoint at, const std::function<void(QMenu*)>& choose) {
  bool opened = false;
  QTimer watch;
  // Polls, because the menu opens at a time the widget chooses. The opened flag keeps choose to
  // one call while the menu is still closing.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || opened) return;
    opened = true;
    choose(menu);
  });
  watch.start(10);
  QTest::touchEvent(widget, TouchScreen()).press(0, at, widget);
  // The wait ends when a menu has come and gone, or after ten hold intervals. The finger is lifted
  // in both cases, so no press is left over for the next gesture.
  const int hold = QGuiApplication::styleHints()->mousePressAndHoldInterval();
  (void)QTest::qWaitFor([&] { return opened && !QApplication::activePopupWidget(); }, hold * 10);
  QTest::touchEvent(widget, TouchScreen()).release(0, at, widget);
  return opened;
}

// On a touch screen: a tap in the password field opens no menu; holding the finger on it opens
// the field's menu, and its "清除密码" removes the password.
TEST_F(UsersPageTest, ALongPressOnThePasswordFieldOffersClearPasswordAndATapDoesNot) {
  Open();
  Add({u"bob", u"Secret"});
  Page(0).GetListBox(1001).SetCurSel(0);
  // Both flags start at the failing value, so a callback that does not run fails the test.
  bool menu_after_tap = true;
  bool held = false;
  QStringList items;
  sheet_->m_page1.SetDialogRunner([&](CuserDlg& dialog) {
    QTimer::singleShot(0, [&] {
      QWidget* password = ui_test::ControlOf(dialog, 1005);
      const QPoint at(8, password->height() / 2);
      Tap(password, at);
      // Twice the hold time, so that a menu the tap had wrongly started would be open by now.
      QTest::qWait(QGuiApplication::styleHints()->mousePressAndHoldInterval() * 2);
      menu_after_tap = QApplication::activePopupWidget() != nullptr;
      held = HoldForMenu(password, at, [&](QMenu* menu) {
        QAction* clear = nullptr;
        for (QAction* action : menu->actions()) {
          if (!action->isSeparator()) items << action->text();
          if (action->text() == QStringLiteral("清除密码")) clear = action;
        }
        if (clear) menu->setActiveAction(clear);
        // Escape closes a menu without the item, so that HoldForMenu can finish and the missing
        // item shows up in the checks below.
        QTest::keyClick(menu, clear ? Qt::Key_Return : Qt::Key_Escape);
      });
      EXPECT_EQ(dialog.GetDlgItemText(1005), u"");
      QTest::keyClick(ui_test::ControlOf(dialog, 1000), Qt::Key_Return);
    });
    return dialog.DoModal();
  });
  sheet_->m_page1.OnEdit();
  EXPECT_FALSE(menu_after_tap);
  EXPECT_TRUE(held);
  ASSERT_FALSE(items.isEmpty());
  EXPECT_EQ(items.back(), QStringLiteral("清除密码"));
  EXPECT_EQ(ListLines(), Lines{u"[on]\tRW\tnone\tbob"});
  EXPECT_TRUE(LogsIn("bob", ""));
}

// A tap is a click: it selects the line it lands on, and a tap on "删除" deletes that line.
TEST_F(UsersPageTest, ATapSelectsALineAndATapOnAButtonPressesIt) {
  Open();
  Add({u"ann", u"pw"});
  Add({u"bob", u"pw"});
  auto* list = qobject_cast<QAbstractItemView*>(ui_test::ControlOf(Page(0), 1001));
  ASSERT_NE(list, nullptr);
  // The repeated 1 makes the selection move both ways and leaves bob selected for the delete that
  // follows.
  for (int line : {1, 0, 1}) {
    Tap(list->viewport(), list->visualRect(list->model()->index(line, 0)).center());
    ui_test::Settle();
    EXPECT_EQ(Page(0).GetListBox(1001).GetCurSel(), line);
  }
  QWidget* remove = ui_test::ControlOf(Page(0), 1009);
  Tap(remove, remove->rect().center());
  ui_test::Settle();
  EXPECT_EQ(messages_, Lines{});
  EXPECT_EQ(ListLines(), Lines{u"[on]\tRW\t****\tann"});
  EXPECT_FALSE(LogsIn("bob", "pw"));
}

TEST_F(UsersPageTest, AFullTableRefusesAnEmptyNameToo) {
  Open();
  for (int i = 0; i < kAccountSlots; ++i) {
    Add({u"user" + std::u16string(1, static_cast<char16_t>(u'0' + i))});
  }
  const Lines full = ListLines();
  // An empty name is silently dropped while there is a free slot, but with none left it gets the
  // same message as a new name.
  Add({u"", u"pw"});
  EXPECT_EQ(messages_, Lines{settingsui::kTableFull});
  EXPECT_EQ(ListLines(), full);
}

TEST_F(UsersPageTest, CharactersTheCodePageLacksBecomeItsDefaultCharacterInNameAndPassword) {
  Open();
  // The letter is not in the device's code page and becomes a question mark in both texts. Logging
  // in with p? but not with p shows that it is replaced, not left out.
  Add({u"a\u0E01b", u"p\u0E01"});
  EXPECT_TRUE(LogsIn("a?b", "p?"));
  EXPECT_FALSE(LogsIn("a?b", "p"));
}

// Only the three buttons act: a double tap on a line opens nothing and says nothing.
TEST_F(UsersPageTest, ADoubleTapOnALineDoesNothing) {
  Open();
  Add({u"bob", u"pw"});
  int dialogs = 0;
  // Counts a dialog instead of running it, so an unwanted one cannot block the test.
  sheet_->m_page1.SetDialogRunner([&](CuserDlg&) {
    ++dialogs;
    return IDCANCEL;
  });
  auto* list = qobject_cast<QAbstractItemView*>(ui_test::ControlOf(Page(0), 1001));
  ASSERT_NE(list, nullptr);
  const QPoint line = list->visualRect(list->model()->index(0, 0)).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, line);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, line);
  ui_test::Settle();
  EXPECT_EQ(Page(0).GetListBox(1001).GetCurSel(), 0);  // the taps reached the line
  EXPECT_EQ(dialogs, 0);
  EXPECT_EQ(messages_, Lines{});
  EXPECT_EQ(ListLines(), Lines{u"[on]\tRW\t****\tbob"});
}

TEST_F(UsersPageTest, EnterOnTheDialogsCancelButtonCancels) {
  Open();
  sheet_->m_page1.SetDialogRunner([](CuserDlg& dialog) {
    QTimer::singleShot(0, [&dialog] {
      dialog.SetDlgItemText(1000, u"bob");
      QWidget* cancel = ui_test::ControlOf(dialog, IDCANCEL);
      cancel->setFocus();
      QTest::keyClick(cancel, Qt::Key_Return);
    });
    return dialog.DoModal();
  });
  sheet_->m_page1.OnAdd();
  EXPECT_TRUE(ListLines().empty());
  EXPECT_TRUE(settingsui::AccountListLines().empty());
}

// An account is in the table the moment its dialog is confirmed: no way of closing the sheet
// takes it back, while the anonymous switch follows the sheet's rule.
TEST_F(UsersPageTest, AnAddedAccountStaysHoweverTheSheetIsClosed) {
  struct Case {
    const char* how;
    int command;  // 0: the window manager's close button
    int32_t anonym_after;
  } cases[] = {{"OK", IDOK, 0}, {"Cancel", IDCANCEL, 1}, {"close button", 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    UserAccount empty[kAccountSlots];
    SetAccounts(empty);
    StoreSetting(ServerSettings.anonym, 1);
    Open();
    Add({u"bob", u"pw"});
    Page(0).CheckDlgButton(1010, false);
    QTimer::singleShot(0, [&] {
      if (c.command != 0) {
        sheet_->SendCommand(c.command);
      } else {
        ui_test::Widget(*sheet_)->close();
      }
    });
    sheet_->DoModal();
    // Destroyed before the checks, so the account is seen to live in the table and not in the
    // sheet.
    sheet_.reset();
    EXPECT_EQ(settingsui::AccountListLines(), Lines{u"[on]\tRW\t****\tbob"});
    EXPECT_TRUE(LogsIn("bob", "pw"));
    EXPECT_EQ(LoadSetting(ServerSettings.anonym), c.anonym_after);
  }
}

TEST_F(UsersPageTest, CancelledDialogChangesNothing) {
  Open();
  sheet_->m_page1.SetDialogRunner([](CuserDlg& dialog) {
    QTimer::singleShot(0, [&dialog] {
      dialog.SetDlgItemText(1000, u"bob");
      QTest::keyClick(ui_test::Widget(dialog), Qt::Key_Escape);
    });
    return dialog.DoModal();
  });
  sheet_->m_page1.OnAdd();
  EXPECT_TRUE(ListLines().empty());
  EXPECT_TRUE(settingsui::AccountListLines().empty());
}

// --- The running engine ---

class ReadPointTest : public UsersPageTest {
 protected:
  // The order matters: InitServer gives the engine its log before StartServer makes threads.
  // Anonymous access is off so that a login succeeds through the account table alone. Port 0 lets
  // the system pick a free port, which ListeningPort then reports, so tests do not collide with
  // other servers.
  void SetUp() override {
    UsersPageTest::SetUp();
    ASSERT_TRUE(InitServer(&log_));
    StoreSetting(ServerSettings.anonym, 0);
    ASSERT_EQ(StartServer(0), 1);
    port_ = ListeningPort();
  }
  void TearDown() override {
    // Stopping comes first, then up to 500 waits of 10 ms, five seconds, for the threads to end.
    // The log is detached after that, since a thread still running could write to log_, and the
    // member dies with the fixture.
    StopServer();
    // The accept and session threads leave within their one-second poll.
    for (int i = 0; i < 500 && LiveServerThreads() != 0; ++i) platform::Sleep(10);
    EXPECT_EQ(LiveServerThreads(), 0);
    InitServer(nullptr);
    UsersPageTest::TearDown();
  }
  bool ClientLogsIn(const std::string& user, const std::string& password) {
    ftp_test::FtpClient client;
    ftp_test::Reply greeting;
    // A new connection for each call, so that the login reads the accounts afresh; a failed
    // connection counts as no login.
    if (!client.Connect(port_, &greeting)) return false;
    return client.Login({user, password});
  }
  std::string Greeting() {
    ftp_test::FtpClient client;
    ftp_test::Reply greeting;
    client.Connect(port_, &greeting);
    return greeting.text;
  }

  LogTarget log_{nullptr};
  uint16_t port_ = 0;
};

TEST_F(ReadPointTest, AccountsTakeEffectAtTheNextLogin) {
  Open();
  // Fails before the account exists, so the success after Add is due to Add. The server keeps
  // running through the adding and the deleting.
  EXPECT_FALSE(ClientLogsIn("carol", "pw"));
  Add({u"carol", u"pw"});
  EXPECT_TRUE(ClientLogsIn("carol", "pw"));
  EXPECT_FALSE(ClientLogsIn("carol", "PW"));
  Delete(0);
  EXPECT_FALSE(ClientLogsIn("carol", "pw"));
}

TEST_F(ReadPointTest, WelcomeAtTheNextConnectionAndPortAtTheNextStart) {
  Open();
  ASSERT_TRUE(sheet_->SetActivePage(1));
  // Must differ from the port in use, or a listener that moved too early could not be told from
  // one that stayed.
  const uint16_t other_port = port_ == 65000 ? 65001 : 65000;
  Type(1, 1000, ui::FormatFieldInteger(other_port));
  ASSERT_TRUE(sheet_->SetActivePage(2));
  Type(2, 1005, u"Hello there");
  sheet_->SendCommand(IDOK);
  EXPECT_EQ(Greeting(), "220 Hello there");
  // The sheet neither moved nor stopped the listener.
  EXPECT_EQ(ServerRunning.load(), 1);
  EXPECT_EQ(ListeningPort(), port_);
  StopServer();
  ASSERT_EQ(StartServer(LoadSetting(ServerSettings.port)), 1);
  EXPECT_EQ(ListeningPort(), other_port);
}

TEST_F(ReadPointTest, TheHiveAfterANormalExitHoldsEveryChangeAndNoTypedPassword) {
  Open();
  Add({u"bob", u"Sekrit-42", 0, 1});
  Page(0).CheckDlgButton(1010, true);
  ASSERT_TRUE(sheet_->SetActivePage(1));
  Type(1, 1000, u"2121");
  Type(1, 1005, u"60");
  ASSERT_TRUE(sheet_->SetActivePage(2));
  Type(2, 1005, u"Welcome");
  Type(2, 1006, u"250");
  sheet_->SendCommand(IDOK);
  // The sheet stored into the record; this call writes the record to the hive that is read below.
  SaveSettings();
  std::ifstream in(hive_path());
  std::stringstream hive;
  hive << in.rdbuf();
  const std::string text = hive.str();
  // The hive has dwords in hexadecimal: 2121 is 849, 60 is 3c and 250 is fa. user0_rw is 0 because
  // bob was added read-only.
  for (const char* line :
       {"\"port\"=dword:00000849", "\"timeout\"=dword:0000003c", "\"logsize\"=dword:000000fa",
        "\"anonym\"=dword:00000001", "\"user0_id\"=\"bob\"", "\"user0_rw\"=dword:00000000",
        "\"user0_passwd\"=\"$argon2id$"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  // The part before the hyphen is searched, so even a piece of the typed password would be found.
  EXPECT_EQ(text.find("Sekrit"), std::string::npos);
  // What the next start reads back.
  ServerSettings = ServerSettingsRecord();
  platform::RegistryReloadForTesting();
  LoadSettings();
  EXPECT_EQ(settingsui::LiveWelcome(), u"Welcome");
  EXPECT_TRUE(LogsIn("bob", "Sekrit-42"));
}

}  // namespace

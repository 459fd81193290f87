// Reading the resource formats: hand-made templates in every field form, cut-off and malformed
// input, and the program's compiled resources against their layout tables.
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <string>
#include <vector>

#include "platform/ui/dialog_template.h"
#include "platform/ui/menu_template.h"
#include "platform/ui/qt/picture_data.h"
#include "platform/ui/resource_loading.h"
#include "platform/ui/window_styles.h"
#include "tests/ui/ui_test_support.h"

namespace {

using platform::ui::DialogTemplate;
using platform::ui::ParseDialogTemplate;
using platform::ui::ResourceName;
using ui_test::TemplateBuilder;

// A template that uses each form of each field once, creation data and a font.
std::vector<uint8_t> EveryFormTemplate() {
  TemplateBuilder b;
  // The second argument is the item count written into the header. The builder takes it as given,
  // so it has to match the Item calls below; a later test makes it differ on purpose.
  b.Header(WS_POPUP | DS_SETFONT, 3, 100, 50, uint16_t{7}, std::u16string(u"MyClass"),
           std::u16string(u"标题"));
  // The font fields belong in the template only because DS_SETFONT is set in the header's style.
  b.Font(8, u"Tahoma");
  b.Item(WS_CHILD | SS_LEFT, 1, 2, 3, 4, 200, uint16_t{CLASS_STATIC}, std::u16string(u"文字"));
  // Here the class is given by name and the title by number, the reverse of the item above. The
  // three bytes of creation data leave an odd length, so the reader has to skip padding to find
  // the next item.
  b.Item(WS_CHILD | SS_ICON, 5, 6, 7, 8, 201, std::u16string(u"Static"), uint16_t{128},
         {0xAA, 0xBB, 0xCC});
  b.Item(WS_CHILD, 9, 10, 11, 12, 202, uint16_t{CLASS_EDIT}, {});
  return b.bytes();
}

// Reads back what EveryFormTemplate wrote, field by field, with a number, a text and an empty
// value each appearing at least once.
TEST(DialogTemplateTest, ReadsEveryFieldForm) {
  auto t = ParseDialogTemplate(EveryFormTemplate());
  ASSERT_TRUE(t);
  EXPECT_EQ(t->cx, 100);
  EXPECT_EQ(t->cy, 50);
  EXPECT_EQ(t->menu, ResourceName::Number(7));
  EXPECT_EQ(t->window_class, ResourceName::Text(u"MyClass"));
  EXPECT_EQ(t->caption, u"标题");
  EXPECT_EQ(t->point_size, 8);
  EXPECT_EQ(t->font_name, u"Tahoma");
  ASSERT_EQ(t->items.size(), 3u);
  EXPECT_EQ(t->items[0].title, ResourceName::Text(u"文字"));
  EXPECT_EQ(t->items[0].window_class, ResourceName::Number(CLASS_STATIC));
  EXPECT_EQ(t->items[1].title, ResourceName::Number(128));
  EXPECT_EQ(
      std::vector<uint8_t>(t->items[1].creation_data.begin(), t->items[1].creation_data.end()),
      (std::vector<uint8_t>{0xAA, 0xBB, 0xCC}));
  EXPECT_EQ(PredefinedClass(t->items[1]), CLASS_STATIC);  // the class name of a predefined class
  EXPECT_TRUE(t->items[2].title.is_empty());
  EXPECT_EQ(t->items[2].id, 202);
  // The last item's position and size come out right only if the reader stepped over the creation
  // data and the padding before it correctly.
  EXPECT_EQ(t->items[2].x, 9);
  EXPECT_EQ(t->items[2].cy, 12);
}

// Without DS_SETFONT the items follow the caption directly. A reader that took a point size and
// font name anyway would eat the first bytes of the button, so the button's title is checked as
// well as the missing font.
TEST(DialogTemplateTest, WithoutTheFontBitNoFontIsRead) {
  TemplateBuilder b;
  b.Header(WS_POPUP, 1, 10, 10);
  b.Item(WS_CHILD, 0, 0, 1, 1, 5, uint16_t{CLASS_BUTTON}, std::u16string(u"OK"));
  auto t = ParseDialogTemplate(b.bytes());
  ASSERT_TRUE(t);
  EXPECT_FALSE(t->point_size);
  ASSERT_EQ(t->items.size(), 1u);
  EXPECT_EQ(t->items[0].title, ResourceName::Text(u"OK"));
}

// Every cut of a valid template, and templates that lie about their contents, are refused
// whole. Under the address sanitizer this also shows that no read goes past the bytes.
TEST(DialogTemplateTest, CutOffOrMalformedTemplatesAreRefused) {
  std::vector<uint8_t> whole = EveryFormTemplate();
  // The uncut template has to parse, or the refusals below would prove nothing about the cuts.
  ASSERT_TRUE(ParseDialogTemplate(whole));
  for (size_t length = 0; length < whole.size(); ++length) {
    // Each cut is copied into a vector of its own, so the allocation ends where the cut does and
    // the address sanitizer can notice a read beyond it. A view into the whole template would hide
    // such a read.
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(length));
    EXPECT_FALSE(ParseDialogTemplate(cut)) << "cut at " << length;
  }
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  {
    TemplateBuilder b;  // says 3 items, holds 1
    b.Header(0, 3, 1, 1).Item(0, 0, 0, 1, 1, 1, uint16_t{CLASS_BUTTON}, {});
    cases.push_back({"more items than present", b.bytes()});
  }
  {
    TemplateBuilder b;  // creation data bigger than what is left
    b.Header(0, 1, 1, 1).Item(0, 0, 0, 1, 1, 1, uint16_t{CLASS_BUTTON}, {}, {1, 2});
    std::vector<uint8_t> bytes = b.bytes();
    // The template ends with a two-byte size and the data bytes 1 and 2, so the fourth byte from
    // the end is the low byte of the size. It now claims 64 bytes where only two follow.
    bytes[bytes.size() - 4] = 0x40;
    cases.push_back({"creation data past the end", bytes});
  }
  {
    TemplateBuilder b;  // a creation-data size of 1 cannot even hold its own word
    b.Header(0, 1, 1, 1).Item(0, 0, 0, 1, 1, 1, uint16_t{CLASS_BUTTON}, {}, {9});
    std::vector<uint8_t> bytes = b.bytes();
    // With one data byte the size's low byte is third from the end. The size becomes 1 and the
    // data byte is then removed, so the template ends right after the size and only the impossible
    // value can cause the refusal.
    bytes[bytes.size() - 3] = 1;
    bytes.pop_back();
    cases.push_back({"creation data size 1", bytes});
  }
  {
    // Eighteen zero bytes make up the fixed header: style, extended style, item count, position
    // and size. The menu name that follows, "AB" in UTF-16, has no terminating zero before the
    // bytes run out.
    std::vector<uint8_t> bytes = {0, 0, 0, 0, 0, 0, 0, 0,   0, 0,   0,
                                  0, 0, 0, 0, 0, 0, 0, 'A', 0, 'B', 0};  // the menu name never ends
    cases.push_back({"unterminated string", bytes});
  }
  for (const Case& c : cases) EXPECT_FALSE(ParseDialogTemplate(c.bytes)) << c.what;
}

// A cut image need not be refused as a whole: entries may still be listed, but each must lie
// inside the bytes that were given. The uncut image is checked first, including a lookup for an id
// that was never added.
TEST(ResourceModuleTest, CutOffImagesKeepOnlyTheirWholeEntries) {
  std::vector<uint8_t> data(10, 0x5A);
  ui_test::ResBuilder res;
  res.Add(RT_DIALOG, 1, data).Add(RT_DIALOG, 2, data);
  const std::vector<uint8_t>& whole = res.bytes();
  platform::ui::ResourceModule full(whole);
  ASSERT_TRUE(full.Find(RT_DIALOG, 2));
  EXPECT_EQ(full.Find(RT_DIALOG, 2)->size(), 10u);
  EXPECT_FALSE(full.Find(RT_DIALOG, 3));
  for (size_t length = 0; length < whole.size(); ++length) {
    platform::ui::ResourceModule cut(std::span(whole.data(), length));
    for (const auto& entry : cut.entries()) {
      // Comparing addresses works because entries point into the image instead of holding copies,
      // which also means the image must outlive the module.
      EXPECT_GE(entry.data.data(), whole.data());
      EXPECT_LE(entry.data.data() + entry.data.size(), whole.data() + length);
    }
  }
}

// Tries every proper prefix of the program's own menu bar, from no bytes at all to all but the
// last one; none may yield a partial menu.
TEST(MenuTemplateTest, CutOffMenusAreRefused) {
  auto bytes = ui_test::ProgramModule().Find(RT_MENU, 129);
  ASSERT_TRUE(bytes);
  for (size_t length = 0; length < bytes->size(); ++length) {
    EXPECT_FALSE(platform::ui::ParseMenuTemplate(bytes->first(length))) << "cut at " << length;
  }
}

// --- The compiled resources ---

struct ExpectedItem {
  // Not necessarily unique within a dialog: the account dialog has two items with kNoId.
  uint16_t id;
  uint16_t window_class;
  std::u16string text;
  // In dialog units, as stored in the template; nothing is converted to pixels before the
  // comparison.
  int16_t x, y, cx, cy;
};

struct ExpectedDialog {
  uint16_t id;
  std::u16string caption;
  int16_t cx, cy;
  // In template order, since the test compares by position; moving a control in the resources
  // means moving its row here.
  std::vector<ExpectedItem> items;
};

// Short names to keep the table readable. ControlsCarryTheirStyles declares a local kList of its
// own, a style mask, which hides this one there.
constexpr uint16_t kButton = CLASS_BUTTON, kEdit = CLASS_EDIT, kStatic = CLASS_STATIC,
                   kList = CLASS_LISTBOX;
// The id of a static that the program never addresses by number; as a 16-bit value it is -1.
constexpr uint16_t kNoId = 0xFFFF;

// The pairs 102 and 103, 134 and 215, 135 and 216, 136 and 217 are two arrangements of one dialog,
// with the same ids in the same order but other rectangles and sometimes other texts. Dialog 140
// has a single arrangement. The table is built on the first call and shared afterwards.
const std::vector<ExpectedDialog>& ExpectedDialogs() {
  static const std::vector<ExpectedDialog> dialogs = {
      {102,
       u"Brivo FTP 服务器",
       156,
       166,
       {{1001, kList, u"", 6, 105, 144, 54},
        {1003, kButton, u"就绪", 6, 72, 41, 14},
        {1017, kButton, u"退出", 108, 72, 41, 14},
        {204, kStatic, u"状态：", 12, 24, 30, 8},
        {201, kStatic, u"发送：", 12, 36, 28, 8},
        {203, kStatic, u"接收：", 84, 36, 26, 8},
        {1005, kEdit, u"", 43, 36, 39, 12},
        {1006, kEdit, u"", 110, 36, 39, 12},
        {202, kStatic, u"IP 地址：", 12, 12, 36, 8},
        {1000, kEdit, u"", 49, 10, 84, 12},
        {1008, kEdit, u"", 47, 23, 84, 12},
        {1012, kButton, u"活动日志", 12, 90, 51, 10},
        {1013, kButton, u"用户日志", 84, 90, 50, 10},
        {1016, kButton, u"后台", 55, 72, 46, 14},
        {206, kStatic, u"", 15, 50, 126, 8},
        {200, kButton, u"服务器状态", 6, 0, 144, 66}}},
      {103,
       u"Brivo FTP 服务器",
       210,
       113,
       {{1001, kList, u"", 7, 66, 143, 40},
        {1003, kButton, u"就绪", 156, 6, 48, 14},
        {1017, kButton, u"退出", 156, 54, 48, 14},
        {204, kStatic, u"状态：", 12, 24, 26, 8},
        {201, kStatic, u"发送：", 12, 36, 24, 8},
        {203, kStatic, u"接收：", 84, 36, 24, 8},
        {1005, kEdit, u"", 43, 35, 39, 12},
        {1006, kEdit, u"", 110, 35, 39, 12},
        {202, kStatic, u"IP 地址：", 12, 12, 40, 8},
        {1000, kEdit, u"", 56, 10, 84, 12},
        {1008, kEdit, u"", 40, 23, 84, 12},
        {1012, kButton, u"活动日志", 156, 72, 51, 10},
        {1013, kButton, u"用户日志", 155, 89, 47, 10},
        {1016, kButton, u"后台", 156, 30, 48, 14},
        {206, kStatic, u"", 15, 50, 126, 8},
        {200, kButton, u"服务器状态", 6, 0, 145, 66}}},
      {134,
       u"用户",
       160,
       133,
       {{1004, kButton, u"添加", 12, 90, 36, 14},
        {1001, kList, u"", 2, 15, 154, 54},
        {1007, kButton, u"编辑", 61, 90, 36, 14},
        {1009, kButton, u"删除", 114, 90, 30, 14},
        {1010, kButton, u"允许匿名登录", 12, 114, 88, 10},
        {200, kStatic, u"\t模式\t    密码         用户", 5, 5, 147, 8},
        {201, kStatic, u"R= 只读， W=写，删除", 12, 72, 106, 8}}},
      {215,
       u"用户",
       214,
       89,
       {{1004, kButton, u"添加", 174, 12, 36, 14},
        {1001, kList, u"", 6, 12, 154, 47},
        {1007, kButton, u"编辑", 174, 36, 36, 14},
        {1009, kButton, u"删除", 174, 60, 36, 14},
        {1010, kButton, u"允许匿名登录", 6, 72, 88, 10},
        {200, kStatic, u"\t模式\t密码 \t  用户", 0, 0, 147, 8},
        {201, kStatic, u"R= 只读， W=写，删除", 6, 60, 106, 8}}},
      {135,
       u"网络",
       160,
       95,
       {{1000, kEdit, u"", 78, 6, 30, 14},
        {1005, kEdit, u"", 78, 30, 30, 14},
        {200, kStatic, u"侦听端口 (21)：", 6, 13, 62, 8},
        {201, kStatic, u"超时 (秒)：", 6, 36, 62, 8},
        {1010, kButton, u"程序运行后,服务器上线。", 6, 66, 144, 10},
        {202, kStatic, u"0 = 不超时", 6, 48, 108, 8},
        {1020, kButton, u"服务器处于激活状态，保持电源供应。", 6, 78, 147, 10}}},
      {216,
       u"网络",
       210,
       65,
       {{1000, kEdit, u"", 56, 8, 30, 14},
        {1005, kEdit, u"", 152, 7, 30, 14},
        {200, kStatic, u"侦听端口：", 6, 12, 45, 8},
        {201, kStatic, u"超时：", 102, 12, 38, 8},
        {1010, kButton, u"应用程序启动后，服务器上线。", 6, 54, 144, 10},
        {202, kStatic, u"0 = 不超时", 102, 24, 108, 8},
        {1020, kButton, u"服务器激活后，保持电源供应。", 6, 36, 139, 10}}},
      {136,
       u"其它",
       160,
       130,
       {{1000, kEdit, u"", 6, 18, 144, 14},
        {1005, kEdit, u"", 6, 48, 126, 14},
        {1006, kEdit, u"", 6, 78, 40, 14},
        {200, kStatic, u"登录目录 ( \\ )：", 6, 6, 108, 8},
        {201, kStatic, u"欢迎信息：", 6, 36, 124, 8},
        {202, kStatic, u"活动日志文件大小： ", 6, 66, 86, 8}}},
      {217,
       u"其它",
       200,
       71,
       {{1000, kEdit, u"", 78, 6, 117, 14},
        {1005, kEdit, u"", 78, 24, 118, 14},
        {1006, kEdit, u"", 79, 44, 40, 14},
        {200, kStatic, u"登录目录 ( \\ )：", 6, 6, 66, 8},
        {201, kStatic, u"欢迎信息：", 6, 23, 66, 8},
        {202, kStatic, u"活动日志文件大小：", 5, 47, 72, 8}}},
      {140,
       u"用户",
       154,
       89,
       {{1000, kEdit, u"", 42, 18, 78, 14},
        {1005, kEdit, u"", 42, 36, 78, 14},
        {1012, kButton, u"只读", 6, 60, 48, 10},
        {1013, kButton, u"读/写", 72, 60, 53, 10},
        {kNoId, kStatic, u"密码：", 6, 42, 34, 8},
        {1014, kButton, u"允许启用此用户脚本", 6, 6, 101, 10},
        {2, kButton, u"取消", 96, 72, 50, 14},
        {kNoId, kStatic, u"用户：", 7, 24, 28, 8}}},
  };
  return dialogs;
}

// Compares each compiled template with its row in ExpectedDialogs. The two nested traces put the
// dialog's id and the item's id into a failure message.
TEST(CompiledResourcesTest, DialogsMatchTheirLayoutTables) {
  for (const ExpectedDialog& expected : ExpectedDialogs()) {
    SCOPED_TRACE(expected.id);
    auto t = platform::ui::LoadDialogTemplate(ui_test::ProgramModule(), expected.id);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->caption, expected.caption);
    EXPECT_EQ(t->cx, expected.cx);
    EXPECT_EQ(t->cy, expected.cy);
    EXPECT_EQ(t->point_size, 8);
    EXPECT_EQ(t->font_name, u"Tahoma");
    // Must stop the test on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(t->items.size(), expected.items.size());
    for (size_t i = 0; i < expected.items.size(); ++i) {
      const auto& item = t->items[i];
      const auto& want = expected.items[i];
      SCOPED_TRACE(want.id);
      EXPECT_EQ(item.id, want.id);
      EXPECT_EQ(item.window_class, ResourceName::Number(want.window_class));
      EXPECT_EQ(item.title.text, want.text);
      // Comparing the four numbers as one list prints all of them on a failure. The extra
      // parentheses keep the macro from splitting its arguments at the commas inside the braces.
      EXPECT_EQ((std::vector<int>{item.x, item.y, item.cx, item.cy}),
                (std::vector<int>{want.x, want.y, want.cx, want.cy}));
      EXPECT_TRUE(item.style & WS_CHILD);
      EXPECT_TRUE(item.style & WS_VISIBLE);
    }
  }
}

// The style bits that make each control what its table says, by template and id.
TEST(CompiledResourcesTest, ControlsCarryTheirStyles) {
  struct Case {
    uint16_t dialog, id;
    // Only the bits in the mask are compared, so a bit in the mask but not in the expected bits
    // must be clear, and a bit outside the mask may be either.
    uint32_t mask, bits;
  };
  // LBS_SORT is in the mask only so that the rows can demand its absence: these lists must keep
  // their lines in the order they were added.
  constexpr uint32_t kList = LBS_NOTIFY | LBS_USETABSTOPS | WS_VSCROLL | WS_BORDER | LBS_SORT;
  // The rows using this mask expect ES_READONLY alone, so a border on one of these value fields is
  // a failure.
  constexpr uint32_t kValue = ES_READONLY | WS_BORDER;
  // Includes ES_NUMBER and ES_PASSWORD so that each row also states which of them a field must not
  // have. For 140/1005 that means a password field that accepts more than digits.
  constexpr uint32_t kField = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | ES_NUMBER | ES_PASSWORD;
  // A button or static type is a number held in several bits, not a flag, so those rows mask the
  // whole type field. For the radio buttons, WS_GROUP on 1012 and its absence on 1013 put both in
  // one group, where choosing one clears the other.
  const Case cases[] = {
      {102, 1001, kList, kList & ~LBS_SORT},
      {103, 1001, kList, kList & ~LBS_SORT},
      {134, 1001, kList, kList & ~LBS_SORT},
      {215, 1001, kList, kList & ~LBS_SORT},
      {102, 1003, BS_TYPEMASK, BS_OWNERDRAW},
      {102, 1016, BS_TYPEMASK, BS_OWNERDRAW},
      {103, 1017, BS_TYPEMASK, BS_OWNERDRAW},
      {102, 1000, kValue, ES_READONLY},
      {103, 1008, kValue, ES_READONLY},
      {102, 1012, BS_TYPEMASK | WS_GROUP, BS_AUTORADIOBUTTON | WS_GROUP},
      {102, 1013, BS_TYPEMASK | WS_GROUP, BS_AUTORADIOBUTTON},
      {102, 206, SS_TYPEMASK | SS_NOTIFY, SS_CENTER | SS_NOTIFY},
      {102, 200, BS_TYPEMASK, BS_GROUPBOX},
      {135, 1000, kField, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | ES_NUMBER},
      {216, 1005, kField, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | ES_NUMBER},
      {136, 1000, kField, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
      {217, 1006, kField, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | ES_NUMBER},
      {135, 1010, BS_TYPEMASK | WS_TABSTOP, BS_AUTOCHECKBOX | WS_TABSTOP},
      {140, 1005, kField, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | ES_PASSWORD},
      {140, 1000, kField, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
      {140, 1012, BS_TYPEMASK | WS_GROUP, BS_AUTORADIOBUTTON | WS_GROUP},
  };
  for (const Case& c : cases) {
    auto t = platform::ui::LoadDialogTemplate(ui_test::ProgramModule(), c.dialog);
    ASSERT_TRUE(t);
    // Without this flag a control that had vanished from the template would match no item, and its
    // row would pass unchecked.
    bool found = false;
    for (const auto& item : t->items) {
      if (item.id != c.id) continue;
      found = true;
      EXPECT_EQ(item.style & c.mask, c.bits) << c.dialog << "/" << c.id;
    }
    EXPECT_TRUE(found) << c.dialog << "/" << c.id;
  }
  // The rows above have already required template 102 to load, so it is used without another
  // check.
  auto main_window = platform::ui::LoadDialogTemplate(ui_test::ProgramModule(), 102);
  // Compared whole, not through a mask: any further extended style is a failure.
  EXPECT_EQ(main_window->ex_style, WS_EX_CAPTIONOKBTN);
}

// Both templates must hold the same three items in the same order, with equal texts; only their
// arrangement may differ.
TEST(CompiledResourcesTest, AboutBoxHasTwoArrangementsOfThePictureTextAndOk) {
  for (uint16_t id : {100, 101}) {
    auto t = platform::ui::LoadDialogTemplate(ui_test::ProgramModule(), id);
    ASSERT_TRUE(t) << id;
    EXPECT_EQ(t->caption, u"关于");
    ASSERT_EQ(t->items.size(), 3u);
    // The title is a number because a bitmap static names its picture by resource id; 148 is the
    // 32x32 bitmap loaded in the last test.
    EXPECT_EQ(t->items[0].title, ResourceName::Number(148));
    EXPECT_EQ(t->items[0].style & SS_TYPEMASK, static_cast<uint32_t>(SS_BITMAP));
    EXPECT_EQ(t->items[1].title.text, u"Brivo FTP 服务器， 版本 1.0");
    EXPECT_EQ(t->items[2].id, IDOK);
    EXPECT_EQ(t->items[2].title.text, u"确定");
  }
  auto portrait = platform::ui::LoadDialogTemplate(ui_test::ProgramModule(), 100);
  auto landscape = platform::ui::LoadDialogTemplate(ui_test::ProgramModule(), 101);
  // Only the relation is fixed here, not the widths themselves. Both templates were required to
  // load in the loop above.
  EXPECT_LT(portrait->cx, landscape->cx);
}

// Checks the order, texts and command ids of the whole menu bar, which has two levels: popups at
// the top, commands below them.
TEST(CompiledResourcesTest, MenuBarHasItsThreeMenus) {
  auto menu = platform::ui::LoadMenu(ui_test::ProgramModule(), 129);
  ASSERT_TRUE(menu);
  struct Item {
    std::u16string text;
    uint16_t id;
  };
  const std::vector<std::pair<std::u16string, std::vector<Item>>> expected = {
      {u"文件", {{u"设置...", 32771}, {u"退出", 32773}}},
      {u"查看", {{u"用户日志", 32778}, {u"流量统计", 32779}}},
      {u"帮助", {{u"帮助主题...", 32780}, {u"关于...", 32776}}}};
  // Both size checks stop the test on a mismatch, since the loops index the loaded menu by the
  // expected table's positions.
  ASSERT_EQ(menu->size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE((*menu)[i].is_popup());
    EXPECT_EQ((*menu)[i].text, expected[i].first);
    ASSERT_EQ((*menu)[i].children.size(), expected[i].second.size());
    for (size_t j = 0; j < expected[i].second.size(); ++j) {
      EXPECT_EQ((*menu)[i].children[j].text, expected[i].second[j].text);
      EXPECT_EQ((*menu)[i].children[j].id, expected[i].second[j].id);
    }
  }
}

// Loads the remaining resources through the same functions for bitmaps and icons, plus one raw
// lookup by name.
TEST(CompiledResourcesTest, PicturesIconAndShellMarker) {
  platform::ui::Bitmap background = platform::ui::LoadBitmap(ui_test::ProgramModule(), 133);
  EXPECT_EQ(background.size(), (platform::ui::Size{240, 268}));
  // The background has to keep its 8-bit palette form when loaded, not be widened to a true-colour
  // image.
  EXPECT_EQ(platform::ui::ImageOf(background).format(), QImage::Format_Indexed8);
  EXPECT_EQ(platform::ui::LoadBitmap(ui_test::ProgramModule(), 148).size(),
            (platform::ui::Size{32, 32}));
  QIcon icon = platform::ui::QIconOf(platform::ui::LoadIcon(ui_test::ProgramModule(), 128));
  EXPECT_FALSE(icon.isNull());
  // One icon resource has to provide both sizes, so that neither is scaled from the other.
  EXPECT_TRUE(icon.availableSizes().contains(QSize(32, 32)));
  EXPECT_TRUE(icon.availableSizes().contains(QSize(16, 16)));
  // Here type and name are both texts, unlike the numbered resources looked up elsewhere in these
  // tests.
  auto marker = ui_test::ProgramModule().Find(ResourceName::Text(u"CEUX"),
                                              ResourceName::Text(u"HI_RES_AWARE"));
  ASSERT_TRUE(marker);
  EXPECT_EQ(std::vector<uint8_t>(marker->begin(), marker->end()), (std::vector<uint8_t>{1, 0}));
  // A bitmap id that does not exist gives an empty bitmap, which callers can test for.
  EXPECT_TRUE(platform::ui::LoadBitmap(ui_test::ProgramModule(), 999).empty());
}

}  // namespace

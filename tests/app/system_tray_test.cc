// The tray icon over a notification area of the test's own (a tray host that can be absent, stop
// and start again): its states and each way between them, the icon record, the re-add when a
// host starts, the removal at the end; and the control window's icon: made at opening, an event
// from it bringing the hidden window back refreshed, gone with the window. Also the desktop's
// area where no tray host runs (the offscreen platform): the add fails and the run goes on.
#include "app/system_tray.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/window_values.h"
#include "platform/ui/notification_area.h"
#include "platform/ui/resource_loading.h"
#include "tests/app/window_fixture.h"
#include "tests/ui/ui_test_support.h"

namespace {

namespace ui = platform::ui;
using window_test::WaitFor;

// A notification area with a tray host that the test starts and stops. Like the desktop's, it
// refuses an add without a host and an add of an icon it already holds, and tells the windows
// through "TaskbarCreated" when its host starts.
class FakeNotificationArea final : public ui::NotificationArea {
 public:
  using Key = std::pair<const ui::Window*, uint32_t>;

  bool Add(const ui::NotifyIconData& record) override {
    calls.push_back("add");
    if (!host || refuse_adds || record.size != ui::kNotifyIconRecordSize) return false;
    return icons.emplace(Key(record.window, record.id), record).second;
  }
  bool Modify(const ui::NotifyIconData& record) override {
    calls.push_back("modify");
    auto it = icons.find(Key(record.window, record.id));
    if (it == icons.end()) return false;
    it->second = record;
    return true;
  }
  bool Delete(const ui::NotifyIconData& record) override {
    calls.push_back("delete");
    deleted_flags.push_back(record.flags);
    return !refuse_deletes && icons.erase(Key(record.window, record.id)) == 1;
  }

  // The host goes and takes the icons with it.
  void StopHost() {
    host = false;
    icons.clear();
  }
  void StartHost() {
    host = true;
    ui::BroadcastTaskbarCreated();
    ui_test::Settle();
  }
  // An event from an icon, as the host reports it: its callback message to its window.
  bool Click(uint32_t id, intptr_t event = ui::WM_LBUTTONUP) {
    for (auto& [key, record] : icons) {
      if (key.second == id) {
        record.window->PostMessage(record.callback_message, id, event);
        ui_test::Settle();
        return true;
      }
    }
    return false;
  }

  bool host = true;
  bool refuse_adds = false;
  bool refuse_deletes = false;
  std::map<Key, ui::NotifyIconData> icons;
  std::vector<std::string> calls;
  std::vector<uint32_t> deleted_flags;
};

struct TrayState {
  int hidden, removed, add_pending;
  bool operator==(const TrayState&) const = default;
};
std::ostream& operator<<(std::ostream& out, const TrayState& s) {
  return out << "{hidden " << s.hidden << ", removed " << s.removed << ", add pending "
             << s.add_pending << "}";
}
TrayState StateOf(const CSystemTray& tray) {
  return {tray.hidden(), tray.removed(), tray.add_pending()};
}

constexpr TrayState kConstructed{1, 1, 0};
constexpr TrayState kShown{0, 0, 0};
constexpr TrayState kFailed{1, 1, 1};
constexpr TrayState kRemoved{1, 1, 0};

constexpr uint32_t kCallback = 0x800A;
constexpr uint32_t kId = 129;

class SystemTrayTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::SetNotificationAreaForTesting(&area_); }
  void TearDown() override { ui::SetNotificationAreaForTesting(nullptr); }

  int Create(CSystemTray& tray, std::u16string_view tip = u"ftpd", int start_hidden = 0,
             ui::Window* owner = nullptr) {
    return tray.CreateTray(owner, kCallback, tip, ui::LoadIcon(ui_test::ProgramModule(), 128), kId,
                           start_hidden);
  }

  FakeNotificationArea area_;
};

TEST_F(SystemTrayTest, CreationGivesTheStatesOfTheTable) {
  struct Case {
    const char* name;
    bool host;
    int start_hidden;
    int result;
    TrayState state;
    size_t icons;
  };
  const Case cases[] = {
      {"shown", true, 0, 1, kShown, 1},
      {"failed add: no tray host", false, 0, 0, kFailed, 0},
      {"started hidden: nothing added", true, 1, 1, {1, 1, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    area_.calls.clear();
    CSystemTray tray;
    EXPECT_EQ(StateOf(tray), kConstructed);
    EXPECT_EQ(tray.enabled(), 0);
    // A tray host starting before the creation reaches no tray.
    area_.StartHost();
    area_.host = c.host;
    EXPECT_EQ(StateOf(tray), kConstructed);
    EXPECT_TRUE(area_.calls.empty());
    EXPECT_EQ(Create(tray, u"ftpd", c.start_hidden), c.result);
    EXPECT_EQ(tray.enabled(), 1);
    EXPECT_EQ(StateOf(tray), c.state);
    EXPECT_EQ(area_.icons.size(), c.icons);
  }
}

TEST_F(SystemTrayTest, RecordHoldsWhatTheAreaNeedsAndTheTipCutAt63) {
  struct Case {
    const char* name;
    std::u16string tip;
    std::u16string kept;
  };
  const std::u16string seventy(70, u'x');
  const std::u16string chinese = u"服务器" + std::u16string(61, u'y');  // 64 characters
  const Case cases[] = {
      {"short", u"ftpd", u"ftpd"},
      {"70 characters", seventy, seventy.substr(0, 63)},
      {"64 Chinese and Latin", chinese, chinese.substr(0, 63)},
      {"empty", u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSystemTray tray;
    ASSERT_EQ(Create(tray, c.tip), 1);
    const ui::NotifyIconData& r = area_.icons.at({&tray, kId});
    EXPECT_EQ(r.size, 152u);
    EXPECT_EQ(r.window, &tray);  // no owner: the tray's own hidden window
    EXPECT_EQ(r.id, kId);
    EXPECT_EQ(r.flags, ui::NIF_MESSAGE | ui::NIF_ICON | ui::NIF_TIP);
    EXPECT_EQ(r.callback_message, kCallback);
    EXPECT_FALSE(r.icon.empty());
    EXPECT_EQ(std::u16string(r.tip), c.kept);
    for (size_t i = c.kept.size(); i < ui::kNotifyTipUnits; ++i) ASSERT_EQ(r.tip[i], 0) << i;
  }
  ui::Window owner;
  CSystemTray owned;
  ASSERT_EQ(Create(owned, u"ftpd", 0, &owner), 1);
  EXPECT_TRUE(area_.icons.count({&owner, kId}));
}

TEST_F(SystemTrayTest, HostStartingAgainWhileShownPutsTheIconBack) {
  CSystemTray tray;
  ASSERT_EQ(Create(tray), 1);
  area_.StopHost();
  EXPECT_TRUE(area_.icons.empty());
  area_.StartHost();  // "TaskbarCreated" reaches the tray's hidden window
  EXPECT_EQ(StateOf(tray), kShown);
  ASSERT_EQ(area_.icons.size(), 1u);
  EXPECT_EQ(std::u16string(area_.icons.begin()->second.tip), u"ftpd");
  EXPECT_EQ(area_.icons.begin()->second.flags, ui::NIF_MESSAGE | ui::NIF_ICON | ui::NIF_TIP);

  // A host that refuses the icon leaves it hidden with the add pending; the next start brings it.
  area_.StopHost();
  area_.refuse_adds = true;
  area_.StartHost();
  EXPECT_EQ(StateOf(tray), (TrayState{1, 0, 1}));
  area_.refuse_adds = false;
  area_.StartHost();
  EXPECT_EQ(StateOf(tray), (TrayState{1, 0, 1}));  // hidden now: the re-add does nothing
  EXPECT_EQ(tray.EnsureTrayIconShown(), 1);
  EXPECT_EQ(StateOf(tray), kShown);
  EXPECT_EQ(area_.icons.size(), 1u);
}

TEST_F(SystemTrayTest, FailedAddStaysFailedWhenAHostComesLater) {
  area_.host = false;
  CSystemTray tray;
  ASSERT_EQ(Create(tray), 0);
  area_.StartHost();
  EXPECT_EQ(StateOf(tray), kFailed);
  EXPECT_TRUE(area_.icons.empty());
}

TEST_F(SystemTrayTest, AddRemoveAndEnsureFollowTheirRules) {
  CSystemTray tray;
  // Before CreateTray nothing reaches the area.
  EXPECT_EQ(tray.AddTrayIcon(), 0);
  EXPECT_EQ(tray.RemoveTrayIcon(), 1);
  EXPECT_TRUE(area_.calls.empty());

  ASSERT_EQ(Create(tray, u"ftpd", 1), 1);
  EXPECT_EQ(tray.EnsureTrayIconShown(), 1);  // removed: added now
  EXPECT_EQ(StateOf(tray), kShown);
  area_.calls.clear();
  EXPECT_EQ(tray.AddTrayIcon(), 1);  // in the area already: taken out, then added
  EXPECT_EQ(area_.calls, (std::vector<std::string>{"delete", "add"}));
  EXPECT_EQ(tray.EnsureTrayIconShown(), 1);
  EXPECT_EQ(StateOf(tray), kShown);

  EXPECT_EQ(tray.RemoveTrayIcon(), 1);
  EXPECT_EQ(StateOf(tray), kRemoved);
  EXPECT_EQ(area_.deleted_flags.back(), 0u);
  EXPECT_TRUE(area_.icons.empty());
  area_.calls.clear();
  EXPECT_EQ(tray.RemoveTrayIcon(), 1);  // out already: nothing asked
  EXPECT_TRUE(area_.calls.empty());

  // An add that fails leaves the add pending; a delete that fails leaves the state as it was.
  area_.refuse_adds = true;
  EXPECT_EQ(tray.AddTrayIcon(), 0);
  EXPECT_EQ(StateOf(tray), kFailed);
  area_.refuse_adds = false;
  ASSERT_EQ(tray.AddTrayIcon(), 1);
  area_.refuse_deletes = true;
  EXPECT_EQ(tray.RemoveTrayIcon(), 0);
  EXPECT_EQ(StateOf(tray), kShown);
  area_.refuse_deletes = false;
}

TEST_F(SystemTrayTest, DestructionRemovesTheIcon) {
  {
    CSystemTray tray;
    ASSERT_EQ(Create(tray), 1);
    ASSERT_EQ(area_.icons.size(), 1u);
  }
  EXPECT_TRUE(area_.icons.empty());
  EXPECT_EQ(area_.deleted_flags, std::vector<uint32_t>{0});
}

TEST_F(SystemTrayTest, RegisteredMessagesKeepTheirNumber) {
  const uint32_t taskbar = ui::RegisterWindowMessage(u"TaskbarCreated");
  EXPECT_EQ(taskbar, TaskbarCreatedMessage);
  EXPECT_GE(taskbar, 0xC000u);
  EXPECT_LE(taskbar, 0xFFFFu);
  const uint32_t other = ui::RegisterWindowMessage(u"vorsend-test-message");
  EXPECT_NE(other, taskbar);
  EXPECT_EQ(ui::RegisterWindowMessage(u"vorsend-test-message"), other);
}

TEST(DesktopNotificationArea, WithoutATrayHostTheAddFailsAndTheRunGoesOn) {
  // The offscreen platform has no tray host.
  CSystemTray tray;
  EXPECT_EQ(tray.CreateTray(nullptr, kCallback, u"ftpd",
                            ui::LoadIcon(ui_test::ProgramModule(), 128), kId, 0),
            0);
  EXPECT_EQ(StateOf(tray), kFailed);
  EXPECT_EQ(tray.RemoveTrayIcon(), 1);
  ui::NotifyIconData record;
  EXPECT_FALSE(ui::TheNotificationArea().Delete(record));
  EXPECT_FALSE(ui::TheNotificationArea().Modify(record));
}

// --- The control window's icon ---

class ControlWindowTrayTest : public window_test::ControlWindowTest {
 protected:
  void SetUp() override {
    ui::SetNotificationAreaForTesting(&area_);
    ControlWindowTest::SetUp();
  }
  void TearDown() override {
    ControlWindowTest::TearDown();
    ui::SetNotificationAreaForTesting(nullptr);
  }

  FakeNotificationArea area_;
};

TEST_F(ControlWindowTrayTest, OpeningAddsTheIconAndTheEndRemovesIt) {
  Open({{"autolisten", 0}});
  ASSERT_EQ(area_.icons.size(), 1u);
  const ui::NotifyIconData& r = area_.icons.begin()->second;
  EXPECT_EQ(r.window, &dialog_->tray());  // its own hidden window, not the control window
  EXPECT_EQ(r.id, 129u);
  EXPECT_EQ(r.callback_message, 0x800Au);
  EXPECT_EQ(std::u16string(r.tip), u"ftpd");
  EXPECT_FALSE(r.icon.empty());
  EXPECT_EQ(StateOf(dialog_->tray()), kShown);
  EXPECT_FALSE(dialog_->tray().IsWindowVisible());
  dialog_.reset();
  EXPECT_TRUE(area_.icons.empty());
}

TEST_F(ControlWindowTrayTest, AnEventFromTheIconBringsTheHiddenWindowBackRefreshed) {
  Open({{"autolisten", 1}});
  const intptr_t events[] = {ui::WM_LBUTTONUP, ui::WM_LBUTTONDBLCLK, ui::WM_RBUTTONUP,
                             ui::WM_MOUSEMOVE, 0x0201 /* a press */};
  for (intptr_t event : events) {
    SCOPED_TRACE(event);
    dialog_->GetButton(CftpDlg::kBackgroundButton).Click();
    ASSERT_FALSE(dialog_->IsWindowVisible());
    // A value changed while hidden shows once the window is back.
    StatusText = u"changed " + std::u16string(1, u'0' + static_cast<char16_t>(event % 10));
    ASSERT_TRUE(area_.Click(129, event));
    EXPECT_TRUE(dialog_->IsWindowVisible());
    EXPECT_EQ(Text(CftpDlg::kStateField), StatusText);
  }
}

TEST_F(ControlWindowTrayTest, AnEventWhileShownKeepsTheWindowAndRefreshesIt) {
  Open({{"autolisten", 0}});
  ASSERT_TRUE(dialog_->IsWindowVisible());
  StatusText = u"refreshed";
  ASSERT_TRUE(area_.Click(129));
  EXPECT_TRUE(dialog_->IsWindowVisible());
  EXPECT_EQ(Text(CftpDlg::kStateField), u"refreshed");
}

TEST_F(ControlWindowTrayTest, EventsOfAnotherIconOrAnotherMessageChangeNothing) {
  Open({{"autolisten", 0}});
  dialog_->GetButton(CftpDlg::kBackgroundButton).Click();
  CSystemTray& tray = dialog_->tray();
  tray.PostMessage(0x800A, 130, ui::WM_LBUTTONUP);  // another icon id
  tray.PostMessage(0x800B, 129, ui::WM_LBUTTONUP);  // another message
  ui_test::Settle();
  EXPECT_FALSE(dialog_->IsWindowVisible());
}

TEST_F(ControlWindowTrayTest, WithoutATrayHostTheWindowOpensWithoutAnIcon) {
  area_.host = false;
  Open({{"autolisten", 1}});
  EXPECT_EQ(StateOf(dialog_->tray()), kFailed);
  EXPECT_EQ(area_.calls, std::vector<std::string>{"add"});  // no second try at opening
  EXPECT_TRUE(dialog_->IsWindowVisible());
  EXPECT_EQ(Text(CftpDlg::kStartStopButton), u"停止");
}

}  // namespace

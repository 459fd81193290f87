// The room a handheld's screen of another shape leaves beyond the template: which rectangle the
// taking control gets in portrait and landscape, on the device's own shape, on squarer and longer
// screens, with a control in the way; and a window that does not fill the screen.
#include "platform/ui/free_room.h"

#include <gtest/gtest.h>

#include "platform/ui/dialog.h"
#include "platform/ui/relayout.h"
#include "platform/ui/resource_loading.h"
#include "tests/ui/ui_test_support.h"

namespace {

using platform::ui::FreeRoomLayout;
using platform::ui::FreeRoomPlace;
using platform::ui::Rect;
using platform::ui::Size;

// The portrait control window's shape: a group box and a row of buttons above the list, which
// lies 6 px from the left edge and 10 px above the template's bottom.
FreeRoomLayout Portrait(Size window, Size client) {
  FreeRoomLayout layout;
  layout.window = window;
  layout.client = client;
  layout.extent = {234, 270};
  layout.portrait = true;
  layout.place = {6, 170, 228, 260};
  layout.others = {{6, 0, 228, 110}, {6, 117, 70, 140}, {160, 117, 228, 140}};
  return layout;
}

// The landscape one: the group box and the list on the left, a column of buttons at the right
// ending at x 310; the list 10 px from the left edge and 8 px above the template's bottom.
FreeRoomLayout Landscape(Size window, Size client) {
  FreeRoomLayout layout;
  layout.window = window;
  layout.client = client;
  layout.extent = {315, 184};
  layout.portrait = false;
  layout.place = {10, 110, 225, 176};
  layout.others = {{9, 0, 226, 107}, {234, 10, 306, 33}, {233, 120, 310, 140}};
  return layout;
}

TEST(FreeRoomTest, TheTakingControlGetsTheBandTheScreensShapeLeaves) {
  struct Case {
    const char* name;
    FreeRoomLayout layout;
    Rect expected;
  };
  FreeRoomLayout in_the_way = Portrait({360, 720}, {360, 690});
  in_the_way.others.push_back({100, 400, 140, 420});
  FreeRoomLayout no_window = Portrait({}, {});
  const Case cases[] = {
      // The device's own screens, menu bar or not: the template's place.
      {"device portrait", Portrait({240, 320}, {240, 299}), {6, 170, 228, 260}},
      {"device landscape", Landscape({320, 240}, {320, 219}), {10, 110, 225, 176}},
      // A phone (1:2): down to the bottom, its margin below the template kept.
      {"phone portrait", Portrait({360, 720}, {360, 690}), {6, 170, 228, 680}},
      // The band beside every other control, the margins of the template's list around it.
      {"wide landscape", Landscape({760, 240}, {760, 219}), {320, 8, 750, 211}},
      // A phone's band (1:2) holds more lines but is narrower than the list's place: the list
      // keeps the width its lines need.
      {"phone landscape", Landscape({480, 240}, {480, 219}), {10, 110, 225, 176}},
      // Squarer than the device: nothing.
      {"squarer portrait", Portrait({300, 320}, {300, 299}), {6, 170, 228, 260}},
      {"squarer landscape", Landscape({320, 300}, {320, 279}), {10, 110, 225, 176}},
      {"square, landscape template", Landscape({480, 480}, {480, 459}), {10, 110, 225, 176}},
      // Just longer than the device: portrait grows; the landscape band is too small to hold
      // more than the list's place.
      {"a little longer portrait", Portrait({240, 330}, {240, 309}), {6, 170, 228, 299}},
      {"a little wider landscape", Landscape({340, 240}, {340, 219}), {10, 110, 225, 176}},
      // The arrangement decides the direction: the portrait template on a wide window stays.
      {"portrait template, wide window", Portrait({720, 360}, {720, 330}), {6, 170, 228, 260}},
      {"another control in the way", in_the_way, {6, 170, 228, 260}},
      {"no window yet", no_window, {6, 170, 228, 260}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Rect got = FreeRoomPlace(c.layout);
    EXPECT_EQ(got, c.expected) << got.left << "," << got.top << " " << got.right << ","
                               << got.bottom;
  }
}

// A window of its own that does not fill the screen (a desktop's, a page): nothing moves, also
// on a phone's screen.
TEST(FreeRoomTest, AWindowThatDoesNotFillTheScreenKeepsTheTemplatesPlaces) {
  ui_test::SetScreenSize(360, 720);
  platform::ui::Dialog dialog(ui_test::ProgramModule(), 102);
  ASSERT_TRUE(dialog.Create());
  const Rect before = dialog.GetDlgItem(1001).GetRect();
  EXPECT_FALSE(platform::ui::GiveFreeRoom(dialog, 102, 1001));
  EXPECT_EQ(dialog.GetDlgItem(1001).GetRect(), before);
  // Full screen, it takes the room below; a control or template that is not there moves nothing.
  dialog.SetFullScreen(true);
  platform::ui::RelayoutFromTemplate(ui_test::ProgramModule(), dialog, 102);
  EXPECT_TRUE(platform::ui::GiveFreeRoom(dialog, 102, 1001));
  EXPECT_GT(dialog.GetDlgItem(1001).GetRect().bottom, before.bottom);
  EXPECT_FALSE(platform::ui::GiveFreeRoom(dialog, 102, 4242));
  EXPECT_FALSE(platform::ui::GiveFreeRoom(dialog, 9999, 1001));
  ui_test::SetScreenSize(240, 320);
}

}  // namespace

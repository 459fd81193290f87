// The painted look: the picture stretched over the client area, control brushes cut from it at
// the control's place (or 10 pixels lower), in both orientations, after a rotation and back; and
// the screen's orientation.
#include <gtest/gtest.h>

#include <QImage>
#include <map>

#include "platform/ui/background.h"
#include "platform/ui/dialog.h"
#include "platform/ui/painted_look.h"
#include "platform/ui/qt/picture_data.h"
#include "platform/ui/qt/stretch_picture.h"
#include "platform/ui/screen.h"
#include "tests/ui/ui_test_support.h"

namespace {

using platform::ui::Brush;

// A picture whose every pixel differs from its neighbours, so that any shift shows.
QImage UniquePicture() {
  QImage picture(240, 268, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x)
      picture.setPixel(x, y, qRgb(x, y & 0xFF, (y >> 8) * 64 + 7));
  }
  return picture;
}

// The calling pattern of the program's windows, through the layer's painted look: brushes at
// opening, relayout at every size change, new brushes when the orientation changed.
class PaintedWindow final : public platform::ui::Dialog {
 public:
  PaintedWindow(uint16_t portrait, uint16_t landscape, int offset, std::vector<int> painted)
      : Dialog(ui_test::ProgramModule(), portrait),
        picture_(platform::ui::BitmapFromImage(UniquePicture())),
        look_(*this, picture_, {portrait, landscape, offset, std::move(painted), {}}) {}

  const platform::ui::PaintedLook& look() const { return look_; }
  const QImage& picture() const { return platform::ui::ImageOf(picture_); }
  const platform::ui::Bitmap& bitmap() const { return picture_; }
  int offset() const { return look_.design().brush_offset; }
  const std::vector<int>& painted() const { return look_.design().painted; }
  QSize client() const { return ui_test::QSizeOf(client_size()); }

 protected:
  bool OnInitDialog() override {
    look_.MakeInitialBrushes();
    return true;
  }
  void OnSize(platform::ui::SizeType, int, int) override { look_.Relayout(); }
  void OnPaint() override { look_.Paint(); }
  platform::ui::ControlColor OnControlColor(platform::ui::ColorQuery query, int id) override {
    return look_.ColorFor(query, id);
  }

 private:
  platform::ui::Bitmap picture_;
  platform::ui::PaintedLook look_;
};

QImage PatternImage(const Brush* brush) {
  return brush ? platform::ui::PatternOf(*brush).toImage().convertToFormat(QImage::Format_RGB32)
               : QImage();
}

// Each brush is exactly the stretched picture's area at the control's place, `offset` lower.
void ExpectBrushesMatchPicture(PaintedWindow& window) {
  QImage stretched = platform::ui::StretchPicture(window.picture(), window.client());
  for (int id : window.painted()) {
    SCOPED_TRACE(id);
    const Brush* brush = window.look().BrushFor(id);
    ASSERT_TRUE(brush);
    QRect place = ui_test::QRectOf(window.GetDlgItem(id).GetRect());
    EXPECT_EQ(ui_test::QSizeOf(brush->size()), place.size());
    EXPECT_EQ(PatternImage(brush), stretched.copy(place.translated(0, window.offset())));
  }
}

// What a person sees: inside each painted control, away from its text, the window's picture
// (`offset` pixels lower) shows.
void ExpectControlsShowPicture(PaintedWindow& window) {
  QImage shot = ui_test::Widget(window)->grab().toImage().convertToFormat(QImage::Format_RGB32);
  QImage stretched = platform::ui::StretchPicture(window.picture(), window.client());
  for (int id : window.painted()) {
    QRect place = ui_test::QRectOf(window.GetDlgItem(id).GetRect());
    QPoint probe = place.bottomRight() - QPoint(2, 2);  // inside any one-pixel frame
    EXPECT_EQ(shot.pixel(probe), stretched.pixel(probe + QPoint(0, window.offset())))
        << "control " << id << " at " << probe.x() << "," << probe.y();
  }
  // Where there is no control the picture itself shows.
  EXPECT_EQ(shot.pixel(1, window.client().height() - 2),
            stretched.pixel(1, window.client().height() - 2));
}

class BackgroundTest : public ::testing::Test {
 protected:
  void TearDown() override { ui_test::SetScreenSize(240, 320); }
};

TEST_F(BackgroundTest, ScreenOrientationClassifiesTheWholeScreen) {
  struct Case {
    int width, height, orientation;
  };
  for (Case c : {Case{240, 320, 1}, Case{320, 240, -1}, Case{480, 480, 0}}) {
    ui_test::SetScreenSize(c.width, c.height);
    EXPECT_EQ(platform::ui::ScreenSize(), (platform::ui::Size{c.width, c.height}));
    EXPECT_EQ(platform::ui::ScreenOrientation(), c.orientation) << c.width << "x" << c.height;
  }
}

TEST_F(BackgroundTest, BrushesShowThePictureBehindTheirControlsAcrossRotations) {
  struct Case {
    const char* window;
    uint16_t portrait, landscape;
    int offset;
    std::vector<int> painted;
  };
  const Case cases[] = {
      {"control window",
       102,
       103,
       0,
       {200, 201, 202, 203, 204, 1000, 1005, 1006, 1008, 1001, 1012, 1013, 206}},
      {"users page", 134, 215, 10, {200, 201, 1001, 1010}},
      {"network page", 135, 216, 10, {200, 201, 202, 1000, 1005, 1010, 1020}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    ui_test::SetScreenSize(240, 320);
    PaintedWindow window(c.portrait, c.landscape, c.offset, c.painted);
    window.SetFullScreen(true);
    ASSERT_TRUE(window.Create());
    window.ShowWindow(true);
    ui_test::Settle();
    ExpectBrushesMatchPicture(window);
    ExpectControlsShowPicture(window);
    std::map<int, QImage> portrait_brushes;
    for (int id : c.painted) portrait_brushes[id] = PatternImage(window.look().BrushFor(id));

    ui_test::SetScreenSize(320, 240);
    EXPECT_EQ(window.look().orientation(), -1);
    EXPECT_EQ(window.client(), QSize(320, 240));
    ExpectBrushesMatchPicture(window);
    ExpectControlsShowPicture(window);

    ui_test::SetScreenSize(240, 320);
    EXPECT_EQ(window.look().brush_rounds(), 3);
    ExpectBrushesMatchPicture(window);
    ExpectControlsShowPicture(window);
    for (int id : c.painted) {
      EXPECT_EQ(PatternImage(window.look().BrushFor(id)), portrait_brushes[id]) << "control " << id;
    }
  }
}

TEST_F(BackgroundTest, NoPictureOrNoControlMakesNoBrush) {
  PaintedWindow window(102, 103, 0, {});
  ASSERT_TRUE(window.Create());
  EXPECT_TRUE(platform::ui::MakeControlBrush(window, 4711, window.bitmap(), 0).empty());
  EXPECT_TRUE(platform::ui::MakeControlBrush(window, 200, platform::ui::Bitmap(), 0).empty());
  EXPECT_FALSE(platform::ui::MakeControlBrush(window, 200, window.bitmap(), 0).empty());
}

}  // namespace

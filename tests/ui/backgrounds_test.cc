// The painted look: the picture stretched over the client area, control brushes cut from it at
// the control's place (or 10 pixels lower), in both orientations, after a rotation and back; and
// the screen's orientation.
#include <gtest/gtest.h>

#include <QImage>
#include <map>

#include "platform/ui/background.h"
#include "platform/ui/dialog.h"
#include "platform/ui/relayout.h"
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

// The calling pattern of the program's windows: brushes at opening, relayout at every size
// change, new brushes when the orientation changed.
class PaintedWindow final : public platform::ui::Dialog {
 public:
  PaintedWindow(uint16_t portrait, uint16_t landscape, int offset, std::vector<int> painted)
      : Dialog(ui_test::ProgramModule(), portrait),
        portrait_(portrait),
        landscape_(landscape),
        offset_(offset),
        painted_(std::move(painted)),
        picture_(UniquePicture()) {}

  std::map<int, Brush> brushes;
  int orientation = -1;
  int brush_rounds = 0;
  const QImage& picture() const { return picture_; }
  int offset() const { return offset_; }
  const std::vector<int>& painted() const { return painted_; }

 protected:
  bool OnInitDialog() override {
    MakeBrushes();
    orientation = platform::ui::ScreenOrientation();
    return true;
  }
  void OnSize(platform::ui::SizeType, int, int) override {
    int now = platform::ui::ScreenOrientation();
    platform::ui::RelayoutFromTemplate(module(), *this, now == 1 ? portrait_ : landscape_);
    if (now != orientation) {
      orientation = now;
      MakeBrushes();
    }
  }
  void OnPaint() override { platform::ui::PaintBackground(*this, picture_); }
  platform::ui::ControlColor OnControlColor(platform::ui::ColorQuery, int id, QWidget*) override {
    auto it = brushes.find(id);
    return it == brushes.end() ? platform::ui::ControlColor{}
                               : platform::ui::ControlColor{&it->second, std::nullopt, true};
  }

 private:
  void MakeBrushes() {
    ++brush_rounds;
    for (int id : painted_)
      brushes[id] = platform::ui::MakeControlBrush(*this, id, picture_, offset_);
  }

  uint16_t portrait_, landscape_;
  int offset_;
  std::vector<int> painted_;
  QImage picture_;
};

// Each brush is exactly the stretched picture's area at the control's place, `offset` lower.
void ExpectBrushesMatchPicture(PaintedWindow& window) {
  QImage stretched = platform::ui::StretchPicture(window.picture(), window.client_size());
  for (int id : window.painted()) {
    SCOPED_TRACE(id);
    const Brush& brush = window.brushes.at(id);
    ASSERT_FALSE(brush.empty());
    QRect place = window.GetDlgItem(id)->geometry();
    EXPECT_EQ(brush.pattern().size(), place.size());
    EXPECT_EQ(brush.pattern().toImage().convertToFormat(QImage::Format_RGB32),
              stretched.copy(place.translated(0, window.offset())));
  }
}

// What a person sees: inside each painted control, away from its text, the window's picture
// (`offset` pixels lower) shows.
void ExpectControlsShowPicture(PaintedWindow& window) {
  QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
  QImage stretched = platform::ui::StretchPicture(window.picture(), window.client_size());
  for (int id : window.painted()) {
    QRect place = window.GetDlgItem(id)->geometry();
    QPoint probe = place.bottomRight() - QPoint(2, 2);  // inside any one-pixel frame
    EXPECT_EQ(shot.pixel(probe), stretched.pixel(probe + QPoint(0, window.offset())))
        << "control " << id << " at " << probe.x() << "," << probe.y();
  }
  // Where there is no control the picture itself shows.
  EXPECT_EQ(shot.pixel(1, window.client_size().height() - 2),
            stretched.pixel(1, window.client_size().height() - 2));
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
    EXPECT_EQ(platform::ui::ScreenSize(), QSize(c.width, c.height));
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
    window.show();
    ui_test::Settle();
    ExpectBrushesMatchPicture(window);
    ExpectControlsShowPicture(window);
    std::map<int, QImage> portrait_brushes;
    for (auto& [id, brush] : window.brushes) portrait_brushes[id] = brush.pattern().toImage();

    ui_test::SetScreenSize(320, 240);
    EXPECT_EQ(window.orientation, -1);
    EXPECT_EQ(window.client_size(), QSize(320, 240));
    ExpectBrushesMatchPicture(window);
    ExpectControlsShowPicture(window);

    ui_test::SetScreenSize(240, 320);
    EXPECT_EQ(window.brush_rounds, 3);
    ExpectBrushesMatchPicture(window);
    ExpectControlsShowPicture(window);
    for (auto& [id, brush] : window.brushes) {
      EXPECT_EQ(brush.pattern().toImage(), portrait_brushes[id]) << "control " << id;
    }
  }
}

TEST_F(BackgroundTest, NoPictureOrNoControlMakesNoBrush) {
  PaintedWindow window(102, 103, 0, {});
  ASSERT_TRUE(window.Create());
  EXPECT_TRUE(platform::ui::MakeControlBrush(window, 4711, window.picture(), 0).empty());
  EXPECT_TRUE(platform::ui::MakeControlBrush(window, 200, QImage(), 0).empty());
  EXPECT_FALSE(platform::ui::MakeControlBrush(window, 200, window.picture(), 0).empty());
}

}  // namespace

// A dialog of the gallery, painted the way the program's windows paint themselves: the
// background picture, one brush per painted control (made at opening and when the screen turns),
// red text in the value fields and lists, and the portrait or landscape template for the screen.
#pragma once

#include <QImage>
#include <functional>
#include <map>
#include <vector>

#include "platform/ui/dialog.h"

namespace gallery {

struct WindowLook {
  uint16_t portrait_template = 0;
  uint16_t landscape_template = 0;
  int brush_offset = 0;
  std::vector<int> painted;   // controls drawn on the picture
  std::vector<int> red_text;  // of those, the ones whose text is red
  bool painted_background = false;
};

class GalleryWindow final : public platform::ui::Dialog {
 public:
  // `fill` puts sample values into the controls; it runs again after every relayout, as the real
  // windows refresh their controls.
  GalleryWindow(const platform::ui::ResourceModule& module, uint16_t template_id, WindowLook look,
                const QImage& picture, std::function<void(GalleryWindow&)> fill);

 protected:
  bool OnInitDialog() override;
  void OnSize(platform::ui::SizeType type, int cx, int cy) override;
  void OnPaint() override;
  platform::ui::ControlColor OnControlColor(platform::ui::ColorQuery query, int id,
                                            QWidget* control) override;

 private:
  void MakeBrushes();

  WindowLook look_;
  const QImage& picture_;
  std::function<void(GalleryWindow&)> fill_;
  std::map<int, platform::ui::Brush> brushes_;
  int orientation_ = -2;  // none yet
};

}  // namespace gallery

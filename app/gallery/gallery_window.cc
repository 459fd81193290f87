#include "app/gallery/gallery_window.h"

#include <algorithm>

#include "platform/ui/background.h"
#include "platform/ui/relayout.h"
#include "platform/ui/screen.h"

namespace gallery {

using platform::ui::ColorQuery;
using platform::ui::ControlColor;

GalleryWindow::GalleryWindow(const platform::ui::ResourceModule& module, uint16_t template_id,
                             WindowLook look, const QImage& picture,
                             std::function<void(GalleryWindow&)> fill)
    : Dialog(module, template_id),
      look_(std::move(look)),
      picture_(picture),
      fill_(std::move(fill)) {}

bool GalleryWindow::OnInitDialog() {
  if (fill_) fill_(*this);
  if (look_.painted_background && !picture_.isNull()) {
    MakeBrushes();
    orientation_ = platform::ui::ScreenOrientation();
  }
  return true;
}

void GalleryWindow::MakeBrushes() {
  brushes_.clear();
  for (int id : look_.painted) {
    brushes_[id] = platform::ui::MakeControlBrush(*this, id, picture_, look_.brush_offset);
  }
}

void GalleryWindow::OnSize(platform::ui::SizeType, int, int) {
  if (look_.landscape_template == 0) return;
  int orientation = platform::ui::ScreenOrientation();
  platform::ui::RelayoutFromTemplate(
      module(), *this, orientation == 1 ? look_.portrait_template : look_.landscape_template);
  if (fill_) fill_(*this);
  if (orientation != orientation_ && look_.painted_background && !picture_.isNull()) {
    orientation_ = orientation;
    MakeBrushes();
  }
}

void GalleryWindow::OnPaint() {
  if (look_.painted_background) platform::ui::PaintBackground(*this, picture_);
}

ControlColor GalleryWindow::OnControlColor(ColorQuery query, int id, QWidget*) {
  auto brush = brushes_.find(id);
  if (brush == brushes_.end()) return {};
  ControlColor color{&brush->second, std::nullopt, true};
  bool red = std::find(look_.red_text.begin(), look_.red_text.end(), id) != look_.red_text.end();
  if (query == ColorQuery::kOther && red) color.text = QColor(255, 0, 0);
  return color;
}

}  // namespace gallery

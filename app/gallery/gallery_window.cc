#include "app/gallery/gallery_window.h"

namespace gallery {

using platform::ui::ColorQuery;
using platform::ui::ControlColor;

GalleryWindow::GalleryWindow(const platform::ui::ResourceModule& module, uint16_t template_id,
                             platform::ui::PaintedLookDesign design, bool painted,
                             const platform::ui::Bitmap& picture,
                             std::function<void(GalleryWindow&)> fill)
    : Dialog(module, template_id),
      look_(*this, picture, std::move(design)),
      painted_(painted),
      fill_(std::move(fill)) {}

bool GalleryWindow::OnInitDialog() {
  // The arrangement for the screen first, so that the brushes are cut where the controls end up.
  look_.Relayout();
  if (fill_) fill_(*this);
  if (painted_) look_.MakeInitialBrushes();
  return true;
}

void GalleryWindow::OnSize(platform::ui::SizeType, int, int) {
  if (look_.design().landscape_template == 0) return;
  look_.Relayout();
  if (fill_) fill_(*this);
}

void GalleryWindow::OnPaint() {
  if (painted_) look_.Paint();
}

ControlColor GalleryWindow::OnControlColor(ColorQuery query, int id) {
  return look_.ColorFor(query, id);
}

}  // namespace gallery

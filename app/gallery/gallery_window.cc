#include "app/gallery/gallery_window.h"

namespace gallery {

namespace {

const platform::ui::Bitmap& NoPicture() {
  static const platform::ui::Bitmap none;
  return none;
}

}  // namespace

GalleryWindow::GalleryWindow(const platform::ui::ResourceModule& module, uint16_t template_id,
                             platform::ui::PaintedLookDesign design, bool painted,
                             const platform::ui::Bitmap& picture,
                             std::function<void(GalleryWindow&)> fill)
    : Painted(painted ? picture : NoPicture(), std::move(design), module, template_id),
      fill_(std::move(fill)) {}

bool GalleryWindow::OnInitDialog() {
  // The arrangement for the screen first, so that the brushes are cut where the controls end up.
  look_.Relayout();
  if (fill_) fill_(*this);
  look_.MakeInitialBrushes();
  return true;
}

void GalleryWindow::OnRelaidOut(platform::ui::SizeType) {
  // A window of one arrangement is never relaid out, so its values stand.
  if (look_.design().landscape_template != 0 && fill_) fill_(*this);
}

}  // namespace gallery

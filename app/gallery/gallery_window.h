// A dialog of the gallery, painted the way the program's windows paint themselves: the painted
// look of the window layer (picture, brushes, red text, portrait or landscape template), with
// sample values in its controls.
#pragma once

#include <functional>

#include "platform/ui/dialog.h"
#include "platform/ui/painted_window.h"

namespace gallery {

class GalleryWindow final : public platform::ui::Painted<platform::ui::Dialog> {
 public:
  // `fill` puts sample values into the controls; it runs again after every relayout, as the real
  // windows refresh their controls. Without `painted` the window has no picture: it keeps the
  // platform's colours.
  GalleryWindow(const platform::ui::ResourceModule& module, uint16_t template_id,
                platform::ui::PaintedLookDesign design, bool painted,
                const platform::ui::Bitmap& picture, std::function<void(GalleryWindow&)> fill);

 protected:
  bool OnInitDialog() override;
  void OnRelaidOut(platform::ui::SizeType type) override;

 private:
  std::function<void(GalleryWindow&)> fill_;
};

}  // namespace gallery

// What every page of the settings sheet shares: the control window's picture behind it, brushes
// cut 10 units below each painted control, red value fields, and a relayout to the template pair
// of the screen's orientation on every size change.
//
// Thread contract: user-interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/painted_look.h"
#include "platform/ui/property_sheet.h"

class PaintedPage : public platform::ui::PropertyPage {
 public:
  const platform::ui::PaintedLook& look() const { return look_; }

 protected:
  // `background` is the control window's picture; it may be empty.
  PaintedPage(const platform::ui::ResourceModule& module, const platform::ui::Bitmap& background,
              uint16_t portrait_template, uint16_t landscape_template, std::vector<int> painted,
              std::vector<int> red_text);

  bool OnInitDialog() override;
  void OnSize(platform::ui::SizeType type, int cx, int cy) override;
  void OnPaint() override;
  platform::ui::ControlColor OnControlColor(platform::ui::ColorQuery query, int id) override;

 private:
  platform::ui::PaintedLook look_;
};

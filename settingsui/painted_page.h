// What every page of the settings sheet shares: the control window's picture behind it, brushes
// cut 10 units below each painted control, red value fields, and a relayout to the template pair
// of the screen's orientation on every size change.
//
// Thread contract: user-interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/painted_window.h"
#include "platform/ui/property_sheet.h"

// How far below each painted control its brush is cut from the picture.
inline constexpr int kPageBrushOffset = 10;

class PaintedPage : public platform::ui::Painted<platform::ui::PropertyPage> {
 protected:
  // `background` is the control window's picture; it may be empty.
  PaintedPage(const platform::ui::ResourceModule& module, const platform::ui::Bitmap& background,
              uint16_t portrait_template, uint16_t landscape_template, std::vector<int> painted,
              std::vector<int> red_text);

  bool OnInitDialog() override;
};

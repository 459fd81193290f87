#include "settingsui/painted_page.h"

#include <utility>

namespace ui = platform::ui;

namespace {
// How far below a control lies the part of the picture its brush shows, on every page.
}  // namespace

PaintedPage::PaintedPage(const ui::ResourceModule& module, const ui::Bitmap& background,
                         uint16_t portrait_template, uint16_t landscape_template,
                         std::vector<int> painted, std::vector<int> red_text)
    : Painted(background,
              {.portrait_template = portrait_template,
               .landscape_template = landscape_template,
               .brush_offset = kPageBrushOffset,
               .painted = std::move(painted),
               .red_text = std::move(red_text)},
              module, portrait_template, landscape_template) {}

// The controls take the arrangement of the screen before their values and brushes.
bool PaintedPage::OnInitDialog() {
  look_.Arrange();
  bool focus = PropertyPage::OnInitDialog();
  look_.MakeInitialBrushes();
  return focus;
}

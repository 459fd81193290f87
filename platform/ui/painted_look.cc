/*
 * Keeps a dialog's controls, size and background brushes in step with the screen. A size change
 * first rearranges the controls from the chosen template, then compares orientation, dialog units
 * and the free-room control's place with the remembered ones, and recuts the brushes on a
 * difference. Colour queries only look up stored brushes, so before the first cut they get the
 * default answer.
 */
#include "platform/ui/painted_look.h"

#include <algorithm>

#include "platform/ui/background.h"
#include "platform/ui/dialog.h"
#include "platform/ui/free_room.h"
#include "platform/ui/relayout.h"
#include "platform/ui/screen.h"

namespace platform::ui {

uint16_t TemplateForOrientation(int orientation, uint16_t portrait, uint16_t landscape) {
  return orientation == 1 ? portrait : landscape;
}

// Sizing brushes_ reads design_, not the moved-from parameter, so design_ must stay declared
// before brushes_.
PaintedLook::PaintedLook(Dialog& window, const Bitmap& picture, PaintedLookDesign design)
    : window_(window),
      picture_(picture),
      design_(std::move(design)),
      brushes_(design_.painted.size()),
      fitted_template_(window.template_id()) {}

void PaintedLook::MakeInitialBrushes() {
  if (picture_.empty()) return;
  RemakeBrushes();
  orientation_ = ScreenOrientation();
  brush_units_ = window_.base_units();
}

void PaintedLook::Arrange() {
  if (design_.landscape_template == 0) return;
  ArrangeFor(ScreenOrientation());
}

bool PaintedLook::Relayout() {
  if (design_.landscape_template == 0) return false;
  int orientation = ScreenOrientation();
  // Must precede the comparison, since it can move the free-room control whose place is compared
  // below.
  ArrangeFor(orientation);
  const BaseUnits units = window_.base_units();
  if (orientation == orientation_ && units == brush_units_ &&
      FreeRoomControlPlace() == brush_free_room_place_) {
    return false;
  }
  orientation_ = orientation;
  brush_units_ = units;
  // Orientation and units are already stored by now, so a picture loaded later needs
  // MakeInitialBrushes: without a free-room control, the next relayout at the same values returns
  // above and cuts nothing.
  if (picture_.empty()) return false;
  RemakeBrushes();
  return true;
}

void PaintedLook::ArrangeFor(int orientation) {
  const uint16_t template_id =
      TemplateForOrientation(orientation, design_.portrait_template, design_.landscape_template);
  RelayoutFromTemplate(window_.module(), window_, template_id);
  if (design_.free_room_control != 0) {
    GiveFreeRoom(window_, template_id, design_.free_room_control);
  }
  // Only when the arrangement changes, so that a size the operator gave the window stays.
  if (template_id != fitted_template_) {
    window_.FitTemplate(template_id);
    fitted_template_ = template_id;
  }
}

void PaintedLook::RemakeBrushes() {
  for (Brush& brush : brushes_) brush.Reset();
  for (size_t i = 0; i < design_.painted.size(); ++i) {
    brushes_[i] = MakeControlBrush(window_, design_.painted[i], picture_, design_.brush_offset);
  }
  // Recorded here for every caller; the orientation and units are left for the callers to store.
  brush_free_room_place_ = FreeRoomControlPlace();
  ++brush_rounds_;
}

Rect PaintedLook::FreeRoomControlPlace() const {
  // The empty place equals the remembered one each time, so it never forces a recut.
  if (design_.free_room_control == 0) return {};
  return window_.GetDlgItem(design_.free_room_control).GetRect();
}

void PaintedLook::Paint() { PaintBackground(window_, picture_); }

const Brush* PaintedLook::BrushFor(int id) const {
  auto it = std::find(design_.painted.begin(), design_.painted.end(), id);
  if (it == design_.painted.end()) return nullptr;
  // Brushes run parallel to the painted ids: with painted {1003, 1005}, id 1005 is found at offset
  // 1 and takes brushes_[1].
  const Brush& brush = brushes_[it - design_.painted.begin()];
  return brush.empty() ? nullptr : &brush;
}

ControlColor PaintedLook::ColorFor(ColorQuery query, int id) const {
  const Brush* brush = BrushFor(id);
  // An id listed in red_text but not in painted leaves here, so it gets no red either.
  if (!brush) return {};
  ControlColor color{brush, std::nullopt, true};
  bool red =
      std::find(design_.red_text.begin(), design_.red_text.end(), id) != design_.red_text.end();
  if (query == ColorQuery::kOther && red) color.text = Rgb(255, 0, 0);
  return color;
}

}  // namespace platform::ui

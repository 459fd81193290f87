// The look of a painted dialog, in one piece for every window that has it (the control window,
// the settings pages, the gallery): the picture stretched over the window, one brush cut from it
// per painted control, red text in some of them, and the portrait or landscape template chosen
// from the screen at every size change. Brushes are made at initialisation and again only when
// the orientation has really changed; paint and colour queries hand out the stored ones.
//
// The window calls it from its own handlers:
//   OnInitDialog: look.Relayout(); ... look.MakeInitialBrushes();   OnSize: look.Relayout();
// (the first relayout puts the controls where the screen wants them before brushes are cut).
//   OnPaint: look.Paint();                      OnControlColor: look.ColorFor(query, id)
//
// Thread contract: user-interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/dialog_units.h"
#include "platform/ui/picture.h"
#include "platform/ui/window.h"

namespace platform::ui {

class Dialog;

struct PaintedLookDesign {
  uint16_t portrait_template = 0;
  // 0 when the window has only the one arrangement (it is then never relaid out).
  uint16_t landscape_template = 0;
  // How far below a control the part of the picture its brush shows lies.
  int brush_offset = 0;
  // The painted controls, in the order of their brushes.
  std::vector<int> painted;
  // Of those, the ones that write their text in red (they send the non-static colour query).
  std::vector<int> red_text;
  // The control that takes the room a handheld's screen of another shape leaves beyond the
  // template (free_room.h); 0 for none.
  int free_room_control = 0;
};

// The template for an orientation: portrait for 1, landscape otherwise (a square screen too).
uint16_t TemplateForOrientation(int orientation, uint16_t portrait, uint16_t landscape);

class PaintedLook {
 public:
  // `picture` is the window's background picture, which may be loaded after this is made; both
  // it and `window` must outlive the look.
  PaintedLook(Dialog& window, const Bitmap& picture, PaintedLookDesign design);

  // Opening: when the picture is loaded, the brushes, and the orientation they were made for.
  void MakeInitialBrushes();
  // Opening, before the brushes: the controls at the places and with the texts of the template
  // for the current screen, and a window that does not fill the screen at that template's size.
  // Brushes and the stored orientation stay as they are.
  void Arrange();
  // Every size change: the template for the current screen's orientation (also when the
  // orientation stays), a window that does not fill the screen at that template's size when it
  // is a different one; when the orientation differs from the stored one it is stored and, with
  // the picture loaded, every brush is made again (also when the dialog units or the free-room
  // control's place changed since they were cut). True when the brushes were made again.
  bool Relayout();
  // Deletes every brush and makes them all again for the controls' current places.
  void RemakeBrushes();
  // The window's paint: the picture over the whole client area (nothing without a picture).
  void Paint();

  // The stored brush of a painted control; null when it has none (or an empty one).
  const Brush* BrushFor(int id) const;
  // The usual answer: the brush for a painted control with transparent text, red text for the
  // red ones when they ask with the non-static query.
  ControlColor ColorFor(ColorQuery query, int id) const;

  const PaintedLookDesign& design() const { return design_; }
  const std::vector<Brush>& brushes() const { return brushes_; }
  // The orientation the brushes were made for (-1 before any).
  int orientation() const { return orientation_; }
  // How many times the brushes were made.
  int brush_rounds() const { return brush_rounds_; }

 private:
  // The controls at the places of the template for `orientation`, the free-room control in the
  // room the screen leaves; a window that does not fill the screen takes that template's size
  // when it is not the one it has.
  void ArrangeFor(int orientation);
  // The free-room control's place now (empty without one).
  Rect FreeRoomControlPlace() const;

  Dialog& window_;
  const Bitmap& picture_;
  PaintedLookDesign design_;
  std::vector<Brush> brushes_;
  int orientation_ = -1;
  // The dialog units the brushes were cut at: on a handheld-sized screen they follow the window's
  // size, and controls at other places need other parts of the picture.
  BaseUnits brush_units_;
  // The free-room control's place when the brushes were cut: its brush is the picture behind it.
  Rect brush_free_room_place_;
  int brush_rounds_ = 0;
  // The template whose size the window has: the one it was made with, until an arrangement
  // fits it to another.
  uint16_t fitted_template_;
};

}  // namespace platform::ui

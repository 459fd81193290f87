// A dialog or property page with the painted look (painted_look.h): the look paints the window
// and answers its colour queries, and every size change of the made window relays it out. The
// window adds its own opening (look_.Relayout() or Arrange() first, MakeInitialBrushes() after)
// and whatever it does after a relayout (OnRelaidOut).
//
// Thread contract: user-interface thread.
#pragma once

#include <utility>

#include "platform/ui/painted_look.h"

namespace platform::ui {

template <typename Base>
class Painted : public Base {
 public:
  const PaintedLook& look() const { return look_; }

 protected:
  // `picture` (which may be loaded later) must outlive the window; `base_args` make the Base.
  template <typename... BaseArgs>
  Painted(const Bitmap& picture, PaintedLookDesign design, BaseArgs&&... base_args)
      : Base(std::forward<BaseArgs>(base_args)...), look_(*this, picture, std::move(design)) {}

  void OnSize(SizeType type, int, int) override {
    if (Base::created()) look_.Relayout();
    OnRelaidOut(type);
  }
  void OnPaint() override { look_.Paint(); }
  ControlColor OnControlColor(ColorQuery query, int id) override {
    return look_.ColorFor(query, id);
  }

  // After the relayout of a size change; nothing by default.
  virtual void OnRelaidOut(SizeType) {}

  PaintedLook look_;
};

}  // namespace platform::ui

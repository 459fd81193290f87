// The Other page of the settings sheet: the login directory, the welcome text and the number of
// activity-log lines kept, exchanged with the live settings.
//
// Thread contract: user-interface thread.
#pragma once

#include "platform/ui/painted_look.h"
#include "platform/ui/property_sheet.h"

class CPage3 final : public platform::ui::PropertyPage {
 public:
  // `background` is the control window's picture; it may be empty.
  CPage3(const platform::ui::ResourceModule& module, const platform::ui::Bitmap& background);

  const platform::ui::PaintedLook& look() const { return look_; }

 protected:
  void DoDataExchange(platform::ui::DataExchange& dx) override;
  bool OnInitDialog() override;
  void OnSize(platform::ui::SizeType type, int cx, int cy) override;
  void OnPaint() override;
  platform::ui::ControlColor OnControlColor(platform::ui::ColorQuery query, int id) override;

 private:
  platform::ui::PaintedLook look_;
};

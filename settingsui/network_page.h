// The Network page of the settings sheet: the listening port, the idle timeout, automatic start
// and keeping the device awake, exchanged with the live settings.
//
// Thread contract: user-interface thread.
#pragma once

#include "settingsui/painted_page.h"

class CPage2 final : public PaintedPage {
 public:
  // `background` is the control window's picture; it may be empty.
  CPage2(const platform::ui::ResourceModule& module, const platform::ui::Bitmap& background);

 protected:
  void DoDataExchange(platform::ui::DataExchange& dx) override;
};

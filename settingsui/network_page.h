// The Network page of the settings sheet: the listening port, the idle timeout, automatic start
// and keeping the device awake, exchanged with the live settings.
//
// Thread contract: user-interface thread.
#pragma once

#include "settingsui/painted_page.h"

class CPage2 final : public PaintedPage {
 public:
  // The page's templates and controls.
  enum : int {
    kTemplatePortrait = 135,
    kTemplateLandscape = 216,
    kPortLabel = 200,
    kTimeoutLabel = 201,
    kNoTimeoutLabel = 202,
    kPortField = 1000,
    kTimeoutField = 1005,
    kAutoListenCheck = 1010,
    kPowerOnCheck = 1020,
  };

  // `background` is the control window's picture; it may be empty.
  CPage2(const platform::ui::ResourceModule& module, const platform::ui::Bitmap& background);

 protected:
  void DoDataExchange(platform::ui::DataExchange& dx) override;
};

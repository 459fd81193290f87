// The Other page of the settings sheet: the login directory, the welcome text and the number of
// activity-log lines kept, exchanged with the live settings.
//
// Thread contract: user-interface thread.
#pragma once

#include "settingsui/painted_page.h"

class CPage3 final : public PaintedPage {
 public:
  // The page's templates and controls.
  enum : int {
    kTemplatePortrait = 136,
    kTemplateLandscape = 217,
    kFolderLabel = 200,
    kWelcomeLabel = 201,
    kLogSizeLabel = 202,
    kFolderField = 1000,
    kWelcomeField = 1005,
    kLogSizeField = 1006,
  };

  // `background` is the control window's picture; it may be empty.
  CPage3(const platform::ui::ResourceModule& module, const platform::ui::Bitmap& background);

 protected:
  void DoDataExchange(platform::ui::DataExchange& dx) override;
};

#include "settingsui/other_page.h"

#include "platform/ui/data_exchange.h"
#include "server/settings.h"
#include "settingsui/editor_texts.h"
#include "settingsui/setting_check.h"

namespace ui = platform::ui;

CPage3::CPage3(const ui::ResourceModule& module, const ui::Bitmap& background)
    : PaintedPage(
          module, background, kTemplatePortrait, kTemplateLandscape,
          {kFolderLabel, kWelcomeLabel, kLogSizeLabel, kFolderField, kWelcomeField, kLogSizeField},
          {kFolderField, kWelcomeField, kLogSizeField}) {}

// The texts are taken as typed; the number is checked after both texts are stored.
void CPage3::DoDataExchange(ui::DataExchange& dx) {
  std::u16string folder = settingsui::LiveFolder();
  std::u16string welcome = settingsui::LiveWelcome();
  ui::ExchangeText(dx, kFolderField, folder);
  ui::ExchangeText(dx, kWelcomeField, welcome);
  if (dx.saving()) {
    SetFolder(std::move(folder));
    SetWelcome(std::move(welcome));
  }
  ui::ExchangeInt(dx, kLogSizeField, ServerSettings.logsize);
  CheckSetting(dx, kLogSizeField, &ServerSettingsRecord::logsize);
}

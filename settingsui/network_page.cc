#include "settingsui/network_page.h"

#include "platform/ui/data_exchange.h"
#include "server/settings.h"
#include "settingsui/setting_check.h"

namespace ui = platform::ui;

CPage2::CPage2(const ui::ResourceModule& module, const ui::Bitmap& background)
    : PaintedPage(module, background, kTemplatePortrait, kTemplateLandscape,
                  {kPortLabel, kTimeoutLabel, kNoTimeoutLabel, kPortField, kTimeoutField,
                   kAutoListenCheck, kPowerOnCheck},
                  {kPortField, kTimeoutField}) {}

// Both numbers are stored before either range is checked: a refused value stays in the settings
// until the operator corrects it and leaves the page again.
void CPage2::DoDataExchange(ui::DataExchange& dx) {
  ui::ExchangeInt(dx, kPortField, ServerSettings.port);
  ui::ExchangeInt(dx, kTimeoutField, ServerSettings.timeout);
  CheckSetting(dx, kPortField, &ServerSettingsRecord::port);
  CheckSetting(dx, kTimeoutField, &ServerSettingsRecord::timeout);
  ui::ExchangeCheck(dx, kAutoListenCheck, ServerSettings.autolisten);
  ui::ExchangeCheck(dx, kPowerOnCheck, ServerSettings.poweron);
}

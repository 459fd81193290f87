#include "settingsui/network_page.h"

#include "platform/ui/data_exchange.h"
#include "server/settings.h"
#include "settingsui/setting_check.h"

namespace ui = platform::ui;

CPage2::CPage2(const ui::ResourceModule& module, const ui::Bitmap& background)
    : PaintedPage(module, background, 135, 216, {200, 201, 202, 1000, 1005, 1010, 1020},
                  {1000, 1005}) {}

// Both numbers are stored before either range is checked: a refused value stays in the settings
// until the operator corrects it and leaves the page again.
void CPage2::DoDataExchange(ui::DataExchange& dx) {
  ui::ExchangeInt(dx, 1000, ServerSettings.port);
  ui::ExchangeInt(dx, 1005, ServerSettings.timeout);
  CheckSetting(dx, 1000, &ServerSettingsRecord::port);
  CheckSetting(dx, 1005, &ServerSettingsRecord::timeout);
  ui::ExchangeCheck(dx, 1010, ServerSettings.autolisten);
  ui::ExchangeCheck(dx, 1020, ServerSettings.poweron);
}

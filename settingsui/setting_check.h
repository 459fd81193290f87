// The range check of a number field, with the bounds of the settings table.
#pragma once

#include "platform/ui/data_exchange.h"
#include "server/setting_rules.h"
#include "server/settings.h"

// When saving, refuses the page (the field focused, the message shown) unless the stored value of
// `field` lies within its setting's bounds.
inline void CheckSetting(platform::ui::DataExchange& dx, int id,
                         int32_t ServerSettingsRecord::*field) {
  const IntegerSetting& setting = IntegerSettingOf(field);
  platform::ui::CheckIntRange(dx, id, LoadSetting(ServerSettings.*field), setting.low,
                              setting.high);
}

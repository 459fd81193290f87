#include "settingsui/network_page.h"

#include "platform/ui/data_exchange.h"
#include "server/settings.h"

namespace ui = platform::ui;

CPage2::CPage2(const ui::ResourceModule& module, const ui::Bitmap& background)
    : PropertyPage(module, 135, 216),
      look_(*this, background,
            {.portrait_template = 135,
             .landscape_template = 216,
             .brush_offset = 10,
             .painted = {200, 201, 202, 1000, 1005, 1010, 1020},
             .red_text = {1000, 1005}}) {}

// Both numbers are stored before either range is checked: a refused value stays in the settings
// until the operator corrects it and leaves the page again.
void CPage2::DoDataExchange(ui::DataExchange& dx) {
  ui::ExchangeInt(dx, 1000, ServerSettings.port);
  ui::ExchangeInt(dx, 1005, ServerSettings.timeout);
  ui::CheckIntRange(dx, 1000, LoadSetting(ServerSettings.port), 1, 65535);
  ui::CheckIntRange(dx, 1005, LoadSetting(ServerSettings.timeout), 0, 99999);
  ui::ExchangeCheck(dx, 1010, ServerSettings.autolisten);
  ui::ExchangeCheck(dx, 1020, ServerSettings.poweron);
}

// The controls take the arrangement of the screen before their values and brushes.
bool CPage2::OnInitDialog() {
  look_.Arrange();
  bool focus = PropertyPage::OnInitDialog();
  look_.MakeInitialBrushes();
  return focus;
}

void CPage2::OnSize(ui::SizeType, int, int) {
  if (created()) look_.Relayout();
}

void CPage2::OnPaint() { look_.Paint(); }

ui::ControlColor CPage2::OnControlColor(ui::ColorQuery query, int id) {
  return look_.ColorFor(query, id);
}

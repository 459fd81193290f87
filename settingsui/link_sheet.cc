/*
 * Builds the sheet from three page members and runs it modally; the pages live inside the sheet,
 * so the pointers given to AddPage stay valid throughout.
 */
#include "settingsui/link_sheet.h"

namespace ui = platform::ui;

CLinkSheet::CLinkSheet(const ui::ResourceModule& module, const ui::Bitmap& background)
    : PropertySheet(u"设置"),
      m_page1(module, background),
      m_page2(module, background),
      m_page3(module, background) {
  AddPage(&m_page1);
  AddPage(&m_page2);
  AddPage(&m_page3);
}

void RunSettingsSheet(const ui::ResourceModule& module, const ui::Bitmap& background) {
  CLinkSheet sheet(module, background);
  sheet.DoModal();
}

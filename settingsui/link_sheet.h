// The settings sheet "设置": the Users, Network and Other pages, in this order, editing the live
// settings. Values reach the settings when a page is left or the sheet is closed with OK; account
// changes at once. Nothing here starts or stops the server or writes the registry.
//
// Thread contract: user-interface thread.
#pragma once

#include "platform/ui/property_sheet.h"
#include "settingsui/network_page.h"
#include "settingsui/other_page.h"
#include "settingsui/users_page.h"

class CLinkSheet final : public platform::ui::PropertySheet {
 public:
  // `module` holds the pages' templates; `background` is the control window's picture (the pages
  // paint with it and never load one themselves). Both must outlive the sheet.
  CLinkSheet(const platform::ui::ResourceModule& module, const platform::ui::Bitmap& background);

  CPage1 m_page1;
  CPage2 m_page2;
  CPage3 m_page3;
};

// The settings command of the control window: the sheet, run modally, then gone. Its result is of
// no interest: what the pages stored stays stored.
void RunSettingsSheet(const platform::ui::ResourceModule& module,
                      const platform::ui::Bitmap& background);

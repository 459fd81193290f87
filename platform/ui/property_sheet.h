// A modal property sheet: pages on a tab bar, each page a dialog of its own template whose caption
// is the tab title. The first page is in front when the sheet opens; a page's window is made the
// first time its tab is chosen. Leaving the page in front (another tab, or OK) asks the page
// first, and a page that refuses (its storing exchange failed) stays in front. OK leaves the page
// in front and closes the sheet; Cancel, Escape and the window manager's close button close it
// without asking the page.
//
// The platform adds the buttons "确定" (the default button: Enter) and "取消" below the pages,
// outside every template. The tabs run along the bottom on a handheld-sized screen (both sides
// under 800 pixels), where the sheet fills the screen, and along the top on a desktop, where the
// sheet is as large as the largest page template (either arrangement) asks.
//
// Thread contract: user-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

namespace platform::ui {

class PropertySheet;

class PropertyPage : public Dialog {
 public:
  // `module` must outlive the page. A page that also has another arrangement of its controls
  // names that template too, so that the sheet makes room for either.
  PropertyPage(const ResourceModule& module, uint16_t template_id, uint16_t other_template = 0);

  // The tab title: the caption of the page's template.
  const std::u16string& title() const { return title_; }
  PropertySheet* sheet() const { return sheet_; }
  uint16_t other_template() const { return other_template_; }

  // The page comes to the front.
  virtual bool OnSetActive() { return true; }
  // The page is about to be left: stores its values with validation; false keeps it in front.
  virtual bool OnKillActive() { return UpdateData(true); }

 protected:
  // Takes the sheet's page area first, so that what the page makes at initialisation fits it.
  bool OnInitDialog() override;
  // On a handheld-sized screen a page fills the sheet's page area.
  Size HandheldArea() const override;

 private:
  friend class PropertySheet;
  std::u16string title_;
  uint16_t other_template_;
  PropertySheet* sheet_ = nullptr;
};

class PropertySheet : public Window {
 public:
  // A top-level window with `caption` and no owner.
  explicit PropertySheet(std::u16string_view caption);
  ~PropertySheet() override;

  // Pages in tab order. The sheet does not own them; a page lives inside the sheet and must not
  // be used after it.
  void AddPage(PropertyPage* page);
  int GetPageCount() const { return static_cast<int>(pages_.size()); }
  PropertyPage* GetPage(int index) const;
  int GetActiveIndex() const { return active_; }
  PropertyPage* GetActivePage() const { return GetPage(active_); }
  // Chooses a tab as a tap on it does; false when the page in front refused to be left.
  bool SetActivePage(int index);
  // The tab titles as the bar shows them.
  std::vector<std::u16string> TabTitles() const;
  bool tabs_at_bottom() const;

  // Opens the sheet with the first page in front; false when that page cannot be made. DoModal
  // opens it if need be and returns IDOK or IDCANCEL when it closes.
  bool Create();
  int DoModal();
  // Closes the sheet with `result`, asking no page.
  void EndDialog(int result);
  // The place of a page (in the coordinates of the area that holds the pages).
  Rect PageArea() const;

 protected:
  // IDOK: the page in front is left, then the sheet closes; IDCANCEL closes it.
  void OnCommand(int id, int code) override;
  // Enter presses the push button that has the focus (a page's, or 取消), else it is OK; Escape
  // is Cancel.
  bool OnKey(Key key) override;
  bool OnClose() override;
  // Gives every page the sheet's new page area.
  void OnSize(SizeType type, int cx, int cy) override;

 private:
  struct Parts;
  bool Activate(int index);

  std::unique_ptr<Parts> parts_;
  std::vector<PropertyPage*> pages_;
  int active_ = -1;
  bool created_ = false;
  int result_ = IDCANCEL;
};

}  // namespace platform::ui

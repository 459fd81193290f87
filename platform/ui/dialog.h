// A dialog window built from a dialog template: its controls in template order (which is also
// the tab order, and the first control lies on top), its radio groups as the template marks them,
// its font and dialog-unit scale. It runs modally with a result, or sits inside another window as
// a page.
//
// Thread contract: user-interface thread (posting through message_target() excepted).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/ui/dialog_template.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/resource_module.h"
#include "platform/ui/window.h"
#include "platform/ui/window_styles.h"

namespace platform::ui {

class DataExchange;

class Dialog : public Window {
 public:
  // `module` must outlive the dialog. A dialog with a parent is a page of that parent.
  Dialog(const ResourceModule& module, uint16_t template_id, Window* parent = nullptr);

  // Makes the controls and runs OnInitDialog. False when the template is missing or broken.
  bool Create();
  bool created() const { return created_; }

  // Creates the dialog if need be, shows it as a modal window and returns the result given to
  // EndDialog (-1 when it could not be created). Hiding the dialog does not end the run.
  int DoModal();
  void EndDialog(int result);

  // Moves the values bound to the controls (DoDataExchange) into them (false) or back with
  // validation (true). False when a field failed; it has been reported and has the focus.
  bool UpdateData(bool save_and_validate = true);

  const ResourceModule& module() const { return module_; }
  uint16_t template_id() const { return template_id_; }
  BaseUnits base_units() const { return units_; }
  // The rectangle (x, y, x + cx, y + cy) of dialog units in this dialog's pixels.
  Rect MapDialogRect(int x, int y, int cx, int cy) const {
    return DialogUnitsToPixels(units_, x, y, cx, cy);
  }
  // On a handheld-sized screen the dialog units grow so that `dialog` fills HandheldArea() as far
  // as its shape allows (never below the font's own units), and the font, the controls that took
  // it and the list tab stops grow alike; elsewhere they stay the font's. Runs when the dialog is
  // made and before each relayout from a template.
  void FitUnitsToScreen(const DialogTemplate& dialog);
  // How much the units have grown (1 off a handheld).
  double scale() const { return scale_; }
  // A window of its own that does not fill the screen takes the size of `template_id`'s dialog,
  // so that controls arranged by that template are all inside it; a page, a window that fills
  // the screen, or one its window manager maximised keeps its size.
  void FitTemplate(uint16_t template_id);

 protected:
  // The area the template fills on a handheld-sized screen; empty where it keeps its own size.
  // A window that fills the screen fills its own size (menu bar included); another window of its
  // own has none, and grows by the screen's scale (HandheldScreenScale).
  virtual Size HandheldArea() const;
  // Loads the controls from their values. Return true to give the focus to the first control
  // that takes it.
  virtual bool OnInitDialog() {
    UpdateData(false);
    return true;
  }
  // Stores the controls' values; a failure keeps the dialog open.
  virtual void OnOK() {
    if (UpdateData(true)) EndDialog(IDOK);
  }
  // The window class's exchanges, in the order of its values.
  virtual void DoDataExchange(DataExchange& /*dx*/) {}
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  // Commands the message map leaves alone: OK and Cancel end the dialog.
  void OnCommand(int id, int code) override;
  // Escape is Cancel; Enter presses the push button that has the focus, else the default
  // button, else it is OK.
  bool OnKey(Key key) override;
  // While it runs modally, the close button is Cancel.
  bool OnClose() override;

 private:
  // The client area of cx by cy dialog units.
  void ResizeClient(int cx, int cy);

  void BuildControls(const DialogTemplate& dialog);
  void GroupRadioButtons(const DialogTemplate& dialog);
  void NameFieldsAfterTheirLabels(const DialogTemplate& dialog);

  const ResourceModule& module_;
  uint16_t template_id_;
  BaseUnits units_;
  // The template font's own units and pixel size, which the scale multiplies.
  BaseUnits font_units_;
  int font_pixels_ = 0;
  double scale_ = 1.0;
  bool created_ = false;
  std::optional<int> result_;
};

}  // namespace platform::ui

// The handheld's done button, the "OK" in a dialog's caption: here a visible "确定" button that the
// platform adds below the dialog's own controls (outside its template). It is the dialog's default
// button, so Enter presses it; pressing it sends the dialog IDOK. Escape stays Cancel.
//
// Thread contract: user-interface thread.
#pragma once

namespace platform::ui {

class Dialog;

// Call once the dialog is created (from its OnInitDialog); the dialog grows by the button's row.
void ShowDoneButton(Dialog& dialog);
// The button as a control of no id, for tests and screen readers: whether the dialog has one.
bool HasDoneButton(const Dialog& dialog);

}  // namespace platform::ui

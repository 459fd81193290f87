// The handheld's done button, the "OK" in a dialog's caption: here a visible "确定" button that the
// platform adds outside the dialog's template: in line with the template's own Cancel button, at
// its left and of its size, where the dialog has one, else on a row of its own below the dialog's
// controls. It is the dialog's default button, so Enter presses it; pressing it sends the dialog
// IDOK. Escape stays Cancel.
//
// Thread contract: user-interface thread.
#pragma once

#include "platform/ui/geometry.h"

namespace platform::ui {

class Dialog;

// Call once the dialog is created (from its OnInitDialog); without a Cancel button the dialog
// grows by the button's row.
void ShowDoneButton(Dialog& dialog);
// The button as a control of no id, for tests and screen readers: whether the dialog has one,
// and where it lies (client coordinates; an empty rectangle when there is none).
bool HasDoneButton(const Dialog& dialog);
Rect DoneButtonRect(const Dialog& dialog);

}  // namespace platform::ui

// An extra item in the context menu of an edit field (a right click, or a tap and hold on a touch
// screen), after the field's own items: choosing it sends the window a command. And the grey hint
// an empty edit shows.
//
// Thread contract: user-interface thread.
#pragma once

#include <string_view>

#include "platform/ui/controls.h"

namespace platform::ui {

// Adds the item to the edit's context menu; choosing it sends `command_id` (notification code 0)
// to the edit's window. Nothing for an empty handle.
void AddContextMenuItem(const Edit& edit, std::u16string_view text, int command_id);
// The texts of the extra items, in order.
std::u16string ContextMenuItemText(const Edit& edit, int index);
// The hint shown while the edit is empty; an empty text removes it.
void SetCueBanner(const Edit& edit, std::u16string_view text);
std::u16string GetCueBanner(const Edit& edit);

}  // namespace platform::ui

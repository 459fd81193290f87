// Switching a dialog to the arrangement of another template with the same control ids.
//
// Thread contract: user-interface thread.
#pragma once

#include <cstdint>

#include "platform/ui/resource_module.h"

namespace platform::ui {

class Dialog;

// Moves every control of `window` to the rectangle of its item in template `template_id` (all in
// one batch, z-order untouched), gives buttons and statics the item's text, icon or bitmap, and
// brings a list's or combo box's selection back into view. Items without a control are skipped;
// the k-th item bearing an id goes to the k-th control bearing it. A missing, cut-off or
// malformed template changes nothing.
void RelayoutFromTemplate(const ResourceModule& module, Dialog& window, uint16_t template_id);

}  // namespace platform::ui

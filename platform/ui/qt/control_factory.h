// Private to the window layer.
// Makes the control of one dialog item: the kind from its class and style, its text or picture,
// its notifications wired to the owner window as commands.
//
// Thread contract: user-interface thread.
#pragma once

#include <QWidget>

#include "platform/ui/controls.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/resource_module.h"

namespace platform::ui {

class Window;

// The stops at which statics and list boxes expand tabs: every 32 horizontal dialog units, that is
// every eight average characters.
int DefaultTabStopPixels(BaseUnits units);

// A child of `owner`; an item of a class this layer does not know becomes a plain, empty child,
// so that the id still exists.
QWidget* CreateControl(const DialogItem& item, Window& owner, const ResourceModule& module,
                       BaseUnits units);

}  // namespace platform::ui

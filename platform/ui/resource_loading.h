// Loading the pictures, templates and menus of a resource module.
//
// Thread contract: the template and menu loaders are safe from any thread; the picture loaders
// are for the user-interface thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ui/dialog_template.h"
#include "platform/ui/menu_template.h"
#include "platform/ui/picture.h"
#include "platform/ui/resource_module.h"

namespace platform::ui {

// A bitmap resource (a device-independent bitmap without its file header); an empty bitmap when it
// is missing or cannot be decoded. An 8-bit picture stays an 8-bit indexed image.
Bitmap LoadBitmap(const ResourceModule& module, uint16_t id);

// An icon group resource with all its images; an empty icon when it is missing or broken.
Icon LoadIcon(const ResourceModule& module, uint16_t id);

std::optional<DialogTemplate> LoadDialogTemplate(const ResourceModule& module, uint16_t id);
std::optional<std::vector<MenuItem>> LoadMenu(const ResourceModule& module, uint16_t id);

}  // namespace platform::ui

// Loading the pictures, templates and menus of a resource module.
//
// Thread contract: the template and menu loaders are safe from any thread; the picture loaders
// make Qt images and icons, which the user-interface thread uses.
#pragma once

#include <QIcon>
#include <QImage>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ui/dialog_template.h"
#include "platform/ui/menu_template.h"
#include "platform/ui/resource_module.h"

namespace platform::ui {

// A bitmap resource (a device-independent bitmap without its file header); a null image when it
// is missing or cannot be decoded. An 8-bit picture stays an 8-bit indexed image.
QImage LoadBitmap(const ResourceModule& module, uint16_t id);

// An icon group resource with all its images; a null icon when it is missing or broken.
QIcon LoadIcon(const ResourceModule& module, uint16_t id);

std::optional<DialogTemplate> LoadDialogTemplate(const ResourceModule& module, uint16_t id);
std::optional<std::vector<MenuItem>> LoadMenu(const ResourceModule& module, uint16_t id);

}  // namespace platform::ui

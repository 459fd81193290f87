// The dialog font: the font a template asks for, and the dialog-unit scale it gives. Private to
// the window layer.
//
// Thread contract: user-interface thread (fonts are measured).
#pragma once

#include <QFont>

#include "platform/ui/dialog_template.h"
#include "platform/ui/dialog_units.h"

namespace platform::ui {

// The average width of the 52 Latin letters (rounded) and the line height of the font.
BaseUnits MeasureBaseUnits(const QFont& font);

// The font a template asks for, its point size turned into pixels at the screen's resolution;
// `fallback` when the template names no font.
QFont TemplateFont(const DialogTemplate& dialog, const QFont& fallback);

}  // namespace platform::ui

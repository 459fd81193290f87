// Renders every dialog of the program's resources for the current screen into PNG files.
#pragma once

#include <QString>

namespace gallery {

// Writes DIR/NAME-ORIENTATION.png for each window; false (with a line on standard error) when a
// template cannot be opened or a file cannot be written.
bool RenderAllWindows(const QString& dir, const QString& orientation);

}  // namespace gallery

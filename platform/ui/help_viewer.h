// The help viewer: the program's help file opened with the desktop's default handler for it (a
// browser, as a rule), not waited for.
//
// Thread contract: user-interface thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform::ui {

// Where the program's own data file `name` is: next to the executable (the build directory), else
// in the installed data folder (PREFIX/share/vorsend, the executable being in PREFIX/bin), else in
// vorsend/ under $XDG_DATA_HOME and $XDG_DATA_DIRS. Empty when it is nowhere.
std::string FindProgramDataFile(std::string_view name);

// Opens the help file `name` (found as above) with the default handler. When the file or a
// handler is missing nothing happens and nothing is reported.
void StartHelpViewer(std::string_view name);

// Stands in for the opening (tests record the path). An empty hook restores the real opening.
using HelpViewerHook = std::function<void(const std::string& path)>;
void SetHelpViewerHook(HelpViewerHook hook);

}  // namespace platform::ui

// vorsend's command line: its own words (--help, --version) and Qt's options, which the window
// system takes for itself (-platform wayland, -style Fusion, ...).
#pragma once

#include <string>

#include "platform/program_face.h"

// No arguments of ours, only Qt's: run. "--help" or "-h" alone: the usage. "--version" alone: the
// version. Anything else is refused (the refusal names the first argument that is not understood).
platform::CommandLine ParseWindowCommandLine(int argc, char** argv);

// The usage, ending in a newline.
const char* WindowUsageText();
// "vorsend 0.1.0", ending in a newline.
std::string WindowVersionText();

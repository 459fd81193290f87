// Setting up the window system once per program, after the QApplication exists and before the
// first window: the dialog font's substitute, the control look, the exclamation sound, no
// decoration of its own for a window on a handheld-sized screen.
//
// Thread contract: user-interface thread.
#pragma once

namespace platform::ui {

// The family drawn wherever a template asks for the dialog font "Tahoma": one font with Latin and
// Chinese letters, so that both have the device's metrics.
inline constexpr const char* kDialogFontSubstitute = "WenQuanYi Micro Hei";

void InitWindowSystem();

}  // namespace platform::ui

// Message boxes: a text, a caption, an icon and an OK button, shown modally in front of their
// owner. An exclamation box also sounds the exclamation sound.
//
// Thread contract: user-interface thread.
#pragma once

#include <functional>
#include <string_view>

namespace platform::ui {

class Window;

inline constexpr unsigned kMbOk = 0x0;
inline constexpr unsigned kMbIconExclamation = 0x30;

// Shows the box and returns the button that closed it (1, OK).
int MessageBox(Window* owner, std::u16string_view text, std::u16string_view caption, unsigned type);

// Stands in for showing the box (for tests: record the call and answer at once). An empty hook
// shows boxes again.
using MessageBoxHook =
    std::function<int(std::u16string_view text, std::u16string_view caption, unsigned type)>;
void SetMessageBoxHook(MessageBoxHook hook);

}  // namespace platform::ui

// Private to the window layer.
// What a screen reader hears of a caption with a shortcut mark: "&" before the shortcut letter on
// screen, "&&" for a plain "&".
//
// Thread contract: any thread.
#pragma once

#include <QString>

namespace platform::ui {

// The caption without its marks.
QString WithoutMnemonic(const QString& text);
// "Alt+" and the marked letter as written; empty when no letter is marked.
QString MnemonicKeyText(const QString& text);

}  // namespace platform::ui

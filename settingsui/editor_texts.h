// The settings editor's own messages (its validation messages are the framework's), and the live
// text settings as the pages load them.
//
// Thread contract: the texts are constants; LiveFolder and LiveWelcome take consistent copies.
#pragma once

#include <string>

namespace settingsui {

inline constexpr char16_t kSelectToEdit[] = u"Select an element to edit";
inline constexpr char16_t kSelectToDelete[] = u"Select an element to delete";
inline constexpr char16_t kTableFull[] =
    u"The maximum number of users (10) has been reached. Delete an account first.";
inline constexpr char16_t kNameTooLong[] =
    u"The user name is too long: it may take at most 39 bytes in the device's code page "
    u"(a Chinese character takes 2 or 3). Please shorten it.";
inline constexpr char16_t kPasswordTooLong[] =
    u"The password is too long: it may take at most 127 bytes in the device's code page.";
inline constexpr char16_t kNoDigest[] = u"The password could not be stored; nothing was changed.";

// The password field's context-menu item that removes an account's password, and the hint the
// emptied field then shows.
inline constexpr char16_t kClearPasswordItem[] = u"清除密码";
inline constexpr char16_t kNoPasswordHint[] = u"无密码";

std::u16string LiveFolder();
std::u16string LiveWelcome();

}  // namespace settingsui

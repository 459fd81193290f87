/*
 * Hands the pages their own copies of the live text settings.
 */
#include "settingsui/editor_texts.h"

#include "server/settings.h"

namespace settingsui {

std::u16string LiveFolder() {
  platform::CriticalSectionLock lock(SettingsLock);
  // The returned string is copied before the lock's destructor releases SettingsLock.
  return ServerSettings.folder;
}

std::u16string LiveWelcome() {
  platform::CriticalSectionLock lock(SettingsLock);
  return ServerSettings.welcome;
}

}  // namespace settingsui

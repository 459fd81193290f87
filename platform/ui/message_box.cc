/*
 * Plays the exclamation sound if the type asks for it, then passes the call to a stored hook or,
 * without one, shows a modal box.
 */
#include "platform/ui/message_box.h"

#include <QMessageBox>

#include "platform/sound.h"
#include "platform/ui/qt/window_state.h"

namespace platform::ui {
namespace {

MessageBoxHook& Hook() {
  static MessageBoxHook hook;
  return hook;
}

QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

int MessageBox(Window* owner, std::u16string_view text, std::u16string_view caption,
               unsigned type) {
  constexpr int kOk = 1;
  // Only bits 4 to 7 choose the icon: 0x31 masks to 0x30 and matches, 0x40 does not.
  bool exclamation = (type & 0xF0) == kMbIconExclamation;
  if (exclamation) platform::PlayExclamationSound();
  if (Hook()) return Hook()(text, caption, type);
  QMessageBox box(exclamation ? QMessageBox::Warning : QMessageBox::NoIcon, ToQString(caption),
                  ToQString(text), QMessageBox::Ok, owner ? WidgetOf(*owner) : nullptr);
  box.exec();
  // OK is the answer however the box was closed.
  return kOk;
}

void SetMessageBoxHook(MessageBoxHook hook) { Hook() = std::move(hook); }

}  // namespace platform::ui

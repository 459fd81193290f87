#include "platform/ui/qt/mnemonic_text.h"

#include <QKeySequence>

namespace platform::ui {
namespace {

// Where the shortcut mark is (-1 for none): the first "&" that is not half of "&&" and has a
// letter after it.
qsizetype MnemonicIndex(const QString& text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != QLatin1Char('&')) continue;
    if (text[i + 1] != QLatin1Char('&')) return i;
    ++i;
  }
  return -1;
}

}  // namespace

QString WithoutMnemonic(const QString& text) {
  QString heard;
  heard.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
    heard.append(text[i]);
  }
  return heard;
}

QString MnemonicKeyText(const QString& text) {
  const qsizetype at = MnemonicIndex(text);
  if (at < 0) return {};
  return QKeySequence(Qt::ALT).toString(QKeySequence::NativeText) + text[at + 1];
}

}  // namespace platform::ui

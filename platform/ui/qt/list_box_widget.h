// Private to the window layer.
// A list box: lines of text in insertion order (or sorted), one
// selected line, tabs expanded at fixed stops when the window asks for tab stops.
//
// Thread contract: user-interface thread.
#pragma once

#include <QListWidget>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui {

class ListBoxWidget final : public QListWidget {
 public:
  explicit ListBoxWidget(QWidget* parent = nullptr);

  // Expands tabs at multiples of `pixels` from the start of each line; 0 leaves them to Qt.
  void SetTabStopDistance(int pixels);
  int tab_stop_distance() const { return tab_stop_; }

  // The classic list-box operations. Positions count from 0; -1 is "none".
  int AddString(std::u16string_view text);
  int InsertString(int index, std::u16string_view text);
  int DeleteString(int index);
  // One insertion and one removal of the model for the whole batch.
  int AddStrings(const std::vector<std::u16string_view>& texts);
  int DeleteStrings(int first, int count);
  void ResetContent();
  int GetCount() const { return count(); }
  int GetCurSel() const;
  // Selects the line and scrolls it into view; -1 clears the selection.
  void SetCurSel(int index);
  std::u16string GetText(int index) const;

 private:
  int tab_stop_ = 0;
};

}  // namespace platform::ui

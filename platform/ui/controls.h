// Handles to a window's child controls, found by id: the text, place and visibility every control
// has, and the operations of each kind (buttons, edits, statics, list boxes, combo boxes). A handle
// is empty when the window has no such control (or one of another kind); every operation on an
// empty handle does nothing and reads as empty, 0 or -1.
//
// Thread contract: user-interface thread; a handle must not outlive its window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/module_matrix.h"
#include "platform/ui/picture.h"

namespace platform::ui {

class Window;

// Notification codes sent with a control's command.
inline constexpr int kClicked = 0;  // buttons; statics with the notify style; read-only edits
inline constexpr int kSelectionChange = 1;  // list boxes, combo boxes
inline constexpr int kDoubleClick = 2;      // list boxes
inline constexpr int kEditChange = 0x300;   // edits

class Control {
 public:
  Control() = default;
  Control(const Window* window, int index) : window_(window), index_(index) {}

  explicit operator bool() const { return window_ != nullptr && index_ >= 0; }
  bool operator==(const Control& other) const = default;

  const Window* window() const { return window_; }
  int index() const { return index_; }
  int id() const;
  // The predefined class the control was made from (0x80 button ... 0x85 combo box).
  std::optional<uint16_t> class_number() const;
  uint32_t style() const;

  void SetWindowText(std::u16string_view text);
  std::u16string GetWindowText() const;
  // In the window's client coordinates.
  Rect GetRect() const;
  void MoveWindow(const Rect& rect);
  void ShowWindow(bool show);
  bool IsWindowVisible() const;
  void EnableWindow(bool enable);
  bool IsWindowEnabled() const;
  void SetFocus();
  bool HasFocus() const;

 protected:
  const Window* window_ = nullptr;
  int index_ = -1;  // in the window's controls
};

// Push buttons, check boxes, radio buttons and group boxes.
class Button : public Control {
 public:
  using Control::Control;
  void SetCheck(bool checked);
  bool GetCheck() const;
  // As if the user had clicked it: the command reaches the window.
  void Click();
  // Push buttons: the raised three-dimensional look (flat off) or a flat one, and the window's
  // font.
  void SetFlat(bool flat);
  bool IsFlat() const;
  void UseWindowFont();
};

class Edit : public Control {
 public:
  using Control::Control;
  void SetReadOnly(bool read_only);
  bool IsReadOnly() const;
  void SetLimitText(int characters);
};

// Labels, group-less texts, icons and pictures.
class Static : public Control {
 public:
  using Control::Control;
  void SetBitmap(const Bitmap& bitmap);
  void SetIcon(const Icon& icon);
  // Paints the matrix instead of the text, which stays the control's name for screen readers;
  // an empty matrix brings the text back.
  void SetModules(const ModuleMatrix& modules);
};

// Lines in insertion order (or sorted); positions count from 0; -1 is "none".
class ListBox : public Control {
 public:
  using Control::Control;
  int AddString(std::u16string_view text);
  int InsertString(int index, std::u16string_view text);
  // The number of lines left, or -1 when there is no such line.
  int DeleteString(int index);
  // Many lines in one change of the list, which a busy log needs: appended in order, or `count`
  // lines removed from `first` on (clipped to the lines there are). Both return the number of
  // lines after.
  int AddStrings(const std::vector<std::u16string_view>& texts);
  int DeleteStrings(int first, int count);
  void ResetContent();
  int GetCount() const;
  int GetCurSel() const;
  // Selects the line and scrolls it into view; -1 clears the selection.
  void SetCurSel(int index);
  std::u16string GetText(int index) const;
  // The first line shown, and whether a line lies wholly inside the visible part.
  int GetTopIndex() const;
  bool IsLineVisible(int index) const;
};

class ComboBox : public Control {
 public:
  using Control::Control;
  int AddString(std::u16string_view text);
  void ResetContent();
  int GetCount() const;
  int GetCurSel() const;
  void SetCurSel(int index);
  std::u16string GetLBText(int index) const;
};

}  // namespace platform::ui

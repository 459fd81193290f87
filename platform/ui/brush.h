// A pattern brush: a picture that fills a control's background, tiled from the control's own
// top-left corner. Owned by the window that made it; an empty brush paints nothing.
#pragma once

#include <QPixmap>

namespace platform::ui {

class Brush {
 public:
  Brush() = default;
  explicit Brush(QPixmap pattern) : pattern_(std::move(pattern)) {}

  bool empty() const { return pattern_.isNull(); }
  const QPixmap& pattern() const { return pattern_; }
  void Reset() { pattern_ = QPixmap(); }

 private:
  QPixmap pattern_;
};

}  // namespace platform::ui

/*
 * Wraps Qt images in shared, constant data for the picture handles and reads them back. A null
 * image gets no data at all, so a handle made from one is empty. The size and emptiness checks
 * still test both the data and the image in it.
 */
#include "platform/ui/qt/picture_data.h"

namespace platform::ui {

bool Bitmap::empty() const { return !data_ || data_->image.isNull(); }
Size Bitmap::size() const {
  return empty() ? Size{} : Size{data_->image.width(), data_->image.height()};
}

bool Brush::empty() const { return !data_ || data_->pattern.isNull(); }
Size Brush::size() const {
  return empty() ? Size{} : Size{data_->pattern.width(), data_->pattern.height()};
}

bool Icon::empty() const { return !data_ || data_->icon.isNull(); }

Bitmap BitmapFromImage(QImage image) {
  if (image.isNull()) return {};
  return Bitmap(std::make_shared<const BitmapData>(BitmapData{std::move(image)}));
}

Brush BrushFromPixmap(QPixmap pattern) {
  if (pattern.isNull()) return {};
  return Brush(std::make_shared<const BrushData>(BrushData{std::move(pattern)}));
}

Icon IconFromQIcon(QIcon icon) {
  if (icon.isNull()) return {};
  return Icon(std::make_shared<const IconData>(IconData{std::move(icon)}));
}

const QImage& ImageOf(const Bitmap& bitmap) {
  // A static stands in for the missing image because a reference is returned; otherwise the
  // reference points into the handle's data and must not outlive it.
  static const QImage kNone;
  return bitmap.data() ? bitmap.data()->image : kNone;
}

const QPixmap& PatternOf(const Brush& brush) {
  static const QPixmap kNone;
  return brush.data() ? brush.data()->pattern : kNone;
}

const QIcon& QIconOf(const Icon& icon) {
  static const QIcon kNone;
  return icon.data() ? icon.data()->icon : kNone;
}

}  // namespace platform::ui

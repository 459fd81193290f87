// Pictures of the window layer, as handles that share their pixels: a bitmap (the background
// picture, the About box's picture), a pattern brush cut from one, and an icon. Copies are cheap
// and refer to the same pixels; an empty handle draws nothing.
//
// Thread contract: made and used on the user-interface thread; the pixels never change.
#pragma once

#include <memory>

#include "platform/ui/geometry.h"

namespace platform::ui {

// The pixels behind the handles; defined inside the layer.
struct BitmapData;
struct BrushData;
struct IconData;

class Bitmap {
 public:
  Bitmap() = default;
  explicit Bitmap(std::shared_ptr<const BitmapData> data) : data_(std::move(data)) {}

  bool empty() const;
  Size size() const;
  const std::shared_ptr<const BitmapData>& data() const { return data_; }

 private:
  std::shared_ptr<const BitmapData> data_;
};

// A pattern brush: a picture that fills a control's background, tiled from the control's own
// top-left corner. Owned by the window that made it.
class Brush {
 public:
  Brush() = default;
  explicit Brush(std::shared_ptr<const BrushData> data) : data_(std::move(data)) {}

  bool empty() const;
  // The size of one tile of the pattern.
  Size size() const;
  void Reset() { data_.reset(); }
  const std::shared_ptr<const BrushData>& data() const { return data_; }
  // The same pattern, not merely an equal one.
  bool operator==(const Brush& other) const { return data_ == other.data_; }

 private:
  std::shared_ptr<const BrushData> data_;
};

class Icon {
 public:
  Icon() = default;
  explicit Icon(std::shared_ptr<const IconData> data) : data_(std::move(data)) {}

  bool empty() const;
  const std::shared_ptr<const IconData>& data() const { return data_; }

 private:
  std::shared_ptr<const IconData> data_;
};

}  // namespace platform::ui

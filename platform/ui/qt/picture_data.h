// The Qt side of the picture handles: what a Bitmap, Brush and Icon hold, and the ways between
// them and Qt's images. Private to the window layer (and its tests).
//
// Thread contract: user-interface thread.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "platform/ui/picture.h"

namespace platform::ui {

struct BitmapData {
  QImage image;
};

struct BrushData {
  QPixmap pattern;
};

struct IconData {
  QIcon icon;
};

// Empty handles for null images.
Bitmap BitmapFromImage(QImage image);
Brush BrushFromPixmap(QPixmap pattern);
Icon IconFromQIcon(QIcon icon);

// A null image (pixmap, icon) for an empty handle.
const QImage& ImageOf(const Bitmap& bitmap);
const QPixmap& PatternOf(const Brush& brush);
const QIcon& QIconOf(const Icon& icon);

}  // namespace platform::ui

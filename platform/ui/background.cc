#include "platform/ui/background.h"

#include <QPainter>

#include "platform/ui/window.h"

namespace platform::ui {

QImage StretchPicture(const QImage& picture, QSize size) {
  if (picture.isNull() || size.isEmpty()) return {};
  return picture.convertToFormat(QImage::Format_RGB32)
      .scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

void PaintBackground(Window& window, const QImage& bitmap) {
  if (bitmap.isNull()) return;
  QImage stretched = StretchPicture(bitmap, window.client_size());
  if (stretched.isNull()) return;
  QPainter painter(&window);
  painter.drawImage(0, 0, stretched);
}

Brush MakeControlBrush(Window& window, int id, const QImage& bitmap, int offset) {
  QWidget* control = window.GetDlgItem(id);
  if (!control || bitmap.isNull()) return {};
  QSize client = window.client_size();
  QRect place = control->geometry();
  if (client.isEmpty() || place.isEmpty()) return {};
  QImage stretched = StretchPicture(bitmap, client);
  // Whatever lies beyond the picture's edge comes out black, as a copy from outside a bitmap does.
  QImage pattern = stretched.copy(place.translated(0, offset));
  return Brush(QPixmap::fromImage(pattern));
}

}  // namespace platform::ui

/*
 * Scales one picture to a window's client size, then either paints it whole or cuts out the piece
 * a control covers, so window and controls show the same stretched pixels.
 */
#include "platform/ui/background.h"

#include <QPainter>

#include "platform/ui/qt/picture_data.h"
#include "platform/ui/qt/stretch_picture.h"
#include "platform/ui/qt/window_state.h"
#include "platform/ui/window.h"

namespace platform::ui {

QImage StretchPicture(const QImage& picture, QSize size) {
  if (picture.isNull() || size.isEmpty()) return {};
  // Proportions are ignored so that the result is exactly `size`; the conversion to RGB32 drops
  // any alpha channel first.
  return picture.convertToFormat(QImage::Format_RGB32)
      .scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

void PaintBackground(Window& window, const Bitmap& bitmap) {
  QWidget* widget = WidgetOf(window);
  if (bitmap.empty() || !widget) return;
  QImage stretched = StretchPicture(ImageOf(bitmap), ToQSize(window.client_size()));
  if (stretched.isNull()) return;
  QPainter painter(widget);
  painter.drawImage(0, 0, stretched);
}

Brush MakeControlBrush(Window& window, int id, const Bitmap& bitmap, int offset) {
  Control control = window.GetDlgItem(id);
  if (!control || bitmap.empty()) return {};
  Size client = window.client_size();
  Rect place = control.GetRect();
  if (client.empty() || place.empty()) return {};
  // Stretched to the client area, the picture shares the control's coordinates: a control at y 20
  // with `offset` 5 gets the rows from 25 on.
  QImage stretched = StretchPicture(ImageOf(bitmap), ToQSize(client));
  // Whatever lies beyond the picture's edge comes out black, as a copy from outside a bitmap does.
  QImage pattern = stretched.copy(ToQRect(place.Offset(0, offset)));
  return BrushFromPixmap(QPixmap::fromImage(pattern));
}

}  // namespace platform::ui

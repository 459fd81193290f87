// The picture stretched to a size with a plain pixel copy (no smoothing), as every painting
// operation of the layer draws it. Private to the window layer (and its tests).
#pragma once

#include <QImage>
#include <QSize>

namespace platform::ui {

QImage StretchPicture(const QImage& picture, QSize size);

}  // namespace platform::ui

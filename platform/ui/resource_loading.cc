/*
 * Turns raw resource bytes into pictures, dialog templates and menus. Bitmaps and icon groups lack
 * the file headers Qt's decoders expect, so each is rebuilt in memory as a .bmp or .ico file and
 * decoded from there. Templates and menus go straight to their parsers. A missing resource ends
 * each path early, with an empty picture or no value.
 */
#include "platform/ui/resource_loading.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include "platform/ui/byte_reader.h"
#include "platform/ui/qt/picture_data.h"
#include "platform/ui/window_styles.h"

namespace platform::ui {
namespace {

// Low byte first, as both file forms want it: 0x4D42 becomes 42 4D. Bits above the lowest 16 are
// dropped.
void AppendU16(QByteArray& out, uint32_t v) {
  out.append(static_cast<char>(v & 0xFF));
  out.append(static_cast<char>(v >> 8 & 0xFF));
}

void AppendU32(QByteArray& out, uint32_t v) {
  AppendU16(out, v & 0xFFFF);
  AppendU16(out, v >> 16);
}

// Where the pixels of a DIB start: after the header, the colour masks and the palette.
std::optional<uint32_t> DibBitsOffset(std::span<const uint8_t> dib) {
  // Reads only the first 36 bytes of the header; the 12 skipped ones are the image size and the
  // two resolutions, which do not affect the offset.
  ByteReader r(dib);
  uint32_t header_size, compression, colours_used;
  int32_t width, height;
  uint16_t planes, bits;
  uint32_t w, h;
  if (!r.ReadU32(header_size) || header_size < 40 || !r.ReadU32(w) || !r.ReadU32(h) ||
      !r.ReadU16(planes) || !r.ReadU16(bits) || !r.ReadU32(compression) || !r.Skip(12) ||
      !r.ReadU32(colours_used)) {
    return std::nullopt;
  }
  width = static_cast<int32_t>(w);
  height = static_cast<int32_t>(h);
  // A negative height is allowed: it marks a picture stored from the top row down.
  if (width <= 0 || height == 0 || bits == 0 || bits > 32) return std::nullopt;
  // Kept in 64 bits so that a huge header size cannot wrap round before the comparison with the
  // real size.
  uint64_t offset = header_size;
  constexpr uint32_t kBitFields = 3;
  // Only the 40-byte header has its three 4-byte colour masks after it; larger headers contain
  // them.
  if (header_size == 40 && compression == kBitFields) offset += 12;
  // A count of 0 stands for the full palette up to 8 bits and for none above. An 8-bit picture
  // with a 40-byte header thus starts its pixels at 40 + 256 * 4 = 1064.
  uint64_t palette = colours_used != 0 ? colours_used : (bits <= 8 ? 1u << bits : 0);
  if (palette > 256) return std::nullopt;
  offset += palette * 4;
  if (offset > dib.size()) return std::nullopt;
  return static_cast<uint32_t>(offset);
}

QImage LoadBitmapImage(const ResourceModule& module, uint16_t id) {
  auto dib = module.Find(RT_BITMAP, id);
  if (!dib) return {};
  auto bits_offset = DibBitsOffset(*dib);
  if (!bits_offset) return {};
  // Qt reads the file form: put the 14-byte file header back in front.
  QByteArray file;
  file.append("BM", 2);
  AppendU32(file, static_cast<uint32_t>(14 + dib->size()));
  // Fills the two reserved 16-bit fields at once.
  AppendU32(file, 0);
  AppendU32(file, 14 + *bits_offset);
  file.append(reinterpret_cast<const char*>(dib->data()), static_cast<qsizetype>(dib->size()));
  return QImage::fromData(file, "BMP");
}

// A group entry is 14 bytes: width, height, colours, reserved (8 bits each), planes, bit count
// (16 each), image size (32) and the number of the icon resource holding the image (16). The .ico
// file has the same entries with a 32-bit file offset in place of the number.
QIcon LoadIconImage(const ResourceModule& module, uint16_t id) {
  auto group = module.Find(RT_GROUP_ICON, id);
  if (!group) return {};
  ByteReader r(*group);
  uint16_t reserved, type, count;
  // Type 1 marks icons; cursor groups use another number and are refused.
  if (!r.ReadU16(reserved) || !r.ReadU16(type) || !r.ReadU16(count) || type != 1) return {};
  struct Image {
    std::span<const uint8_t> header;  // the first 12 bytes of the group entry
    std::span<const uint8_t> data;
  };
  std::vector<Image> images;
  for (uint16_t i = 0; i < count; ++i) {
    Image image;
    uint32_t size;
    uint16_t number;
    if (!r.ReadBytes(8, image.header) || !r.ReadU32(size) || !r.ReadU16(number)) return {};
    auto data = module.Find(RT_ICON, number);
    // One missing image gives up the whole icon, not just that size.
    if (!data) return {};
    image.data = *data;
    images.push_back(image);
  }
  QByteArray file;
  AppendU16(file, 0);
  AppendU16(file, 1);
  AppendU16(file, static_cast<uint32_t>(images.size()));
  // The data follows the 6-byte header and the 16-byte entries. With two images the first starts
  // at 6 + 32 = 38, and if it has 744 bytes the second starts at 782.
  uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
  for (const Image& image : images) {
    file.append(reinterpret_cast<const char*>(image.header.data()), 8);
    AppendU32(file, static_cast<uint32_t>(image.data.size()));
    AppendU32(file, offset);
    offset += static_cast<uint32_t>(image.data.size());
  }
  // Must keep the order of the entries above, since their offsets were added up in it.
  for (const Image& image : images) {
    file.append(reinterpret_cast<const char*>(image.data.data()),
                static_cast<qsizetype>(image.data.size()));
  }
  // The buffer reads from `file` without owning it, so `file` has to outlive the reader.
  QBuffer buffer(&file);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "ICO");
  QIcon icon;
  for (int i = 0; i < reader.imageCount(); ++i) {
    if (!reader.jumpToImage(i)) break;
    QImage image = reader.read();
    // An image that cannot be decoded is left out and the others are still used.
    if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

}  // namespace

Bitmap LoadBitmap(const ResourceModule& module, uint16_t id) {
  return BitmapFromImage(LoadBitmapImage(module, id));
}

Icon LoadIcon(const ResourceModule& module, uint16_t id) {
  return IconFromQIcon(LoadIconImage(module, id));
}

std::optional<DialogTemplate> LoadDialogTemplate(const ResourceModule& module, uint16_t id) {
  auto bytes = module.Find(RT_DIALOG, id);
  if (!bytes) return std::nullopt;
  return ParseDialogTemplate(*bytes);
}

std::optional<std::vector<MenuItem>> LoadMenu(const ResourceModule& module, uint16_t id) {
  auto bytes = module.Find(RT_MENU, id);
  if (!bytes) return std::nullopt;
  return ParseMenuTemplate(*bytes);
}

}  // namespace platform::ui

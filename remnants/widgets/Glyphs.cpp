/*
 * Draws two small pictures as horizontal runs of black pixels on a transparent image and hands
 * each out as a pixmap.
 */
#include "remnants/widgets/Glyphs.h"

#include <QImage>

namespace remnants {

namespace {

QImage blank(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  return image;
}

void run(QImage& image, int y, int x, int length) {
  for (int i = 0; i < length; ++i) image.setPixel(x + i, y, qRgb(0, 0, 0));
}

}  // namespace

QPixmap dropDownGlyph() {
  QImage image = blank(9, 8);
  // Each row starts one pixel further in and is two shorter: 7, 5, 3, 1.
  for (int row = 0; row < 4; ++row) run(image, 2 + row, 1 + row, 7 - 2 * row);
  run(image, 7, 1, 7);
  return QPixmap::fromImage(image);
}

QPixmap dropLeftGlyph() {
  QImage image = blank(9, 9);
  for (int row = 2; row <= 8; ++row) {
    // The widths run 1, 2, 3, 4, 3, 2, 1.
    run(image, row, 2, 4 - std::abs(row - 5));
    run(image, row, 7, 1);
  }
  return QPixmap::fromImage(image);
}

}  // namespace remnants

#include "views/PictureGeometry.h"

#include <cmath>

namespace PictureGeometry {
namespace {

int quarterTurns(int rotation) { return ((rotation % 360 + 360) % 360) / 90; }

}  // namespace

double displayRatio(int storedWidth, int storedHeight, int rotation) {
  if (storedWidth <= 0 || storedHeight <= 0) return 0;
  const double ratio = double(storedWidth) / double(storedHeight);
  return quarterTurns(rotation) % 2 ? 1.0 / ratio : ratio;
}

QXRect fit(double width, double height, double ratio) {
  if (!(ratio > 0) || !(width > 0) || !(height > 0)) return QXRect(0, 0, width, height);
  if (width / height <= ratio) {
    const double h = width / ratio;
    return QXRect(0, (height - h) / 2, width, h);
  }
  const double w = height * ratio;
  return QXRect((width - w) / 2, 0, w, height);
}

QXRect displayToStored(const QXRect& r, int rotation) {
  // Unflipped: x right, y up. Turning the stored picture clockwise by a quarter maps its
  // point (x, y) to (y, 1 - x) on screen; the inverse takes (x, y) back to (1 - y, x).
  switch (quarterTurns(rotation)) {
    case 1:
      return QXRect(1 - r.maxY(), r.minX(), r.height(), r.width());
    case 2:
      return QXRect(1 - r.maxX(), 1 - r.maxY(), r.width(), r.height());
    case 3:
      return QXRect(r.minY(), 1 - r.maxX(), r.height(), r.width());
    default:
      return r;
  }
}

}  // namespace PictureGeometry

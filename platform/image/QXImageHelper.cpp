/*
 * Bridges QXImage to QXRect, QXSize and QXColor. It turns double-valued rectangles and sizes into
 * pixel rectangles and counts, turns the image's area averages into colour lists, and provides the
 * rectangle arithmetic that maps between normalised and absolute coordinates.
 */
#include "platform/image/QXImageHelper.h"

#include <algorithm>
#include <cmath>

namespace QXImageHelper {

namespace {
// A side of a requested size as a pixel count; sizes below 1 (and NaN) give 0.
int sizeToPixels(double side) {
  // Written as !(side >= 1.0) so that NaN, which fails every comparison, gives 0.
  if (!(side >= 1.0)) return 0;
  // Truncates, so 2.9 gives 2, and sides from 1e9 upward are capped before the conversion to int.
  return side >= 1e9 ? 1000000000 : int(side);
}
}  // namespace

QXImage crop(const QXImage& image, const QXRect& to) {
  if (image.isNull()) return {};
  // Edges rounded one by one, so that rectangles that tile the picture crop to pixel
  // rectangles that tile it too; y flipped from the bottom-left origin.
  const auto edge = [](double v) {
    // Non-finite edges become 0, and the clamp keeps later conversions to int in range.
    return std::isfinite(v) ? std::clamp(std::round(v), -1e9, 1e9) : 0.0;
  };
  const double left = edge(to.minX()), right = edge(to.maxX());
  // QXRect y grows upward from the bottom edge. With image height 100, minY 10 and maxY 30, the
  // result covers pixel rows 70..90.
  const double top = edge(image.height() - to.maxY());
  const double bottom = edge(image.height() - to.minY());
  if (right <= left || bottom <= top) return {};
  PixelRect r;
  // Edges are clipped to the picture after rounding, and a rectangle that lies wholly outside it
  // leaves a width or height of 0.
  r.x = int(std::clamp(left, 0.0, double(image.width())));
  r.y = int(std::clamp(top, 0.0, double(image.height())));
  r.width = int(std::clamp(right, 0.0, double(image.width()))) - r.x;
  r.height = int(std::clamp(bottom, 0.0, double(image.height()))) - r.y;
  if (r.width <= 0 || r.height <= 0) return {};
  return image.cropped(r);
}

std::optional<QXImage> resizeImage(const QXImage& image, const QXSize& size) {
  // A size below 1 makes resized return a null image, which is reported as nullopt.
  QXImage result = image.resized(sizeToPixels(size.width), sizeToPixels(size.height));
  if (result.isNull()) return std::nullopt;
  return result;
}

namespace {
std::vector<QXColor> colorsOf(const std::vector<float>& averages) {
  std::vector<QXColor> colors;
  colors.reserve(averages.size() / 3);
  // The condition i + 2 < size reads only whole triples. Values stay in 0..255, and alpha is 1.
  for (std::size_t i = 0; i + 2 < averages.size(); i += 3)
    colors.push_back({averages[i], averages[i + 1], averages[i + 2], 1.0});
  return colors;
}
}  // namespace

std::vector<QXColor> getColorList(const QXImage& image, const QXSize& reduceToSize) {
  const int w = sizeToPixels(reduceToSize.width), h = sizeToPixels(reduceToSize.height);
  return colorsOf(image.areaAveragedRGB(w, h));
}

std::pair<std::optional<QXImage>, std::vector<QXColor>> resizeImageAndGetColorList(
    const QXImage& image, const QXSize& size, const QXSize& reduceToSize) {
  const GridSize resized{sizeToPixels(size.width), sizeToPixels(size.height)};
  const GridSize grid{sizeToPixels(reduceToSize.width), sizeToPixels(reduceToSize.height)};
  // Both grids are requested in one call, so the pixels are read once when their common grid is
  // small enough.
  const auto averages = image.areaAveragedRGB({resized, grid});
  const QXImage small = QXImage::fromAveragedRGB(resized.width, resized.height, averages[0]);
  std::optional<QXImage> smallOrNone;
  if (!small.isNull()) smallOrNone = small;
  return {smallOrNone, colorsOf(averages[1])};
}

float getTwoColorListDistance(const std::vector<QXColor>& a, const std::vector<QXColor>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  if (n == 0) return 0.0f;
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double dr = a[i].r - b[i].r, dg = a[i].g - b[i].g, db = a[i].b - b[i].b;
    sum += std::sqrt(dr * dr + dg * dg + db * db);
  }
  // This is the root mean of per-colour Euclidean distances: distances 3 and 5 give sqrt(8 / 2) =
  // 2. Colours beyond the shorter list are ignored.
  return float(std::sqrt(sum / double(n)));
}

QXRect getRect(const QXImage& image) { return {0, 0, double(image.width()), double(image.height())}; }

double getRatio(const QXImage& image) {
  if (image.isNull()) return 0.0;
  return double(image.width()) / double(image.height());
}

QXRect getNormalizedTo1Rect(const QXRect& boundsRect, const QXRect& innerRect) {
  const double w = boundsRect.width(), h = boundsRect.height();
  // A bounds rectangle of zero width or height yields the default QXRect instead of dividing by
  // zero.
  if (w == 0 || h == 0) return {};
  return {(innerRect.minX() - boundsRect.minX()) / w, (innerRect.minY() - boundsRect.minY()) / h,
          innerRect.width() / w, innerRect.height() / h};
}

QXRect getDenormalizedRect(const QXRect& boundsRect, const QXRect& normalizedTo1Rect) {
  const double w = boundsRect.width(), h = boundsRect.height();
  // Inverts getNormalizedTo1Rect by scaling by the bounds' size and adding back its origin.
  return {boundsRect.minX() + normalizedTo1Rect.minX() * w,
          boundsRect.minY() + normalizedTo1Rect.minY() * h, normalizedTo1Rect.width() * w,
          normalizedTo1Rect.height() * h};
}

QXPoint sumPoints(const QXPoint& a, const QXPoint& b) { return {a.x + b.x, a.y + b.y}; }

}  // namespace QXImageHelper

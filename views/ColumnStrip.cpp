/*
 * Composites a bar graph into a premultiplied ARGB image one pixel column at a time. fillColumn
 * writes straight through the row stride and blends over the paint already there, and image()
 * hands the buffer out with its device pixel ratio set.
 */
#include "views/ColumnStrip.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

ColumnStrip::ColumnStrip(int columns, int height)
    : image_(std::max(columns, 1), std::max(height, 1), QImage::Format_ARGB32_Premultiplied) {
  image_.fill(Qt::transparent);
}

namespace {
// Source over destination, both premultiplied ARGB; coverage 0..256.
std::uint32_t blend(std::uint32_t src, std::uint32_t dst, std::uint32_t coverage) {
  auto scale = [](std::uint32_t p, std::uint32_t f) {  // each channel x f / 256
    const std::uint32_t rb = ((p & 0x00ff00ffu) * f >> 8) & 0x00ff00ffu;
    const std::uint32_t ag = ((p >> 8) & 0x00ff00ffu) * f & 0xff00ff00u;
    return rb | ag;
  };
  if (coverage < 256) src = scale(src, coverage);
  const std::uint32_t alpha = src >> 24;
  return src + scale(dst, 256 - alpha);
}
}  // namespace

void ColumnStrip::fillColumn(int c, double top, const QColor& color) {
  const int height = image_.height();
  if (c < 0 || c >= image_.width() || !(top > 0)) return;
  top = std::min(top, double(height));
  const std::uint32_t src = qPremultiply(color.rgba());
  const int full = int(std::floor(top));
  // Example: top 3.25 fills the 3 bottom rows fully and covers a fourth at lround(0.25 * 256) =
  // 64.
  const auto partial = std::uint32_t(std::lround((top - full) * 256));
  // From the bottom row upwards.
  const qsizetype stride = image_.bytesPerLine();
  uchar* row = image_.bits() + stride * (height - 1) + qsizetype(c) * 4;
  const bool opaque = (src >> 24) == 0xff;
  for (int i = 0; i < full; ++i, row -= stride) {
    auto* p = reinterpret_cast<std::uint32_t*>(row);
    *p = opaque ? src : blend(src, *p, 256);
  }
  // full equals height only when the whole column is filled; the pointer has then moved past the
  // top row.
  if (partial > 0 && full < height) {
    auto* p = reinterpret_cast<std::uint32_t*>(row);
    *p = blend(src, *p, partial);
  }
}

const QImage& ColumnStrip::image(double devicePixelRatio) {
  image_.setDevicePixelRatio(devicePixelRatio);
  return image_;
}

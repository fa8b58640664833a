#include "analysis/QXThumbnail.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

std::uint8_t toByte(double v) { return std::uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

QXImage qxMakeThumbnail(const QXImage& frame, int longerSide) {
  const int w = frame.width(), h = frame.height();
  const int longer = std::max(w, h);
  if (frame.isNull() || longer <= 0 || longerSide < 1) return {};
  const double scale = std::min(1.0, double(longerSide) / longer);
  const int tw = std::max(1, int(std::lround(w * scale)));
  const int th = std::max(1, int(std::lround(h * scale)));
  const QXImage small = frame.resized(tw, th);
  if (small.isNull()) return {};
  const std::vector<std::uint8_t> rgb = small.rgb();

  // Full-range BT.601, chroma averaged over each 2 x 2 block.
  const int cw = (tw + 1) / 2, ch = (th + 1) / 2;
  auto memory = std::make_shared<std::vector<std::uint8_t>>(std::size_t(tw) * th + 2u * cw * ch);
  std::uint8_t* y = memory->data();
  std::uint8_t* u = y + std::size_t(tw) * th;
  std::uint8_t* v = u + std::size_t(cw) * ch;
  std::vector<double> cb(std::size_t(cw) * ch, 0), cr(cb.size(), 0), n(cb.size(), 0);
  for (int row = 0; row < th; ++row) {
    for (int col = 0; col < tw; ++col) {
      const std::uint8_t* p = &rgb[(std::size_t(row) * tw + col) * 3];
      const double luma = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
      y[std::size_t(row) * tw + col] = toByte(luma);
      const std::size_t c = std::size_t(row / 2) * cw + col / 2;
      cb[c] += (p[2] - luma) / 1.772;
      cr[c] += (p[0] - luma) / 1.402;
      n[c] += 1;
    }
  }
  for (std::size_t c = 0; c < cb.size(); ++c) {
    u[c] = toByte(128 + cb[c] / n[c]);
    v[c] = toByte(128 + cr[c] / n[c]);
  }

  auto planes = std::make_shared<QXPlanes>();
  planes->layout = QXPlanes::Layout::YUV;
  planes->width = tw;
  planes->height = th;
  planes->bitDepth = 8;
  planes->log2ChromaW = planes->log2ChromaH = 1;
  planes->fullRange = true;
  planes->matrix = QXPlanes::Matrix::BT601;
  planes->data[0] = y;
  planes->data[1] = u;
  planes->data[2] = v;
  planes->linesize[0] = tw;
  planes->linesize[1] = planes->linesize[2] = cw;
  planes->owner = memory;
  return QXImage::fromPlanes(std::move(planes));
}

/*
 * Implements QXImage over shared decoded planes. Construction validates the planes once, and
 * cropping only narrows rect_. Area averaging builds weights with qxAreaAxis, runs qxAveragePlane
 * on each plane, and converts only the averaged YUV to RGB through YuvToRgb. When several grid
 * sizes are asked for, one fine grid that all of them divide is averaged and each request is
 * coarsened from it, falling back to separate passes when that grid would be too large. Per-pixel
 * access through pixel and rgb converts point samples, taking chroma from the subsampled pixel
 * that covers the luma position.
 */
#include "platform/image/QXImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <optional>
#include <utility>

#include "platform/image/AreaWeights.h"
#include "platform/image/PlaneAverage.h"

namespace {

// YUV (in 8-bit units, whatever the bit depth of the planes) to RGB 0..255 with the
// planes' matrix and range.
struct YuvToRgb {
  double yOffset, yScale, cScale;  // Y' = (y - yOffset) * yScale, C = (c - 128) * cScale
  double crToR, cbToG, crToG, cbToB;

  explicit YuvToRgb(const QXPlanes& p) {
    const double kr = p.matrix == QXPlanes::Matrix::BT709 ? 0.2126 : 0.299;
    const double kb = p.matrix == QXPlanes::Matrix::BT709 ? 0.0722 : 0.114;
    const double kg = 1.0 - kr - kb;
    yOffset = p.fullRange ? 0.0 : 16.0;
    // In limited range, luma 16 maps to 0 and 235 maps to (235 - 16) * 255 / 219 = 255.
    yScale = p.fullRange ? 1.0 : 255.0 / 219.0;
    cScale = p.fullRange ? 1.0 : 255.0 / 224.0;
    // These invert Y = kr R + kg G + kb B with Cb = (B - Y) / (2(1 - kb)) and Cr = (R - Y) / (2(1
    // - kr)): R adds 2(1 - kr) Cr, B adds 2(1 - kb) Cb, and G is solved from Y.
    crToR = 2.0 * (1.0 - kr);
    cbToB = 2.0 * (1.0 - kb);
    cbToG = -kb * cbToB / kg;
    crToG = -kr * crToR / kg;
  }

  void operator()(double y, double u, double v, float out[3]) const {
    const double yy = (y - yOffset) * yScale;
    const double cb = (u - 128.0) * cScale;
    const double cr = (v - 128.0) * cScale;
    out[0] = clamp(yy + crToR * cr);
    out[1] = clamp(yy + cbToG * cb + crToG * cr);
    out[2] = clamp(yy + cbToB * cb);
  }

  static float clamp(double v) { return float(std::clamp(v, 0.0, 255.0)); }
};

// lround rounds halves away from zero, so 127.5 becomes 128, and results outside 0..255 are
// clamped.
std::uint8_t toByte(float v) { return std::uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

bool planesValid(const QXPlanes& p) {
  if (p.width <= 0 || p.height <= 0 || !p.data[0] || p.linesize[0] <= 0) return false;
  if (p.layout == QXPlanes::Layout::RGB24) return p.linesize[0] >= p.width * 3;
  // Only YUV needs planes 1 and 2, a depth of 8..16 and subsampling shifts of 0..2, which means
  // chroma is subsampled by 1, 2 or 4 along each axis.
  if (p.bitDepth < 8 || p.bitDepth > 16 || !p.data[1] || !p.data[2]) return false;
  if (p.log2ChromaW < 0 || p.log2ChromaW > 2 || p.log2ChromaH < 0 || p.log2ChromaH > 2)
    return false;
  const int bytes = p.bitDepth > 8 ? 2 : 1;
  if (bytes == 2) {
    // 16-bit samples are read in place: rows must start on even addresses.
    for (int i = 0; i < 3; ++i)
      if (reinterpret_cast<std::uintptr_t>(p.data[i]) % 2 != 0 || p.linesize[i] % 2 != 0)
        return false;
  }
  // Chroma width rounds up, so width 5 with log2ChromaW 1 gives 3 chroma columns.
  const int cw = (p.width + (1 << p.log2ChromaW) - 1) >> p.log2ChromaW;
  return p.linesize[0] >= p.width * bytes && p.linesize[1] >= cw * bytes &&
         p.linesize[2] >= cw * bytes;
}

int chromaSize(int size, int log2) { return (size + (1 << log2) - 1) >> log2; }

double sampleAt(const QXPlanes& p, int plane, int x, int y) {
  const std::uint8_t* row = p.data[plane] + std::ptrdiff_t(y) * p.linesize[plane];
  if (p.bitDepth <= 8) return row[x];
  std::uint16_t v;
  // The two bytes are copied with memcpy, so the read needs no alignment of its own.
  std::memcpy(&v, row + 2 * std::ptrdiff_t(x), sizeof v);
  return v;
}

}  // namespace

QXImage QXImage::fromPlanes(std::shared_ptr<const QXPlanes> planes) {
  QXImage image;
  // Invalid planes give a null image, and the visible rectangle starts as the whole picture.
  if (!planes || !planesValid(*planes)) return image;
  image.rect_ = {0, 0, planes->width, planes->height};
  image.planes_ = std::move(planes);
  return image;
}

QXImage QXImage::fromRGB(int width, int height, std::vector<std::uint8_t> rgb) {
  if (width <= 0 || height <= 0 || rgb.size() != std::size_t(width) * height * 3) return {};
  auto pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(rgb));
  auto planes = std::make_shared<QXPlanes>();
  planes->layout = QXPlanes::Layout::RGB24;
  planes->width = width;
  planes->height = height;
  planes->data[0] = pixels->data();
  planes->linesize[0] = width * 3;
  // owner holds the moved vector, so data[0] stays valid while any image shares these planes.
  planes->owner = std::move(pixels);
  return fromPlanes(std::move(planes));
}

std::size_t QXImage::pixelBytes() const {
  if (!planes_) return 0;
  const QXPlanes& p = *planes_;
  // Negative sizes count as 0.
  const auto w = std::size_t(std::max(p.width, 0)), h = std::size_t(std::max(p.height, 0));
  if (p.layout == QXPlanes::Layout::RGB24) return w * h * 3;
  const std::size_t sample = p.bitDepth > 8 ? 2 : 1;
  const std::size_t cw = (w + (std::size_t(1) << p.log2ChromaW) - 1) >> p.log2ChromaW;
  const std::size_t ch = (h + (std::size_t(1) << p.log2ChromaH) - 1) >> p.log2ChromaH;
  // Luma plus two chroma planes. For 4:2:0 at 1920x1080 and 8 bits this is 2073600 + 2 * 960 * 540
  // = 3110400 bytes.
  return (w * h + 2 * cw * ch) * sample;
}

QXImage QXImage::cropped(PixelRect r) const {
  if (isNull()) return {};
  // Clipping works in coordinates of the current visible rectangle. The far edge is summed in 64
  // bits, and a negative size counts as 0. For example, with rect_ 100 wide, r.x -10 and width 50,
  // x0 is 0 and x1 is 40.
  const int x0 = std::clamp(r.x, 0, rect_.width);
  const int y0 = std::clamp(r.y, 0, rect_.height);
  const auto far = [](int origin, int size, int low, int high) {
    return int(std::clamp<std::int64_t>(std::int64_t(origin) + std::max(size, 0), low, high));
  };
  const int x1 = far(r.x, r.width, x0, rect_.width);
  const int y1 = far(r.y, r.height, y0, rect_.height);
  QXImage image;
  image.planes_ = planes_;
  // Offsets add up, so a crop of a crop stays relative to the whole picture.
  image.rect_ = {rect_.x + x0, rect_.y + y0, x1 - x0, y1 - y0};
  return image;
}

namespace {

// Plane averages over one grid, before colour conversion. RGB24: one plane of three
// interleaved channels. YUV: Y, then U, then V, each width x height values in the units
// of the planes' samples; chroma has axes of its own (its pixels cover more of the
// picture).
struct GridAverages {
  int width = 0, height = 0;
  std::vector<float> values;
  // lx and ly serve luma or RGB, and cx and cy serve chroma. They are kept so that coarsen can
  // weigh each fine cell by its totals.
  AreaAxis lx, ly, cx, cy;
};

GridAverages averageOverGrid(const QXPlanes& p, const PixelRect& r, int width, int height) {
  GridAverages g;
  g.width = width;
  g.height = height;
  // values holds 3 * cells floats for both layouts: RGB interleaved in one block, or YUV as three
  // consecutive blocks.
  const std::size_t cells = std::size_t(width) * height;
  g.values.resize(cells * 3);
  g.lx = qxAreaAxis(r.x, r.x + r.width, 1, p.width, width);
  g.ly = qxAreaAxis(r.y, r.y + r.height, 1, p.height, height);
  if (p.layout == QXPlanes::Layout::RGB24) {
    qxAveragePlane(p.data[0], p.linesize[0], 1, 3, g.lx, g.ly, g.values.data());
    return g;
  }
  const int bytes = p.bitDepth > 8 ? 2 : 1;
  // Chroma axes use the same region in full-resolution pixels with step 2^log2. With log2 1, each
  // chroma pixel spans 2 picture pixels, so chroma cells line up with the luma cells.
  g.cx = qxAreaAxis(r.x, r.x + r.width, 1 << p.log2ChromaW, chromaSize(p.width, p.log2ChromaW),
                    width);
  g.cy = qxAreaAxis(r.y, r.y + r.height, 1 << p.log2ChromaH,
                    chromaSize(p.height, p.log2ChromaH), height);
  float* ys = g.values.data();
  qxAveragePlane(p.data[0], p.linesize[0], bytes, 1, g.lx, g.ly, ys);
  qxAveragePlane(p.data[1], p.linesize[1], bytes, 1, g.cx, g.cy, ys + cells);
  qxAveragePlane(p.data[2], p.linesize[2], bytes, 1, g.cx, g.cy, ys + 2 * cells);
  return g;
}

// The averages over a coarser grid whose every cell is made of whole cells of the fine
// one: each fine cell weighs the area it covers, so the result equals averaging the
// pixels over the coarse cell directly.
void coarsen(const float* fine, int channels, const AreaAxis& xs, const AreaAxis& ys,
             int width, int height, float* out) {
  // The division is exact because commonGrid makes each fine side a multiple of the requested
  // side; a fine grid of 6x4 coarsened to 3x2 gives kx 2 and ky 2.
  const int kx = xs.targets / width, ky = ys.targets / height;
  for (int row = 0; row < height; ++row)
    for (int col = 0; col < width; ++col)
      for (int c = 0; c < channels; ++c) {
        double sum = 0, area = 0;
        for (int j = row * ky; j < (row + 1) * ky; ++j)
          for (int i = col * kx; i < (col + 1) * kx; ++i) {
            // The product of the totals is the covered area of fine cell (i, j) in weight units.
            // It is smaller where the region leaves the plane, so sum / area matches a direct
            // average of the pixels.
            const double a = double(xs.total[i]) * double(ys.total[j]);
            sum += a * fine[(std::ptrdiff_t(j) * xs.targets + i) * channels + c];
            area += a;
          }
        out[(std::ptrdiff_t(row) * width + col) * channels + c] =
            area > 0 ? float(sum / area) : 0.0f;
      }
}

GridAverages coarsened(const QXPlanes& p, const GridAverages& fine, int width, int height) {
  GridAverages g;
  g.width = width;
  g.height = height;
  const std::size_t cells = std::size_t(width) * height;
  // Chroma blocks of the fine result start fineCells apart, and those of the coarse result start
  // cells apart.
  const std::size_t fineCells = std::size_t(fine.width) * fine.height;
  g.values.resize(cells * 3);
  if (p.layout == QXPlanes::Layout::RGB24) {
    coarsen(fine.values.data(), 3, fine.lx, fine.ly, width, height, g.values.data());
    return g;
  }
  coarsen(fine.values.data(), 1, fine.lx, fine.ly, width, height, g.values.data());
  for (int plane = 1; plane < 3; ++plane)
    coarsen(fine.values.data() + plane * fineCells, 1, fine.cx, fine.cy, width, height,
            g.values.data() + plane * cells);
  return g;
}

std::vector<float> toRGB(const QXPlanes& p, const GridAverages& g) {
  // RGB24 averages are already in 0..255.
  if (p.layout == QXPlanes::Layout::RGB24) return g.values;
  const std::size_t cells = std::size_t(g.width) * g.height;
  std::vector<float> out(cells * 3);
  const float* ys = g.values.data();
  const float* us = ys + cells;
  const float* vs = us + cells;
  const YuvToRgb convert(p);
  // Scales averages of deeper samples to 8-bit units, so depth 10 divides by 4.
  const double to8 = 1.0 / double(1 << (p.bitDepth - 8));
  for (std::size_t i = 0; i < cells; ++i)
    convert(ys[i] * to8, us[i] * to8, vs[i] * to8, &out[i * 3]);
  return out;
}

// The finest grid that both sides of every size divide, when it stays small enough for
// the per-cell work to be cheaper than another pass over the pixels.
std::optional<std::pair<int, int>> commonGrid(const std::vector<GridSize>& sizes) {
  // Sizes 64x64 and 3x3 would need an lcm grid of 192x192 = 36864 cells, which exceeds this cap,
  // so each size is averaged on its own.
  constexpr std::int64_t kMaxCells = 16384;
  std::int64_t w = 1, h = 1;
  for (const GridSize& s : sizes) {
    w = std::lcm(w, std::int64_t(s.width));
    h = std::lcm(h, std::int64_t(s.height));
    // The lcm only grows, so the first time the grid exceeds the cap decides the outcome.
    if (w * h > kMaxCells) return std::nullopt;
  }
  return std::pair{int(w), int(h)};
}

}  // namespace

std::vector<float> QXImage::areaAveragedRGB(int width, int height) const {
  if (isNull() || width < 1 || height < 1) return {};
  return toRGB(*planes_, averageOverGrid(*planes_, rect_, width, height));
}

std::vector<std::vector<float>> QXImage::areaAveragedRGB(const std::vector<GridSize>& sizes) const {
  std::vector<std::vector<float>> results(sizes.size());
  if (isNull()) return results;
  std::vector<GridSize> valid;
  for (const GridSize& s : sizes)
    if (s.width >= 1 && s.height >= 1) valid.push_back(s);
  // A single valid size gains nothing from a fine grid. Sizes below 1 stay out of the lcm, and
  // areaAveragedRGB returns empty for them in either path.
  const auto common = valid.size() > 1 ? commonGrid(valid) : std::nullopt;
  if (!common) {
    for (std::size_t i = 0; i < sizes.size(); ++i)
      results[i] = areaAveragedRGB(sizes[i].width, sizes[i].height);
    return results;
  }
  // One pass over the pixels serves every size, and each result is combined from these fine cells.
  const GridAverages fine = averageOverGrid(*planes_, rect_, common->first, common->second);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const GridSize& s = sizes[i];
    if (s.width < 1 || s.height < 1) continue;
    results[i] = toRGB(*planes_, coarsened(*planes_, fine, s.width, s.height));
  }
  return results;
}

QXImage QXImage::fromAveragedRGB(int width, int height, const std::vector<float>& averages) {
  if (width < 1 || height < 1 || averages.size() != std::size_t(width) * height * 3) return {};
  std::vector<std::uint8_t> rgb(averages.size());
  std::transform(averages.begin(), averages.end(), rgb.begin(), toByte);
  return fromRGB(width, height, std::move(rgb));
}

QXImage QXImage::resized(int width, int height) const {
  return fromAveragedRGB(width, height, areaAveragedRGB(width, height));
}

std::vector<std::uint8_t> QXImage::rgb() const {
  if (isNull()) return {};
  std::vector<std::uint8_t> out(std::size_t(rect_.width) * rect_.height * 3);
  const QXPlanes& p = *planes_;
  if (p.layout == QXPlanes::Layout::RGB24) {
    // The visible columns are contiguous in each source row, so RGB24 rows are copied whole.
    const std::size_t rowBytes = std::size_t(rect_.width) * 3;
    for (int y = 0; y < rect_.height; ++y)
      std::memcpy(out.data() + y * rowBytes,
                  p.data[0] + std::ptrdiff_t(rect_.y + y) * p.linesize[0] + rect_.x * 3,
                  rowBytes);
    return out;
  }
  std::uint8_t* o = out.data();
  for (int y = 0; y < rect_.height; ++y)
    for (int x = 0; x < rect_.width; ++x, o += 3) pixel(x, y, o);
  return out;
}

void QXImage::pixel(int x, int y, std::uint8_t out[3]) const {
  out[0] = out[1] = out[2] = 0;
  // A null image or coordinates outside the visible rectangle give black.
  if (isNull() || x < 0 || y < 0 || x >= rect_.width || y >= rect_.height) return;
  const QXPlanes& p = *planes_;
  const int px = rect_.x + x, py = rect_.y + y;
  if (p.layout == QXPlanes::Layout::RGB24) {
    std::memcpy(out, p.data[0] + std::ptrdiff_t(py) * p.linesize[0] + px * 3, 3);
    return;
  }
  const double to8 = 1.0 / double(1 << (p.bitDepth - 8));
  // Chroma comes from the point sample covering the luma position, so with log2ChromaW 1, luma x 5
  // reads chroma column 2.
  const int cx = px >> p.log2ChromaW, cy = py >> p.log2ChromaH;
  float rgb[3];
  const YuvToRgb convert(p);
  convert(sampleAt(p, 0, px, py) * to8, sampleAt(p, 1, cx, cy) * to8,
          sampleAt(p, 2, cx, cy) * to8, rgb);
  for (int c = 0; c < 3; ++c) out[c] = toByte(rgb[c]);
}

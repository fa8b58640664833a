#pragma once
// The platform image: immutable and shared, cheap to copy. It may stand for a decoded
// video frame without converting it: crop narrows the visible rectangle in O(1), and
// resize averages the source pixels under each target pixel (area filter) straight from
// the decoded planes, converting colour only on the small result.

#include <cstdint>
#include <memory>
#include <vector>

// A decoded picture as the media layer hands it over. Planar YUV (8 to 16 bits per
// sample, little endian above 8, chroma subsampled by 2^log2Chroma; rows of 16-bit samples
// start on even addresses) or packed RGB24.
struct QXPlanes {
  enum class Layout { YUV, RGB24 };
  enum class Matrix { BT601, BT709 };
  Layout layout = Layout::RGB24;
  int width = 0, height = 0;
  int bitDepth = 8;  // YUV only
  int log2ChromaW = 0, log2ChromaH = 0;
  bool fullRange = false;  // YUV only: 0..255 instead of 16..235
  Matrix matrix = Matrix::BT601;
  const std::uint8_t* data[3] = {nullptr, nullptr, nullptr};
  int linesize[3] = {0, 0, 0};
  std::shared_ptr<const void> owner;  // keeps the pixel memory alive
};

// The size of an averaging grid, in cells.
struct GridSize {
  int width = 0, height = 0;
};

// A pixel rectangle, origin at the top left of the picture.
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelRect&) const = default;
};

class QXImage {
 public:
  QXImage() = default;  // null image: width and height 0
  static QXImage fromPlanes(std::shared_ptr<const QXPlanes> planes);
  static QXImage fromRGB(int width, int height, std::vector<std::uint8_t> rgb);

  int width() const { return rect_.width; }
  int height() const { return rect_.height; }
  bool isNull() const { return !planes_ || rect_.width <= 0 || rect_.height <= 0; }

  // The part of this image inside r (clipped to it), sharing the pixels.
  QXImage cropped(PixelRect r) const;
  // The pixel memory of the whole picture this image shares (all planes, without row
  // padding); 0 for a null image.
  std::size_t pixelBytes() const;
  // Area-averaged to width x height, as RGB24; null when either size is below 1 or
  // the image is null.
  QXImage resized(int width, int height) const;
  // Area averages over a width x height grid of the visible pixels as RGB 0..255, not
  // rounded, row by row from the top, three values a cell; empty when resized() would
  // give a null image. Averages the decoded planes and converts only the averages.
  std::vector<float> areaAveragedRGB(int width, int height) const;
  // The same for several grids, reading the pixels once where it can: the planes are
  // averaged over the finest grid that every requested one divides, and each requested
  // cell combines the whole fine cells it is made of (weighted by the area they cover,
  // so the result is the same average). One result a size, empty for a size below 1.
  std::vector<std::vector<float>> areaAveragedRGB(const std::vector<GridSize>& sizes) const;
  // An RGB24 image from area averages, each rounded to the nearest byte; null when the
  // averages do not fill width x height cells.
  static QXImage fromAveragedRGB(int width, int height, const std::vector<float>& averages);
  // The visible pixels as RGB24, row by row from the top (converts; for small images).
  std::vector<std::uint8_t> rgb() const;
  // One pixel as RGB (for tests and thumbnails).
  void pixel(int x, int y, std::uint8_t out[3]) const;

 private:
  std::shared_ptr<const QXPlanes> planes_;
  PixelRect rect_;
};

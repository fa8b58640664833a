// The area resize of QXImage against a brute-force reference that integrates the source
// pixels over each target cell in doubles, on RGB and planar YUV pictures of odd sizes,
// subsampled chroma and deep samples.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "platform/image/QXImage.h"

namespace {

// A planar YUV picture whose memory the image owns. Samples come from fill(plane, x, y).
template <typename Fill>
QXImage makeYuv(int w, int h, int bitDepth, int log2W, int log2H, bool fullRange,
                QXPlanes::Matrix matrix, Fill fill) {
  // Holds the sample bytes of all three planes; it becomes planes->owner below, so the buffers
  // stay alive as long as that shared pointer is held.
  struct Memory {
    std::vector<std::uint8_t> plane[3];
  };
  auto memory = std::make_shared<Memory>();
  auto planes = std::make_shared<QXPlanes>();
  planes->layout = QXPlanes::Layout::YUV;
  planes->width = w;
  planes->height = h;
  planes->bitDepth = bitDepth;
  planes->log2ChromaW = log2W;
  planes->log2ChromaH = log2H;
  planes->fullRange = fullRange;
  planes->matrix = matrix;
  // Samples deeper than 8 bits, as in the 10- and 16-bit cases, take two bytes each.
  const int bytes = bitDepth > 8 ? 2 : 1;
  for (int p = 0; p < 3; ++p) {
    // Chroma planes round up. A 37-pixel row with log2W = 1 gives (37 + 1) >> 1 = 19 chroma
    // samples, which cover 38 full-resolution columns. Plane 0 keeps the full size.
    const int pw = p ? (w + (1 << log2W) - 1) >> log2W : w;
    const int ph = p ? (h + (1 << log2H) - 1) >> log2H : h;
    const int linesize = pw * bytes + 14;  // padding, as decoders leave it
    // The padding bytes are set to 0xEE, so a resize that reads beyond a row's pw samples averages
    // in bytes that are not samples and drifts from the reference.
    memory->plane[p].assign(std::size_t(linesize) * ph, 0xEE);
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x) {
        // Only the first `bytes` bytes of v are copied. An 8-bit sample therefore lands as its low
        // byte on a little-endian host, and a deep sample is stored in host byte order.
        const std::uint16_t v = std::uint16_t(fill(p, x, y));
        std::memcpy(&memory->plane[p][std::size_t(y) * linesize + x * bytes], &v, bytes);
      }
    planes->data[p] = memory->plane[p].data();
    planes->linesize[p] = linesize;
  }
  planes->owner = memory;
  return QXImage::fromPlanes(planes);
}

struct Region {
  int x, y, w, h;
};

// Mean of a plane over the cell [x0, x1) x [y0, y1) (full-resolution coordinates) where
// each plane pixel covers step x stepY full-resolution pixels.
template <typename Sample>
double referenceCell(Sample sample, double x0, double x1, double y0, double y1, int stepX,
                     int stepY, int planeW, int planeH) {
  // Weights each plane pixel by the area it shares with the cell, so pixels cut by the cell's
  // edges count in proportion to their overlap.
  double sum = 0, area = 0;
  // Rows and columns of plane pixels that touch the cell, clamped to the plane so the sample
  // lambda is never asked for a pixel outside it.
  const int py0 = std::max(0, int(std::floor(y0 / stepY)));
  const int py1 = std::min(planeH, int(std::ceil(y1 / stepY)));
  const int px0 = std::max(0, int(std::floor(x0 / stepX)));
  const int px1 = std::min(planeW, int(std::ceil(x1 / stepX)));
  for (int py = py0; py < py1; ++py) {
    const double oy = std::min(y1, double(py + 1) * stepY) - std::max(y0, double(py) * stepY);
    // A row that only touches the cell's edge has no overlap and is left out.
    if (oy <= 0) continue;
    for (int px = px0; px < px1; ++px) {
      // With stepX = 2 and a cell from x = 3.5 to 7.2, px runs over 1..3. Pixel 1 overlaps by
      // min(7.2, 4) - max(3.5, 2) = 0.5, pixel 2 by 2, and pixel 3 by 7.2 - 6 = 1.2.
      const double ox =
          std::min(x1, double(px + 1) * stepX) - std::max(x0, double(px) * stepX);
      if (ox <= 0) continue;
      sum += ox * oy * sample(px, py);
      area += ox * oy;
    }
  }
  // Dividing by the covered area rather than the cell's nominal size averages a cell clipped at
  // the plane edge over what it covers. A cell covering nothing would give 0/0.
  return sum / area;
}

// YUV to RGB with the textbook constants (Kr, Kb of BT.601 and BT.709).
void referenceRgb(double y, double u, double v, bool fullRange, QXPlanes::Matrix m, double out[3]) {
  // Kr and Kb pick the matrix; any matrix other than BT709 uses the BT.601 constants.
  const double kr = m == QXPlanes::Matrix::BT709 ? 0.2126 : 0.299;
  const double kb = m == QXPlanes::Matrix::BT709 ? 0.0722 : 0.114;
  // Limited range spans 16..235 for luma (219 steps) and 128 ± 112 for chroma (224 steps), while
  // full range uses 255 steps. So y = 235 limited and y = 255 full both give yn = 1.
  const double yn = fullRange ? y / 255 : (y - 16) / 219;
  const double pb = fullRange ? (u - 128) / 255 : (u - 128) / 224;
  const double pr = fullRange ? (v - 128) / 255 : (v - 128) / 224;
  const double r = yn + 2 * (1 - kr) * pr;
  const double b = yn + 2 * (1 - kb) * pb;
  // Y = Kr R + Kg G + Kb B with Kg = 1 - Kr - Kb, solved for G.
  const double g = (yn - kr * r - kb * b) / (1 - kr - kb);
  const double rgb[3] = {r, g, b};
  // Scaled to 0..255 and clamped, so noisy samples that fall out of gamut saturate at 0 or 255
  // instead of leaving the output range.
  for (int c = 0; c < 3; ++c) out[c] = std::clamp(rgb[c] * 255, 0.0, 255.0);
}

struct YuvCase {
  const char* name;
  // log2W and log2H are the chroma subsampling shifts: 1, 1 is 4:2:0; 1, 0 is 4:2:2; and 0, 0 is
  // 4:4:4.
  int w, h, bitDepth, log2W, log2H;
  bool fullRange;
  QXPlanes::Matrix matrix;
  // Crop rectangle in full-resolution pixels; tw x th is the size the crop is resized to.
  Region crop;
  int tw, th;
};

// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const YuvCase& c, std::ostream* os) { *os << c.name; }

class YuvResize : public testing::TestWithParam<YuvCase> {};

TEST_P(YuvResize, MatchesBruteForceAreaAverage) {
  const YuvCase& c = GetParam();
  // Fixed seed, so a failing cell repeats from run to run.
  std::mt19937 rng(7);
  const int maxSample = (1 << c.bitDepth) - 1;
  // Smooth gradients plus noise, so that misplaced weights show.
  auto fill = [&](int p, int x, int y) {
    // base runs 20..219 and noise 0..39. The sum is shifted up by bitDepth - 8 for deep samples
    // and capped at maxSample, so an 8-bit 258 becomes 255, and 16-bit 258 << 8 = 66048 becomes
    // 65535.
    const int base = (p == 0 ? 3 * x + 5 * y : 7 * x + 3 * (1000 - y)) % 200 + 20;
    // Each call draws a new number, so the values depend on the order in which makeYuv visits
    // samples. That is why they are recorded below instead of drawn again for the reference.
    const int noise = int(rng() % 40);
    return std::min(maxSample, (base + noise) << (c.bitDepth - 8));
  };
  // Keep the samples so the reference can read them.
  const int cw = (c.w + (1 << c.log2W) - 1) >> c.log2W;
  const int ch = (c.h + (1 << c.log2H) - 1) >> c.log2H;
  std::vector<std::vector<double>> samples = {std::vector<double>(std::size_t(c.w) * c.h),
                                              std::vector<double>(std::size_t(cw) * ch),
                                              std::vector<double>(std::size_t(cw) * ch)};
  auto recorded = [&](int p, int x, int y) {
    const int v = fill(p, x, y);
    samples[p][std::size_t(y) * (p ? cw : c.w) + x] = v;
    return v;
  };
  const QXImage frame =
      makeYuv(c.w, c.h, c.bitDepth, c.log2W, c.log2H, c.fullRange, c.matrix, recorded);
  ASSERT_FALSE(frame.isNull());
  // The crop is in full-resolution pixels; the resize then maps the crop, not the whole frame,
  // onto tw x th cells.
  const QXImage cropped = frame.cropped({c.crop.x, c.crop.y, c.crop.w, c.crop.h});
  const QXImage small = cropped.resized(c.tw, c.th);
  ASSERT_EQ(small.width(), c.tw);
  ASSERT_EQ(small.height(), c.th);
  // Interleaved RGB, three bytes per pixel, rows of tw pixels, as indexed in the check below.
  const std::vector<std::uint8_t> rgb = small.rgb();

  // Brings deep samples back to the 8-bit scale that referenceRgb expects: 1/4 for 10 bits, 1/256
  // for 16.
  const double to8 = 1.0 / (1 << (c.bitDepth - 8));
  for (int j = 0; j < c.th; ++j)
    for (int i = 0; i < c.tw; ++i) {
      // Cell edges in full-resolution coordinates. For hd420_centre a cell is 1437 / 32 = 44.90625
      // pixels wide, so cell 0 spans x = 241 to 285.90625, and its edges cut through both luma and
      // chroma pixels.
      const double x0 = c.crop.x + double(i) * c.crop.w / c.tw;
      const double x1 = c.crop.x + double(i + 1) * c.crop.w / c.tw;
      const double y0 = c.crop.y + double(j) * c.crop.h / c.th;
      const double y1 = c.crop.y + double(j + 1) * c.crop.h / c.th;
      double yuv[3];
      // Each plane is averaged over the same full-resolution cell before the conversion to RGB. A
      // chroma pixel covers 2^log2W by 2^log2H full-resolution pixels.
      for (int p = 0; p < 3; ++p) {
        const int pw = p ? cw : c.w;
        const int ph = p ? ch : c.h;
        auto sample = [&](int x, int y) { return samples[p][std::size_t(y) * pw + x]; };
        yuv[p] = to8 * referenceCell(sample, x0, x1, y0, y1, p ? 1 << c.log2W : 1,
                                     p ? 1 << c.log2H : 1, pw, ph);
      }
      double expected[3];
      referenceRgb(yuv[0], yuv[1], yuv[2], c.fullRange, c.matrix, expected);
      // Each channel must be within 0.501 of the reference: half a step lost when rounding to 8
      // bits, plus a little slack.
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(rgb[(j * c.tw + i) * 3 + k], expected[k], 0.501)
            << c.name << " cell " << i << "," << j << " channel " << k;
    }
}

// Averaging over several grids at once goes through the finest grid they all divide;
// each cell must still be the average over exactly its own area, also where the crop
// and the chroma pixels do not line up with the fine cells.
TEST_P(YuvResize, SeveralGridsAtOnceMatchOneGridEach) {
  const YuvCase& c = GetParam();
  std::mt19937 rng(11);
  const int maxSample = (1 << c.bitDepth) - 1;
  // Random samples over the whole range of the bit depth. No smoothness is needed, since both
  // sides of the comparison come from the image itself.
  const QXImage frame = makeYuv(c.w, c.h, c.bitDepth, c.log2W, c.log2H, c.fullRange, c.matrix,
                                [&](int, int, int) { return int(rng() % (maxSample + 1)); });
  const QXImage cropped = frame.cropped({c.crop.x, c.crop.y, c.crop.w, c.crop.h});
  // Three grids computed in one call. {0, 4} has zero width, and the combined call must return for
  // it whatever a call for that grid alone returns.
  const std::vector<GridSize> sizes = {{c.tw, c.th}, {3, 2}, {0, 4}};
  // One result per requested grid, in the order given.
  const auto together = cropped.areaAveragedRGB(sizes);
  ASSERT_EQ(together.size(), sizes.size());
  for (std::size_t g = 0; g < sizes.size(); ++g) {
    const std::vector<float> alone = cropped.areaAveragedRGB(sizes[g].width, sizes[g].height);
    ASSERT_EQ(together[g].size(), alone.size()) << c.name << " grid " << g;
    // Floats from the two paths may differ by rounding; 2e-3 allows for that, but not for a cell
    // weighted over the wrong area.
    for (std::size_t k = 0; k < alone.size(); ++k)
      EXPECT_NEAR(together[g][k], alone[k], 2e-3) << c.name << " grid " << g << " value " << k;
  }
}

using M = QXPlanes::Matrix;
// The cases cover a whole HD frame, a crop whose odd offsets and size do not line up with the 2x2
// chroma pixels, odd frame sizes in both ranges, 4:2:2 at 10 bits, 4:4:4 at 16 bits, and
// upscale420, whose 3 x 3 crop grows to 7 x 5 so each cell is smaller than one pixel.
INSTANTIATE_TEST_SUITE_P(
    Cases, YuvResize,
    testing::Values(
        YuvCase{"hd420", 1920, 1080, 8, 1, 1, false, M::BT709, {0, 0, 1920, 1080}, 32, 18},
        YuvCase{"hd420_centre", 1920, 1080, 8, 1, 1, false, M::BT709, {241, 135, 1437, 809},
                32, 18},
        YuvCase{"odd420", 37, 23, 8, 1, 1, false, M::BT601, {3, 2, 29, 17}, 5, 3},
        YuvCase{"odd420_full", 37, 23, 8, 1, 1, true, M::BT601, {0, 0, 37, 23}, 7, 5},
        YuvCase{"prores422_10bit", 65, 37, 10, 1, 0, false, M::BT709, {1, 1, 63, 35}, 9, 5},
        YuvCase{"deep444_16bit", 19, 11, 16, 0, 0, true, M::BT709, {2, 1, 15, 9}, 4, 3},
        YuvCase{"upscale420", 6, 4, 8, 1, 1, false, M::BT601, {1, 1, 3, 3}, 7, 5}),
    [](const testing::TestParamInfo<YuvCase>& info) { return std::string(info.param.name); });

struct RgbCase {
  const char* name;
  int w, h;
  Region crop;
  int tw, th;
};

void PrintTo(const RgbCase& c, std::ostream* os) { *os << c.name; }

class RgbResize : public testing::TestWithParam<RgbCase> {};

TEST_P(RgbResize, MatchesBruteForceAreaAverage) {
  const RgbCase& c = GetParam();
  std::mt19937 rng(3);
  // Random bytes, three per pixel, with no padding between rows.
  std::vector<std::uint8_t> pixels(std::size_t(c.w) * c.h * 3);
  for (auto& v : pixels) v = std::uint8_t(rng());
  const QXImage image = QXImage::fromRGB(c.w, c.h, pixels);
  const QXImage small = image.cropped({c.crop.x, c.crop.y, c.crop.w, c.crop.h}).resized(c.tw, c.th);
  ASSERT_EQ(small.width(), c.tw);
  ASSERT_EQ(small.height(), c.th);
  const std::vector<std::uint8_t> rgb = small.rgb();
  for (int j = 0; j < c.th; ++j)
    for (int i = 0; i < c.tw; ++i)
      for (int k = 0; k < 3; ++k) {
        // Channel k of the source pixel, read from the uncropped buffer; the crop offset is added
        // to the cell edges instead.
        auto sample = [&](int x, int y) { return double(pixels[(std::size_t(y) * c.w + x) * 3 + k]); };
        // Plane steps of 1, since every RGB channel is at full resolution.
        const double expected = referenceCell(
            sample, c.crop.x + double(i) * c.crop.w / c.tw, c.crop.x + double(i + 1) * c.crop.w / c.tw,
            c.crop.y + double(j) * c.crop.h / c.th, c.crop.y + double(j + 1) * c.crop.h / c.th, 1,
            1, c.w, c.h);
        EXPECT_NEAR(rgb[(j * c.tw + i) * 3 + k], expected, 0.501)
            << c.name << " cell " << i << "," << j << " channel " << k;
      }
}

TEST_P(RgbResize, SeveralGridsAtOnceMatchOneGridEach) {
  const RgbCase& c = GetParam();
  std::mt19937 rng(5);
  std::vector<std::uint8_t> pixels(std::size_t(c.w) * c.h * 3);
  for (auto& v : pixels) v = std::uint8_t(rng());
  const QXImage image =
      QXImage::fromRGB(c.w, c.h, pixels).cropped({c.crop.x, c.crop.y, c.crop.w, c.crop.h});
  // Two grids at once, each compared with its own single-grid call.
  const auto together = image.areaAveragedRGB({{c.tw, c.th}, {3, 2}});
  const std::vector<float> first = image.areaAveragedRGB(c.tw, c.th);
  const std::vector<float> second = image.areaAveragedRGB(3, 2);
  ASSERT_EQ(together[0].size(), first.size());
  ASSERT_EQ(together[1].size(), second.size());
  for (std::size_t k = 0; k < first.size(); ++k) EXPECT_NEAR(together[0][k], first[k], 2e-3) << k;
  for (std::size_t k = 0; k < second.size(); ++k) EXPECT_NEAR(together[1][k], second[k], 2e-3) << k;
}

// Cases include odd sizes, a crop away from the origin, a whole image down to one pixel, a tall 3
// x 700 strip, and a stretch from 3 x 2 up to 7 x 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, RgbResize,
    testing::Values(RgbCase{"odd_7x5_to_3x2", 7, 5, {0, 0, 7, 5}, 3, 2},
                    RgbCase{"cropped_to_2x2", 9, 7, {2, 1, 5, 3}, 2, 2},
                    RgbCase{"to_one_pixel", 13, 11, {0, 0, 13, 11}, 1, 1},
                    RgbCase{"more_rows_than_a_batch_holds", 3, 700, {0, 0, 3, 700}, 1, 2},
                    RgbCase{"stretch_3x2_to_7x5", 3, 2, {0, 0, 3, 2}, 7, 5}),
    [](const testing::TestParamInfo<RgbCase>& info) { return std::string(info.param.name); });

TEST(QXImageResize, GivesTheSizeAskedWhateverTheCrop) {
  const QXImage frame = makeYuv(1920, 1080, 8, 1, 1, false, M::BT709,
                                [](int, int, int) { return 128; });
  // Crops whose shape differs from the target's, such as 960 x 1080 to 32 x 18 or landscape to
  // portrait. The result must have exactly the requested size, with no fitting to the crop's
  // aspect.
  struct Row {
    PixelRect crop;
    int w, h;
  } rows[] = {{{0, 0, 960, 1080}, 32, 18}, {{0, 0, 1920, 1080}, 18, 32}, {{5, 7, 100, 30}, 32, 9}};
  for (const Row& r : rows) {
    const QXImage small = frame.cropped(r.crop).resized(r.w, r.h);
    EXPECT_EQ(small.width(), r.w);
    EXPECT_EQ(small.height(), r.h);
  }
}

TEST(QXImageResize, EmptySizeOrImageGivesNullImage) {
  const QXImage image = QXImage::fromRGB(4, 4, std::vector<std::uint8_t>(48, 9));
  // Zero or negative target sizes give a null image.
  EXPECT_TRUE(image.resized(0, 3).isNull());
  EXPECT_TRUE(image.resized(3, -1).isNull());
  EXPECT_TRUE(QXImage().resized(3, 3).isNull());
  // A crop starting at x = 5 lies wholly outside the 4-pixel-wide image, and resizing it gives a
  // null image.
  EXPECT_TRUE(image.cropped({5, 0, 2, 2}).resized(1, 1).isNull());
  // 4 x 4 RGB needs 48 bytes; with 47, fromRGB returns a null image.
  EXPECT_TRUE(QXImage::fromRGB(4, 4, std::vector<std::uint8_t>(47, 9)).isNull());
}

TEST(QXImageResize, UniformPicturesKeepTheirColourExactly) {
  // Limited-range BT.601 of pure red (81, 90, 240) and grey 16..235 ends.
  struct Row {
    // YUV samples and the RGB they must convert to.
    int y, u, v;
    bool fullRange;
    std::uint8_t rgb[3];
  } rows[] = {{81, 90, 240, false, {255, 0, 0}},
              {16, 128, 128, false, {0, 0, 0}},
              {235, 128, 128, false, {255, 255, 255}},
              {128, 128, 128, true, {128, 128, 128}}};
  for (const Row& r : rows) {
    // The fill ignores position, so every cell of any resize averages identical samples.
    const QXImage frame = makeYuv(33, 19, 8, 1, 1, r.fullRange, M::BT601, [&](int p, int, int) {
      return p == 0 ? r.y : p == 1 ? r.u : r.v;
    });
    // 33 x 19 goes to 5 x 3. Chroma is 17 x 10 and covers 34 x 20 full-resolution pixels, so the
    // bottom-right cell takes in chroma pixels that reach past the frame edge.
    const QXImage small = frame.resized(5, 3);
    std::uint8_t px[3];
    // The bottom-right pixels of both the resized frame and the source frame must match, within
    // one step.
    small.pixel(4, 2, px);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(px[c], r.rgb[c], 1) << r.y << " channel " << c;
    frame.pixel(32, 18, px);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(px[c], r.rgb[c], 1) << r.y << " channel " << c;
  }
}

TEST(QXImageCrop, SharesPixelsAndComposes) {
  // Red holds the column and green the row, so a pixel's values tell where it came from.
  std::vector<std::uint8_t> pixels(10 * 8 * 3);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x) {
      pixels[(y * 10 + x) * 3] = std::uint8_t(x);
      pixels[(y * 10 + x) * 3 + 1] = std::uint8_t(y);
    }
  const QXImage image = QXImage::fromRGB(10, 8, pixels);
  // With width INT_MAX, x + w exceeds the int range, yet the width must still come out as the 7
  // columns right of x = 3.
  EXPECT_EQ(image.cropped({3, 2, 2147483647, 2147483647}).width(), 7);
  // The inner crop starts at (1, 2) inside the outer one, so at (3, 3) in the image. It is clipped
  // to the outer crop's 6 x 5: 6 - 1 = 5 wide and 5 - 2 = 3 high.
  const QXImage inner = image.cropped({2, 1, 6, 5}).cropped({1, 2, 10, 10});
  EXPECT_EQ(inner.width(), 5);  // clipped to the outer crop
  EXPECT_EQ(inner.height(), 3);
  std::uint8_t px[3];
  inner.pixel(0, 0, px);
  // Pixel (0, 0) is source pixel (3, 3).
  EXPECT_EQ(px[0], 3);
  EXPECT_EQ(px[1], 3);
  const std::vector<std::uint8_t> rgb = inner.rgb();
  ASSERT_EQ(rgb.size(), 5u * 3 * 3);
  // Pixel (4, 2) is source pixel (7, 5).
  EXPECT_EQ(rgb[(2 * 5 + 4) * 3], 7);
  EXPECT_EQ(rgb[(2 * 5 + 4) * 3 + 1], 5);
}

}  // namespace

// The feature print FP2: each block on pictures whose values can be worked out by hand,
// the distance against the plain Euclidean distance of the expanded prints, and the
// property the analysis relies on: a new shot is far, a small move is near.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/image/QXImageHelper.h"
#include "platform/vision/QXVision.h"

namespace {

using Pixel = std::array<std::uint8_t, 3>;

template <typename Colour>
QXImage picture(int w, int h, Colour colour) {
  std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Pixel p = colour(x, y);
      for (int c = 0; c < 3; ++c) rgb[(std::size_t(y) * w + x) * 3 + c] = p[c];
    }
  return QXImage::fromRGB(w, h, std::move(rgb));
}

QXImage uniform(Pixel p, int w = 32, int h = 18) {
  return picture(w, h, [&](int, int) { return p; });
}

FeaturePrint printOf(const QXImage& image) {
  auto print = QXVision::getFeaturePrintObservationForImage(image);
  EXPECT_TRUE(print);
  return print ? *print : FeaturePrint();
}

float distance(const FeaturePrint& a, const FeaturePrint& b) {
  return QXVision::getDifferenceBetweenTwoFPO(a, b).value_or(-1.0f);
}

struct Expected {
  const char* what;
  QXImage image;
  std::vector<float> s;  // one value for all 64 cells or 64 values; empty: not checked
  float cb, cr;          // every colour-layout cell
  float g0, g1;
  std::vector<FeaturePrint::Bin> bins;
};

TEST(FeaturePrintBlocks, HandWorkedPictures) {
  const float half = 0.5f;
  std::vector<float> halves(64);
  for (int i = 0; i < 64; ++i) halves[i] = (i % 8) < 4 ? -0.125f : 0.125f;
  std::vector<float> lowContrast(64);
  for (int i = 0; i < 64; ++i) lowContrast[i] = (i % 8) < 4 ? -3.0f / 48 : 3.0f / 48;
  const Expected rows[] = {
      // Grey 128: Y 128 -> bin 8, Cb = Cr = 0 -> bin 4 each.
      {"uniform grey", uniform({128, 128, 128}), {0.0f}, 0, 0, 0, 0, {{8 * 64 + 4 * 8 + 4, 576}}},
      // Y = 124.2, Cb = 0.564 (50 - 124.2) = -41.8488, Cr = 0.713 (200 - 124.2) = 54.0454.
      {"uniform orange",
       uniform({200, 100, 50}),
       {0.0f},
       -41.8488f / 256,
       54.0454f / 256,
       half * (124.2f - 128) / 128,
       0,
       {{7 * 64 + 2 * 8 + 5, 576}}},
      // Black left half, white right half: Y8 0 and 255, mean 127.5, spread 127.5.
      {"black and white halves",
       picture(32, 18, [](int x, int) { return x < 16 ? Pixel{0, 0, 0} : Pixel{255, 255, 255}; }),
       halves,
       0,
       0,
       half * (127.5f - 128) / 128,
       half * 127.5f / 64,
       {{0 * 64 + 4 * 8 + 4, 288}, {15 * 64 + 4 * 8 + 4, 288}}},
      // Halves of 125 and 131: spread 3 is below the floor of 6.
      {"low contrast halves",
       picture(32, 18, [](int x, int) { return x < 16 ? Pixel{125, 125, 125} : Pixel{131, 131, 131}; }),
       lowContrast,
       0,
       0,
       0,
       half * 3 / 64,
       {{7 * 64 + 4 * 8 + 4, 288}, {8 * 64 + 4 * 8 + 4, 288}}},
  };
  for (const Expected& e : rows) {
    const FeaturePrint p = printOf(e.image);
    const auto& d = p.dense();
    for (int i = 0; i < 64; ++i)
      EXPECT_NEAR(d[i], e.s.size() == 1 ? e.s[0] : e.s[i], 1e-5) << e.what << " S" << i;
    for (int i = 0; i < 16; ++i) {
      EXPECT_NEAR(d[64 + 2 * i], e.cb, 1e-4) << e.what << " Cb" << i;
      EXPECT_NEAR(d[64 + 2 * i + 1], e.cr, 1e-4) << e.what << " Cr" << i;
    }
    EXPECT_NEAR(d[96], e.g0, 1e-5) << e.what;
    EXPECT_NEAR(d[97], e.g1, 1e-5) << e.what;
    EXPECT_EQ(p.histogram(), e.bins) << e.what;
    double squares = 0;
    for (const auto& bin : p.histogram()) squares += double(p.histogramValue(bin)) * p.histogramValue(bin);
    EXPECT_NEAR(squares, 36.0, 1e-4) << e.what;  // 6^2 times the total probability 1
  }
}

TEST(FeaturePrintBlocks, OneBinWeighsSix) {
  const FeaturePrint p = printOf(uniform({128, 128, 128}));
  ASSERT_EQ(p.histogram().size(), 1u);
  EXPECT_FLOAT_EQ(p.histogramValue(p.histogram()[0]), 6.0f);
}

TEST(FeaturePrintBlocks, ChromaBinsClampAtTheEnds) {
  // Pure blue: Cb = 0.564 (255 - 29.07) = 127.4 -> Cb + 128 = 255.4, the top bin;
  // Cr = 0.713 (0 - 29.07) = -20.7 -> bin 3; Y 29 -> bin 1.
  const FeaturePrint p = printOf(uniform({0, 0, 255}));
  ASSERT_EQ(p.histogram().size(), 1u);
  EXPECT_EQ(p.histogram()[0].index, 1 * 64 + 7 * 8 + 3);
}

// Colourful smooth pictures: a few sinusoids with random phases per channel.
QXImage scene(int seed, int w, int h, int shiftX = 0) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  double f[3][4];
  for (auto& channel : f)
    for (double& v : channel) v = u(rng);
  return picture(w, h, [&](int x, int y) {
    Pixel p;
    const double xs = double(x + shiftX) / w, ys = double(y) / h;
    for (int c = 0; c < 3; ++c) {
      const double v = 0.5 + 0.25 * std::sin(6.28 * (f[c][0] * 3 * xs + f[c][1])) +
                       0.25 * std::sin(6.28 * (f[c][2] * 3 * ys + f[c][3]));
      p[c] = std::uint8_t(std::clamp(v * 255, 0.0, 255.0));
    }
    return p;
  });
}

// The per-frame path: crop to the analysis rectangle, resize to 32 pixels on the longer
// side of the frame, print.
FeaturePrint framePrint(const QXImage& frame) {
  const QXRect area =
      QXImageHelper::getDenormalizedRect(QXImageHelper::getRect(frame), {0.1, 0.1, 0.8, 0.8});
  const auto small = QXImageHelper::resizeImage(QXImageHelper::crop(frame, area), {32, 18});
  EXPECT_TRUE(small);
  return printOf(*small);
}

TEST(FeaturePrintDistance, NewShotIsFarSmallMoveIsNear) {
  const FeaturePrint a = framePrint(scene(1, 640, 360));
  const FeaturePrint moved = framePrint(scene(1, 640, 360, 1));
  for (int other = 2; other < 6; ++other) {
    const FeaturePrint b = framePrint(scene(other, 640, 360));
    EXPECT_GT(distance(a, b), 20.0f) << other;
    EXPECT_GT(distance(a, b), 5 * distance(a, moved)) << other;
  }
  EXPECT_LT(distance(a, moved), 4.0f);
}

TEST(FeaturePrintDistance, IdenticalIsZeroAndOrderDoesNotMatter) {
  std::mt19937 rng(11);
  std::vector<FeaturePrint> prints;
  for (int i = 0; i < 6; ++i) {
    prints.push_back(printOf(picture(32, 18, [&](int, int) {
      return Pixel{std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng())};
    })));
    prints.push_back(printOf(scene(i, 32, 18)));
  }
  prints.push_back(printOf(scene(1, 18, 32)));
  for (const auto& a : prints) {
    EXPECT_EQ(distance(a, a), 0.0f);
    const FeaturePrint copy = a;
    EXPECT_EQ(distance(a, copy), 0.0f);
    for (const auto& b : prints) EXPECT_EQ(distance(a, b), distance(b, a));
  }
  // Same picture, separately printed.
  EXPECT_EQ(distance(printOf(scene(3, 32, 18)), printOf(scene(3, 32, 18))), 0.0f);
}

TEST(FeaturePrintDistance, EightTimesEuclideanDistanceOfTheWholePrint) {
  std::mt19937 rng(5);
  for (int i = 0; i < 8; ++i) {
    const FeaturePrint a = printOf(scene(i, 32, 18));
    const FeaturePrint b = printOf(picture(32, 18, [&](int x, int y) {
      return Pixel{std::uint8_t(x * 8), std::uint8_t(y * 14), std::uint8_t(rng() % 256)};
    }));
    const std::vector<float> va = a.expanded(), vb = b.expanded();
    ASSERT_EQ(va.size(), 98u + 1024u);
    double sum = 0;
    for (std::size_t k = 0; k < va.size(); ++k) sum += double(va[k] - vb[k]) * (va[k] - vb[k]);
    EXPECT_NEAR(distance(a, b), 8 * std::sqrt(sum), 1e-3 * 8 * std::sqrt(sum)) << i;
  }
  // Black against white: G differs by 0.5 + 0.49609375, H by two bins of 6.
  const double g = 0.5 + 0.5 * 127 / 128.0;
  EXPECT_NEAR(distance(printOf(uniform({0, 0, 0})), printOf(uniform({255, 255, 255}))),
              8 * std::sqrt(72 + g * g), 1e-3);
}

TEST(FeaturePrintVision, AbsentForNullLargerImagesShrunkFirst) {
  EXPECT_FALSE(QXVision::getFeaturePrintObservationForImage(QXImage()));
  EXPECT_FALSE(QXVision::getDifferenceBetweenTwoFPO(FeaturePrint(), printOf(uniform({1, 2, 3}))));
  const QXImage big = scene(4, 320, 180);
  const FeaturePrint direct = printOf(big);
  EXPECT_EQ(direct.pixelCount(), 32 * 18);
  EXPECT_EQ(distance(direct, printOf(big.resized(32, 18))), 0.0f);
  EXPECT_EQ(printOf(uniform({9, 9, 9}, 1, 1)).pixelCount(), 1);
  const std::vector<std::uint8_t> tooMany(33 * 32 * 3, 7);
  EXPECT_TRUE(FeaturePrint::fromRGB(tooMany.data(), 33, 32).isEmpty());
}

TEST(FeaturePrintVision, CopiesShareOnePrint) {
  const FeaturePrint a = printOf(scene(2, 32, 18));
  const FeaturePrint b = a;
  EXPECT_EQ(&a.dense(), &b.dense());
  EXPECT_LT(a.bytes(), 2048u);
}

}  // namespace

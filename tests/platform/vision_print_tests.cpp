// The feature print FP2: each block on pictures whose values can be worked out by hand,
// the soft histogram bins, the distance against the Euclidean distance of the expanded
// prints with its noise allowance, and the properties the analysis relies on: a new shot is
// far, a small move is near, and a colour drifting across a bin edge moves smoothly.

#include <gtest/gtest.h>

#include <algorithm>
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
  // Soft bins: a value v on an axis of n bins of width 256 / n sits at u = v * n / 256 - 0.5
  // in bin-centre units and is shared between floor(u) and floor(u) + 1.
  const auto grey = [](int yLow, float yHigh, float pixels) {
    // Cb = Cr = 0: u = 3.5 on both chroma axes, half to bins 3 and 4 each.
    std::vector<FeaturePrint::Bin> bins;
    for (int y = 0; y < 2; ++y)
      for (int cb = 3; cb <= 4; ++cb)
        for (int cr = 3; cr <= 4; ++cr) {
          const float w = (y ? yHigh : 1 - yHigh) * 0.25f * pixels;
          if (w > 0) bins.push_back({std::uint16_t(((yLow + y) * 8 + cb) * 8 + cr), w});
        }
    return bins;
  };
  const auto joined = [](std::vector<FeaturePrint::Bin> a, const std::vector<FeaturePrint::Bin>& b) {
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end(), [](const auto& x, const auto& y) { return x.index < y.index; });
    return a;
  };
  const Expected rows[] = {
      // Grey 128: Y u = 7.5 (bins 7 and 8), Cb = Cr = 0 (bins 3 and 4): eight bins of 72.
      {"uniform grey", uniform({128, 128, 128}), {0.0f}, 0, 0, 0, 0, grey(7, 0.5f, 576)},
      // Y = 124.2, Cb = 0.564 (50 - 124.2) = -41.8488, Cr = 0.713 (200 - 124.2) = 54.0454.
      // u: Y 7.2625 (7, 8), Cb 2.19222 (2, 3), Cr 5.18892 (5, 6).
      {"uniform orange",
       uniform({200, 100, 50}),
       {0.0f},
       -41.8488f / 256,
       54.0454f / 256,
       half * (124.2f - 128) / 128,
       0,
       {}},
      // Black left half, white right half: Y8 0 and 255, mean 127.5, spread 127.5.
      // Y u = -0.5 and 15.44 clamp into the outer bins 0 and 15.
      {"black and white halves",
       picture(32, 18, [](int x, int) { return x < 16 ? Pixel{0, 0, 0} : Pixel{255, 255, 255}; }),
       halves,
       0,
       0,
       half * (127.5f - 128) / 128,
       half * 127.5f / 64,
       joined(grey(0, 0.0f, 288), grey(14, 1.0f, 288))},
      // Halves of 125 and 131: spread 3 is below the floor of 6. Y u = 7.3125 and 7.6875:
      // bin 8 gets 0.3125 and 0.6875 of each half.
      {"low contrast halves",
       picture(32, 18, [](int x, int) { return x < 16 ? Pixel{125, 125, 125} : Pixel{131, 131, 131}; }),
       lowContrast,
       0,
       0,
       0,
       half * 3 / 64,
       grey(7, 0.5f, 576)},
  };
  for (const Expected& e : rows) {
    const FeaturePrint p = printOf(e.image);
    const auto& d = p.dense();
    for (int i = 0; i < 64; ++i)
      EXPECT_NEAR(d[i], e.s.size() == 1 ? e.s[0] : e.s[i], 5e-5) << e.what << " S" << i;
    for (int i = 0; i < 16; ++i) {
      EXPECT_NEAR(d[64 + 2 * i], e.cb, 1e-4) << e.what << " Cb" << i;
      EXPECT_NEAR(d[64 + 2 * i + 1], e.cr, 1e-4) << e.what << " Cr" << i;
    }
    EXPECT_NEAR(d[96], e.g0, 5e-5) << e.what;  // stored in steps of 2^-14
    EXPECT_NEAR(d[97], e.g1, 5e-5) << e.what;
    if (!e.bins.empty()) {
      ASSERT_EQ(p.histogram().size(), e.bins.size()) << e.what;
      for (std::size_t k = 0; k < e.bins.size(); ++k) {
        EXPECT_EQ(p.histogram()[k].index, e.bins[k].index) << e.what << " bin " << k;
        EXPECT_NEAR(p.histogram()[k].mass, e.bins[k].mass, 1e-3) << e.what << " bin " << k;
      }
    }
    double mass = 0;
    for (const auto& bin : p.histogram()) mass += bin.mass;
    EXPECT_NEAR(mass, p.pixelCount(), 1e-5 * p.pixelCount()) << e.what;  // every pixel shared out in full
    double squares = 0;
    for (const auto& bin : p.histogram()) squares += double(p.histogramValue(bin)) * p.histogramValue(bin);
    EXPECT_NEAR(squares, 36.0, 1e-3) << e.what;  // 6^2 times the total probability 1
  }
}

TEST(FeaturePrintBlocks, BinValueIsSixTimesTheRootOfItsShare) {
  // Y 8 (u = 0): all of it in bin 0 of luma; Cb = Cr = 0 share four chroma bins.
  const FeaturePrint p = printOf(uniform({8, 8, 8}));
  ASSERT_EQ(p.histogram().size(), 4u);
  for (const auto& bin : p.histogram()) EXPECT_FLOAT_EQ(p.histogramValue(bin), 3.0f);
}

TEST(FeaturePrintBlocks, OrangeSharedBetweenItsEightNearestBins) {
  // u: Y 7.2625, Cb 2.19222, Cr 5.18892 (see HandWorkedPictures).
  const FeaturePrint p = printOf(uniform({200, 100, 50}));
  ASSERT_EQ(p.histogram().size(), 8u);
  const float fy = 0.2625f, fcb = 0.192222f, fcr = 0.188920f;
  for (const auto& bin : p.histogram()) {
    const int y = bin.index / 64, cb = bin.index / 8 % 8, cr = bin.index % 8;
    const float w = (y == 8 ? fy : 1 - fy) * (cb == 3 ? fcb : 1 - fcb) * (cr == 6 ? fcr : 1 - fcr);
    EXPECT_TRUE(y == 7 || y == 8) << bin.index;
    EXPECT_TRUE(cb == 2 || cb == 3) << bin.index;
    EXPECT_TRUE(cr == 5 || cr == 6) << bin.index;
    EXPECT_NEAR(bin.mass, 576 * w, 2e-2) << bin.index;
  }
}

TEST(FeaturePrintBlocks, ChromaBinsClampAtTheEnds) {
  // Pure blue: Cb = 0.564 (255 - 29.07) = 127.4 -> u 7.48, beyond the top centre: bin 7
  // alone; Cr = 0.713 (0 - 29.07) = -20.7 -> u 2.85 (2 and 3); Y 29.07 -> u 1.32 (1 and 2).
  const FeaturePrint p = printOf(uniform({0, 0, 255}));
  ASSERT_EQ(p.histogram().size(), 4u);
  for (const auto& bin : p.histogram()) EXPECT_EQ(bin.index / 8 % 8, 7) << bin.index;
}

TEST(FeaturePrintBlocks, DriftAcrossABinEdgeIsSmooth) {
  const auto grey = [](int v) {
    const std::uint8_t g = std::uint8_t(v);
    return printOf(uniform({g, g, g}));
  };
  // A flat grey crossing the luma bin edge at 128 moves the print a little (hard bins
  // moved the whole picture into the next bin: 6 sqrt 2 in print units, a cut's distance).
  EXPECT_LT(distance(grey(127), grey(128)), 0.6f * FeaturePrint::kDistanceScale);
  // A picture with a spread of greys (100 to 162 across) brightening one level a frame:
  // every step moves the print by about the same small amount.
  const auto ramp = [](int shift) {
    return printOf(picture(32, 18, [shift](int x, int) {
      const std::uint8_t g = std::uint8_t(100 + 2 * x + shift);
      return Pixel{g, g, g};
    }));
  };
  for (int shift = 0; shift < 20; ++shift) {
    const float step = distance(ramp(shift), ramp(shift + 1));
    EXPECT_GT(step, 0.3f * FeaturePrint::kDistanceScale) << shift;
    EXPECT_LT(step, 0.5f * FeaturePrint::kDistanceScale) << shift;
  }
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
    const double expected = FeaturePrint::kDistanceScale * std::sqrt(sum + 0.25 * 0.25);
    EXPECT_NEAR(distance(a, b), expected, 1e-3 * expected) << i;
  }
  // Black against white: G differs by 0.5 + 0.49609375; H by two sets of four bins of 3
  // (luma bins 0 and 15, each shared between the chroma bins 3 and 4 of both axes).
  const double g = 0.5 + 0.5 * 127 / 128.0;
  EXPECT_NEAR(distance(printOf(uniform({0, 0, 0})), printOf(uniform({255, 255, 255}))),
              FeaturePrint::kDistanceScale * std::sqrt(72 + g * g + 0.25 * 0.25), 1e-3);
}

TEST(FeaturePrintDistance, NoiseAllowanceLiftsTinyDifferencesOnly) {
  // Two greys one level apart, across a bin edge, differ by less than the allowance
  // (0.25, 2.83 on the distance's scale).
  const float tiny = distance(printOf(uniform({127, 127, 127})), printOf(uniform({128, 128, 128})));
  EXPECT_GT(tiny, 0.25f * FeaturePrint::kDistanceScale);
  EXPECT_LT(tiny, 2 * 0.25f * FeaturePrint::kDistanceScale);
  // A new shot hardly notices it.
  const FeaturePrint a = printOf(scene(1, 32, 18)), b = printOf(scene(2, 32, 18));
  const std::vector<float> va = a.expanded(), vb = b.expanded();
  double sum = 0;
  for (std::size_t k = 0; k < va.size(); ++k) sum += double(va[k] - vb[k]) * (va[k] - vb[k]);
  const double plain = FeaturePrint::kDistanceScale * std::sqrt(sum);
  EXPECT_NEAR(distance(a, b), plain, 0.01 * plain);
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
  EXPECT_TRUE(a.sharesDataWith(b));
  EXPECT_FALSE(a.sharesDataWith(printOf(scene(2, 32, 18))));
  EXPECT_LT(a.bytes(), 8192u);
}

}  // namespace

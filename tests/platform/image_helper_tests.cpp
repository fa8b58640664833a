// QXImageHelper: crops in unflipped coordinates, colour grids, the colour-list distance
// and the rectangle conversions.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/image/QXImageHelper.h"

namespace {

// 10 x 8 picture whose pixel (x, y) (y from the top) is (x, y, 0).
QXImage coordinatePicture() {
  std::vector<std::uint8_t> rgb(10 * 8 * 3, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x) {
      rgb[(y * 10 + x) * 3] = std::uint8_t(x);
      rgb[(y * 10 + x) * 3 + 1] = std::uint8_t(y);
    }
  return QXImage::fromRGB(10, 8, rgb);
}

TEST(QXImageHelperCrop, UnflippedRectanglesBecomePixelRectangles) {
  struct Row {
    const char* what;
    QXRect to;
    int x, yTop, w, h;  // expected, in pixels from the top left; w 0 for a null image
  } rows[] = {
      {"bottom-left origin", {2, 1, 3, 2}, 2, 5, 3, 2},
      {"whole picture", {0, 0, 10, 8}, 0, 0, 10, 8},
      {"edges rounded one by one", {2.4, 0.6, 3.2, 2.0}, 2, 5, 4, 2},
      {"clipped to the picture", {-3, -2, 6, 20}, 0, 0, 3, 8},
      {"top strip", {0, 6, 10, 2}, 0, 0, 10, 2},
      {"outside", {11, 0, 4, 4}, 0, 0, 0, 0},
      {"thinner than half a pixel", {3, 3, 0.2, 4}, 0, 0, 0, 0},
      {"negative size", {5, 5, -2, 2}, 0, 0, 0, 0},
  };
  const QXImage picture = coordinatePicture();
  for (const Row& r : rows) {
    const QXImage c = QXImageHelper::crop(picture, r.to);
    if (r.w == 0) {
      EXPECT_TRUE(c.isNull()) << r.what;
      continue;
    }
    ASSERT_FALSE(c.isNull()) << r.what;
    EXPECT_EQ(c.width(), r.w) << r.what;
    EXPECT_EQ(c.height(), r.h) << r.what;
    std::uint8_t px[3];
    c.pixel(0, 0, px);
    EXPECT_EQ(px[0], r.x) << r.what;
    EXPECT_EQ(px[1], r.yTop) << r.what;
  }
}

TEST(QXImageHelperCrop, LeftHalfOfAnHdFrame) {
  const QXImage frame = QXImage::fromRGB(1920, 1080, std::vector<std::uint8_t>(1920 * 1080 * 3, 50));
  const QXRect area =
      QXImageHelper::getDenormalizedRect(QXImageHelper::getRect(frame), {0, 0, 0.5, 1});
  const QXImage left = QXImageHelper::crop(frame, area);
  EXPECT_EQ(left.width(), 960);
  EXPECT_EQ(left.height(), 1080);
  const auto small = QXImageHelper::resizeImage(left, {32, 18});
  ASSERT_TRUE(small);
  EXPECT_EQ(small->width(), 32);
  EXPECT_EQ(small->height(), 18);
}

TEST(QXImageHelperResize, AbsentForEmptyImageOrSize) {
  const QXImage picture = coordinatePicture();
  EXPECT_FALSE(QXImageHelper::resizeImage(QXImage(), {4, 4}));
  EXPECT_FALSE(QXImageHelper::resizeImage(picture, {0, 4}));
  EXPECT_FALSE(QXImageHelper::resizeImage(picture, {4, 0.5}));
  EXPECT_FALSE(QXImageHelper::resizeImage(picture, {NAN, 4}));
  const auto r = QXImageHelper::resizeImage(picture, {3.9, 2});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->width(), 3);  // sizes truncate
}

TEST(QXImageHelperColorList, GridOfAverageColoursFromTheTopLeft) {
  // 6 x 4 picture of six 2 x 2 blocks, plus a 4:2:0 YUV picture of the same blocks.
  const std::uint8_t blocks[6][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                     {10, 20, 30},  {200, 100, 0}, {255, 255, 255}};
  std::vector<std::uint8_t> rgb(6 * 4 * 3);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      std::memcpy(&rgb[(y * 6 + x) * 3], blocks[(y / 2) * 3 + x / 2], 3);
  const auto colors = QXImageHelper::getColorList(QXImage::fromRGB(6, 4, rgb), {3, 2});
  ASSERT_EQ(colors.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(colors[i].r, blocks[i][0]) << i;
    EXPECT_EQ(colors[i].g, blocks[i][1]) << i;
    EXPECT_EQ(colors[i].b, blocks[i][2]) << i;
    EXPECT_EQ(colors[i].a, 1.0);
  }
  // Averages are not rounded: a 2 x 1 grid of the left two thirds mixes colours.
  const auto two = QXImageHelper::getColorList(
      QXImageHelper::crop(QXImage::fromRGB(6, 4, rgb), {0, 0, 3, 4}), {1, 2});
  ASSERT_EQ(two.size(), 2u);
  EXPECT_DOUBLE_EQ(two[0].r, (255.0 * 2 + 0) / 3);
  EXPECT_DOUBLE_EQ(two[0].g, 255.0 / 3);
  EXPECT_TRUE(QXImageHelper::getColorList(QXImage(), {3, 2}).empty());
}

TEST(QXImageHelperColorList, FromYuvPlanesWithoutFullConversion) {
  // Full-range BT.601 grey levels in 2 x 2 luma blocks: Y = R = G = B.
  struct Memory {
    std::vector<std::uint8_t> y, u, v;
  };
  auto memory = std::make_shared<Memory>();
  memory->y.resize(6 * 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) memory->y[y * 6 + x] = std::uint8_t(40 * ((y / 2) * 3 + x / 2));
  memory->u.assign(3 * 2, 128);
  memory->v.assign(3 * 2, 128);
  auto planes = std::make_shared<QXPlanes>();
  planes->layout = QXPlanes::Layout::YUV;
  planes->width = 6;
  planes->height = 4;
  planes->log2ChromaW = planes->log2ChromaH = 1;
  planes->fullRange = true;
  planes->data[0] = memory->y.data();
  planes->data[1] = memory->u.data();
  planes->data[2] = memory->v.data();
  planes->linesize[0] = 6;
  planes->linesize[1] = planes->linesize[2] = 3;
  planes->owner = memory;
  const auto colors = QXImageHelper::getColorList(QXImage::fromPlanes(planes), {3, 2});
  ASSERT_EQ(colors.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(colors[i].r, 40.0 * i, 1e-3);
    EXPECT_NEAR(colors[i].g, 40.0 * i, 1e-3);
    EXPECT_NEAR(colors[i].b, 40.0 * i, 1e-3);
  }
}

TEST(QXImageHelperColorList, DistanceIsRootOfMeanEuclideanDistance) {
  const QXColor black{0, 0, 0, 1};
  const std::vector<QXColor> blacks(6, black);
  struct Row {
    const char* what;
    std::vector<QXColor> a, b;
    float expected;
  } rows[] = {
      {"same lists", blacks, blacks, 0.0f},
      {"every cell 5 apart", blacks, std::vector<QXColor>(6, {3, 4, 0, 1}), std::sqrt(5.0f)},
      {"two cells differ (5 and 13): mean 3",
       blacks,
       {{3, 4, 0, 1}, black, black, black, black, {0, 5, 12, 1}},
       std::sqrt(3.0f)},
      {"alpha ignored", blacks, std::vector<QXColor>(6, {0, 0, 0, 0.2}), 0.0f},
      {"only the common cells", {{0, 0, 0, 1}, {0, 0, 0, 1}}, std::vector<QXColor>(6, {0, 0, 9, 1}),
       3.0f},
      {"an empty list", {}, blacks, 0.0f},
  };
  for (const Row& r : rows) {
    EXPECT_FLOAT_EQ(QXImageHelper::getTwoColorListDistance(r.a, r.b), r.expected) << r.what;
    EXPECT_EQ(QXImageHelper::getTwoColorListDistance(r.a, r.b),
              QXImageHelper::getTwoColorListDistance(r.b, r.a))
        << r.what;
  }
}

TEST(QXImageHelperRects, NormalisedRectanglesRoundTrip) {
  const QXRect bounds{10, 20, 200, 100};
  struct Row {
    QXRect inner, normalised;
  } rows[] = {{{10, 20, 200, 100}, {0, 0, 1, 1}},
              {{60, 45, 100, 50}, {0.25, 0.25, 0.5, 0.5}},
              {{0, 0, 20, 10}, {-0.05, -0.2, 0.1, 0.1}}};
  for (const Row& r : rows) {
    const QXRect n = QXImageHelper::getNormalizedTo1Rect(bounds, r.inner);
    EXPECT_DOUBLE_EQ(n.minX(), r.normalised.minX());
    EXPECT_DOUBLE_EQ(n.minY(), r.normalised.minY());
    EXPECT_DOUBLE_EQ(n.width(), r.normalised.width());
    EXPECT_DOUBLE_EQ(n.height(), r.normalised.height());
    const QXRect back = QXImageHelper::getDenormalizedRect(bounds, n);
    EXPECT_DOUBLE_EQ(back.minX(), r.inner.minX());
    EXPECT_DOUBLE_EQ(back.minY(), r.inner.minY());
    EXPECT_DOUBLE_EQ(back.width(), r.inner.width());
    EXPECT_DOUBLE_EQ(back.height(), r.inner.height());
  }
  // An empty reference has no 0..1 coordinates: zero rather than infinities.
  EXPECT_EQ(QXImageHelper::getNormalizedTo1Rect({0, 0, 0, 10}, {1, 1, 1, 1}), QXRect());
}

TEST(QXImageHelperRects, RectRatioAndPointSum) {
  const QXImage picture = coordinatePicture();
  EXPECT_EQ(QXImageHelper::getRect(picture), QXRect(0, 0, 10, 8));
  EXPECT_DOUBLE_EQ(QXImageHelper::getRatio(picture), 1.25);
  EXPECT_EQ(QXImageHelper::getRatio(QXImage()), 0.0);
  EXPECT_EQ(QXImageHelper::getRect(QXImage()), QXRect(0, 0, 0, 0));
  EXPECT_EQ(QXImageHelper::sumPoints({1.5, -2}, {3, 4}), (QXPoint{4.5, 2}));
}

}  // namespace

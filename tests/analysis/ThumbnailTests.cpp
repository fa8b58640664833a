// Candidate thumbnails: size from the longer side, never enlarged, colours kept.

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "analysis/QXThumbnail.h"

namespace {

QXImage solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::uint8_t> rgb;
  for (int i = 0; i < w * h; ++i) rgb.insert(rgb.end(), {r, g, b});
  return QXImage::fromRGB(w, h, std::move(rgb));
}

TEST(Thumbnail, SizeAndColour) {
  struct Case {
    int w, h, tw, th;
  };
  const Case cases[] = {{1920, 1080, 128, 72}, {1080, 1920, 72, 128}, {100, 30, 100, 30},
                        {1000, 3, 128, 1}};
  for (const auto& c : cases) {
    const QXImage t = qxMakeThumbnail(solid(c.w, c.h, 200, 40, 90), 128);
    EXPECT_EQ(t.width(), c.tw) << c.w << "x" << c.h;
    EXPECT_EQ(t.height(), c.th) << c.w << "x" << c.h;
    std::uint8_t px[3];
    t.pixel(t.width() - 1, t.height() - 1, px);
    EXPECT_LE(std::abs(px[0] - 200) + std::abs(px[1] - 40) + std::abs(px[2] - 90), 6);
  }
  EXPECT_TRUE(qxMakeThumbnail(QXImage(), 128).isNull());
}

}  // namespace

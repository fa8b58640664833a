// The store of candidate pictures: bounded in bytes, the least different pairs give way,
// and a picture two pairs share stays while either is kept.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "analysis/CandidatePictures.h"
#include "analysis/QXThumbnail.h"

namespace {

QXImage picture(std::uint8_t shade) {
  std::vector<std::uint8_t> rgb(std::size_t(128) * 72 * 3, shade);
  return qxMakeThumbnail(QXImage::fromRGB(128, 72, std::move(rgb)), 128);
}

TEST(CandidatePictures, TheWeakestPairsGiveWayToStrongerOnes) {
  const std::size_t one = CandidatePictures::bytesOf(picture(0));
  ASSERT_EQ(one, 128u * 72 + 2 * 64 * 36);
  CandidatePictures store(5 * one);  // room for five pictures

  store.keep(10, 5.0f, picture(1), picture(2));
  store.keep(20, 1.0f, picture(3), picture(4));
  store.keep(11, 9.0f, QXImage(), picture(5));  // shares frame 11 with the pair at 10
  EXPECT_EQ(store.count(), 5u);
  EXPECT_EQ(store.bytes(), 5 * one);

  // Full: a weaker pair than every kept one is not worth making pictures for.
  EXPECT_FALSE(store.wouldKeep(0.5f));
  EXPECT_TRUE(store.wouldKeep(2.0f));

  store.keep(30, 2.0f, picture(6), picture(7));  // the pair at 20 gives way
  EXPECT_EQ(store.count(), 5u);
  for (std::int64_t f : {10, 11, 12, 30, 31}) EXPECT_TRUE(store.picture(f)) << f;
  for (std::int64_t f : {20, 21}) EXPECT_FALSE(store.picture(f)) << f;

  store.keep(40, 6.0f, picture(8), picture(9));  // the pair at 30 gives way
  store.keep(50, 7.0f, picture(10), picture(11));  // then the one at 10, but 11 is shared
  for (std::int64_t f : {11, 12, 50, 51}) EXPECT_TRUE(store.picture(f)) << f;
  for (std::int64_t f : {10, 30, 31, 40, 41}) EXPECT_FALSE(store.picture(f)) << f;
  EXPECT_LE(store.bytes(), store.budget());

  // A pair that is too weak to stay leaves nothing behind.
  store.keep(60, 0.1f, picture(12), picture(13));
  EXPECT_FALSE(store.picture(60));
  EXPECT_EQ(store.bytes(), store.count() * one);
}

TEST(CandidatePictures, APairKeptWithoutAPictureTakesItLater) {
  CandidatePictures store;
  store.keep(4, 3.0f, picture(1), QXImage());
  EXPECT_TRUE(store.has(4));
  EXPECT_FALSE(store.has(5));
  store.keep(4, 3.0f, picture(9), picture(2));
  EXPECT_TRUE(store.has(5));
  EXPECT_EQ(store.count(), 2u);
  std::uint8_t rgb[3];
  store.picture(4)->pixel(0, 0, rgb);
  EXPECT_EQ(rgb[0], 1) << "a picture held is not replaced";
}

}  // namespace

// The frame generator against the fixtures, whose frames carry their own index.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numeric>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "media_support.h"
#include "platform/media/QXMovieUtilsImageGenerator.h"

namespace {

std::optional<std::int64_t> indexAt(QXMovieUtilsImageGenerator& g, double time) {
  const std::optional<QXImage> image = g.image(time);
  if (!image) return std::nullopt;
  return decodeFrameIndex(*image);
}

QXMovieUtilsImageGenerator open(const std::string& name,
                                QXMovieUtilsImageGenerator::Options options = {}) {
  return QXMovieUtilsImageGenerator(AVAsset::assetWithURL(requireFixture(name)), std::nullopt,
                                    options);
}

class FrameTimes : public ::testing::TestWithParam<std::string> {};

// At a frame's time, a hair after it, between frames and 0.3 frame before the next:
// always the frame shown; 0.3 frame before a frame time gives the previous frame.
TEST_P(FrameTimes, EveryFrameAtAndAroundItsTime) {
  const FixtureInfo& info = fixtureInfo(GetParam());
  auto g = open(info.name);
  ASSERT_TRUE(g.isValid());
  EXPECT_EQ(g.frameCount(), info.frames);
  EXPECT_EQ(g.frameRate(), (Rational{info.fpsNum, info.fpsDen}));
  const double frame = 1.0 / fpsOf(info);
  for (std::int64_t f = 0; f < info.frames; ++f) {
    const double t = frameTime(info, f);
    EXPECT_EQ(indexAt(g, t), f) << "at frame time " << t;
    EXPECT_EQ(indexAt(g, t + 0.5 * frame), f) << "between frames";
    EXPECT_EQ(indexAt(g, t + 0.7 * frame), f) << "0.3 frame before the next";
    if (f > 0) {
      EXPECT_EQ(indexAt(g, t - 0.3 * frame), f - 1) << "0.3 frame before " << f;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FrameTimes,
                         ::testing::Values("h264_25.mp4", "h264_2997_noaudio.mp4",
                                           "prores_25_tc.mov", "h264_2997_df.mov",
                                           "mpeg4_25.mp4", "h264_portrait.mp4"),
                         [](const auto& p) {
                           std::string n = p.param;
                           std::replace_if(n.begin(), n.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return n;
                         });

TEST(Generator, TimesOutsideTheMovieGiveNoImage) {
  const FixtureInfo& info = fixtureInfo("h264_25.mp4");
  auto g = open(info.name);
  const double last = frameTime(info, info.frames - 1);
  EXPECT_EQ(indexAt(g, last), info.frames - 1);
  EXPECT_FALSE(g.image(frameTime(info, info.frames)));
  EXPECT_FALSE(g.image(MU::getVideoDuration(fixturePath(info.name))));
  EXPECT_FALSE(g.image(1e9));
  EXPECT_FALSE(g.image(-0.5 / fpsOf(info)));
  EXPECT_FALSE(g.image(-1));
  EXPECT_FALSE(g.image(std::nan("")));
  EXPECT_FALSE(g.image(INFINITY));
  // Still serves after the refusals.
  EXPECT_EQ(indexAt(g, 0), 0);
}

TEST(Generator, RandomOrderGivesTheRightFrames) {
  const FixtureInfo& info = fixtureInfo("h264_long.mp4");
  auto g = open(info.name);
  std::vector<std::int64_t> frames(info.frames);
  std::iota(frames.begin(), frames.end(), 0);
  std::mt19937 random(7);
  std::shuffle(frames.begin(), frames.end(), random);
  frames.resize(120);
  for (std::int64_t f : frames) EXPECT_EQ(indexAt(g, frameTime(info, f)), f);
  EXPECT_GT(g.seeks(), 0u);
}

// MPEG-TS seeks land on any packet and the decoder waits for the next key frame: the
// generator goes back further until it lands before the wanted frame.
TEST(Generator, RandomOrderInAContainerThatSeeksToAnyPacket) {
  const FixtureInfo& info = fixtureInfo("h264_long.mp4");  // h264_long.ts shows the same
  QXMovieUtilsImageGenerator g(AVAsset::assetWithURL(requireFixture("h264_long.ts")), std::nullopt);
  ASSERT_TRUE(g.isValid());
  EXPECT_EQ(g.frameCount(), info.frames);
  std::mt19937 random(11);
  std::uniform_int_distribution<std::int64_t> pick(0, info.frames - 1);
  for (int i = 0; i < 40; ++i) {
    const std::int64_t f = pick(random);
    EXPECT_EQ(indexAt(g, frameTime(info, f)), f);
  }
}

// A variable-rate file is read on the grid of its nominal rate: a grid frame shows the frame
// nearest to it, and one without a frame of its own the frame before (the dropped frames of
// h264_2398_drop are 2, 5, 8, ...). In order, and in random order (seeking).
TEST(Generator, VariableRateFilesShowTheFrameOfEachGridFrame) {
  for (const char* name : {"h264_2398_drop.mov", "h264_30_jitter.mp4"}) {
    SCOPED_TRACE(name);
    const FixtureInfo& info = fixtureInfo(name);
    const bool drops = std::string(name) == "h264_2398_drop.mov";
    const auto shown = [&](std::int64_t f) { return drops && f % 3 == 2 ? f - 1 : f; };
    auto g = open(name);
    ASSERT_TRUE(g.isValid());
    EXPECT_EQ(g.frameCount(), info.frames);
    for (std::int64_t f = 0; f < info.frames; ++f) EXPECT_EQ(indexAt(g, frameTime(info, f)), shown(f)) << f;
    std::vector<std::int64_t> frames(info.frames);
    std::iota(frames.begin(), frames.end(), 0);
    std::mt19937 random(5);
    std::shuffle(frames.begin(), frames.end(), random);
    auto h = open(name);
    for (std::int64_t f : frames) EXPECT_EQ(indexAt(h, frameTime(info, f)), shown(f)) << f;
  }
}

TEST(Generator, ConcurrentRequestsGiveTheRightFrames) {
  const FixtureInfo& info = fixtureInfo("h264_long.mp4");
  QXMovieUtilsImageGenerator::Options options;
  options.maxReaders = 3;  // fewer readers than threads: some requests wait for one
  auto g = open(info.name, options);
  std::mutex mutex;  // guards wrong
  std::vector<std::string> wrong;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(100 + t);
      std::uniform_int_distribution<std::int64_t> pick(0, info.frames - 1);
      // Half the threads walk forward, half jump around.
      std::int64_t f = t * 50;
      for (int i = 0; i < 60; ++i) {
        f = t % 2 ? pick(random) : (f + 3) % info.frames;
        const auto got = indexAt(g, frameTime(info, f));
        if (got != f) {
          std::lock_guard lock(mutex);
          wrong.push_back(std::to_string(f) + " gave " + (got ? std::to_string(*got) : "none"));
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong, first: " << wrong.front();
  EXPECT_EQ(g.imageRequests(), 240u);
}

// Ascending requests spread over the movie decode forward: each frame at most once.
TEST(Generator, AscendingRequestsDecodeEachFrameAtMostOnce) {
  const FixtureInfo& info = fixtureInfo("h264_long.mp4");
  auto g = open(info.name);
  for (int i = 0; i < 100; ++i) {
    const std::int64_t f = i * (info.frames - 1) / 99;
    EXPECT_EQ(indexAt(g, frameTime(info, f)), f);
  }
  EXPECT_LE(g.framesDecoded(), std::uint64_t(info.frames));
  EXPECT_LE(g.seeks(), 2u);
}

TEST(Generator, TheSameFrameTwiceDecodesNothing) {
  const FixtureInfo& info = fixtureInfo("h264_25.mp4");
  auto g = open(info.name);
  const double t = frameTime(info, 42);
  EXPECT_EQ(indexAt(g, t), 42);
  const std::uint64_t decoded = g.framesDecoded(), seeks = g.seeks();
  EXPECT_EQ(indexAt(g, t), 42);
  EXPECT_EQ(indexAt(g, t + 0.4 / fpsOf(info)), 42);
  EXPECT_EQ(g.framesDecoded(), decoded);
  EXPECT_EQ(g.seeks(), seeks);
}

// Closing the idle readers lets their decoders go; the next request opens one again and
// decodes from the start of its key frame's group, not from where the closed reader stood.
TEST(Generator, ClosedReadersReopenOnTheNextRequest) {
  const FixtureInfo& info = fixtureInfo("h264_25.mp4");
  auto g = open(info.name);
  EXPECT_EQ(indexAt(g, frameTime(info, 42)), 42);
  g.closeIdleReaders();
  const std::uint64_t decoded = g.framesDecoded();
  EXPECT_EQ(indexAt(g, frameTime(info, 42)), 42);
  EXPECT_GT(g.framesDecoded(), decoded) << "the frame held by the closed reader is gone";
  EXPECT_EQ(indexAt(g, frameTime(info, 43)), 43);
}

// A jump far beyond the forward reach seeks, and decodes far fewer frames than the jump.
TEST(Generator, FarJumpsSeekInsteadOfDecodingEverything) {
  const FixtureInfo& info = fixtureInfo("h264_long.mp4");
  QXMovieUtilsImageGenerator::Options options;
  options.maxReaders = 1;
  auto g = open(info.name, options);
  EXPECT_EQ(indexAt(g, frameTime(info, 0)), 0);
  EXPECT_EQ(indexAt(g, frameTime(info, 390)), 390);
  EXPECT_EQ(g.seeks(), 1u);
  EXPECT_LT(g.framesDecoded(), 200u);
  EXPECT_EQ(indexAt(g, frameTime(info, 10)), 10);  // behind: seeks back
  EXPECT_EQ(g.seeks(), 2u);
}

TEST(Generator, ObserverSeesEveryFrameOnceWhenDecodingForward) {
  for (const std::int64_t step : {1, 7}) {
    const FixtureInfo& info = fixtureInfo("h264_25.mp4");
    auto g = open(info.name);
    std::vector<std::int64_t> seen;
    bool imagesMatch = true;
    g.setFrameObserver([&](std::int64_t index, const QXImage& image) {
      seen.push_back(index);
      imagesMatch = imagesMatch && decodeFrameIndex(image) == index;
    });
    for (std::int64_t f = 0; f < info.frames; f += step)
      EXPECT_EQ(indexAt(g, frameTime(info, f)), f);
    std::vector<std::int64_t> expected(seen.size());
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(seen, expected) << "step " << step;
    EXPECT_GE(seen.size(), std::size_t(info.frames - step)) << "step " << step;
    EXPECT_TRUE(imagesMatch);
  }
}

// A throwing observer must not keep the reader: the next request still gets one.
TEST(Generator, AThrowingObserverDoesNotLoseTheReader) {
  const FixtureInfo& info = fixtureInfo("h264_nocut.mp4");
  QXMovieUtilsImageGenerator::Options options;
  options.maxReaders = 1;
  auto g = open(info.name, options);
  bool thrown = false;
  g.setFrameObserver([&](std::int64_t index, const QXImage&) {
    if (index == 5 && !thrown) {
      thrown = true;
      throw std::runtime_error("observer");
    }
  });
  EXPECT_THROW(g.image(frameTime(info, 10)), std::runtime_error);
  EXPECT_EQ(indexAt(g, frameTime(info, 12)), 12);
}

TEST(Generator, SkippingTheLoopFilterKeepsFramesExact) {
  const FixtureInfo& info = fixtureInfo("h264_25.mp4");
  QXMovieUtilsImageGenerator::Options options;
  options.skipLoopFilter = true;
  auto g = open(info.name, options);
  for (std::int64_t f : {0, 29, 30, 31, 54, 55, 80, 99})
    EXPECT_EQ(indexAt(g, frameTime(info, f)), f);
}

TEST(Generator, ImagesHaveThePictureSizeAndShotColours) {
  const FixtureInfo& info = fixtureInfo("h264_portrait.mp4");
  auto g = open(info.name);
  const auto a = g.image(frameTime(info, 29)), b = g.image(frameTime(info, 30));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->width(), 180);
  EXPECT_EQ(a->height(), 320);
  // Across the cut the shot picture changes completely.
  const auto small = [](const QXImage& i) { return i.cropped({0, 0, i.width(), i.height() * 3 / 4}).resized(4, 4).rgb(); };
  const auto pa = small(*a), pb = small(*b);
  double difference = 0;
  for (std::size_t i = 0; i < pa.size(); ++i) difference += std::abs(int(pa[i]) - int(pb[i]));
  EXPECT_GT(difference / double(pa.size()), 20.0);
}

TEST(Generator, ReportsStartTimeItWasGiven) {
  const FixtureInfo& info = fixtureInfo("prores_25_tc.mov");
  QXMovieUtilsImageGenerator g(AVAsset::assetWithURL(requireFixture(info.name)), 3600.0);
  EXPECT_EQ(g.videoStartTime(), 3600.0);
  // Media times still count from the first frame.
  EXPECT_EQ(indexAt(g, frameTime(info, 3)), 3);
}

TEST(GetFrameImage, GivesTheFrameShownAtATime) {
  for (const std::string name : {"h264_25.mp4", "prores_25_tc.mov", "mpeg4_25.mp4"}) {
    const FixtureInfo& info = fixtureInfo(name);
    const auto path = requireFixture(name);
    for (std::int64_t f : {std::int64_t(0), info.cuts[0] - 1, info.cuts[0], info.frames - 1}) {
      const auto image = MU::getFrameImage(path, frameTime(info, f));
      ASSERT_TRUE(image) << name << " frame " << f;
      EXPECT_EQ(decodeFrameIndex(*image), f) << name;
    }
    EXPECT_FALSE(MU::getFrameImage(path, frameTime(info, info.frames)));
  }
}

}  // namespace

// Odd timestamps never turn into frames the file does not hold: the rate is a standard one
// near the frames' typical step, the grid stays within a small multiple of the frames, and a
// pause of hours is closed up (the picture holds for a few frames, then the frames after it
// follow on). Synthetic timestamps for the rules, fixture files for the whole reading.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "media_support.h"
#include "platform/media/AVAsset.h"
#include "platform/media/FrameRateConform.h"
#include "platform/media/MediaProbe.h"
#include "platform/media/QXMovieUtilsImageGenerator.h"

namespace {

using media::conformFrameRate;

std::vector<std::int64_t> evenTimes(std::int64_t frames, std::int64_t step) {
  std::vector<std::int64_t> times;
  for (std::int64_t i = 0; i < frames; ++i) times.push_back(i * step);
  return times;
}

struct ConformCase {
  const char* name;
  std::vector<std::int64_t> times;
  AVRational timeBase;
  Rational rate;                 // expected
  std::int64_t minFrames, maxFrames;  // expected grid length
  std::size_t gaps;              // pauses closed up
};

std::vector<ConformCase> conformCases() {
  std::vector<ConformCase> cases;
  {  // 25 fps in 1/90000, every third frame one tick after the one before.
    auto t = evenTimes(96, 3600);
    for (std::size_t i = 1; i < t.size(); i += 3) t[i] = t[i - 1] + 1;
    cases.push_back({"one_tick_apart", t, {1, 90000}, {25, 1}, 96, 96, 0});
  }
  {  // 24 fps in 1/24000, frame 20 on frame 19's time and a tick later.
    auto t = evenTimes(48, 1000);
    t[20] = t[19] + 1;
    cases.push_back({"one_frame_early", t, {1, 24000}, {24, 1}, 48, 48, 0});
  }
  {  // 24 fps in 1/12288, ten hours after frame 23.
    auto t = evenTimes(48, 512);
    for (std::size_t i = 24; i < t.size(); ++i) t[i] += std::int64_t(10) * 3600 * 12288;
    cases.push_back({"ten_hour_gap", t, {1, 12288}, {24, 1}, 48, 48 + media::kHeldGapFrames, 1});
  }
  {  // 24 fps in milliseconds, a hundred hours after frame 23.
    std::vector<std::int64_t> t;
    for (std::int64_t i = 0; i < 48; ++i)
      t.push_back((i * 1000 + 12) / 24 + (i >= 24 ? std::int64_t(100) * 3600 * 1000 : 0));
    cases.push_back({"hundred_hour_gap_ms", t, {1, 1000}, {24, 1}, 48, 48 + media::kHeldGapFrames, 1});
  }
  {  // Made of pauses: a frame every 3 to 9 frames of 25 fps, with a frame two steps after
     // each so that the typical step stays one frame. Closed to one frame each where needed.
    std::vector<std::int64_t> t;
    std::int64_t at = 0;
    for (int i = 0; i < 200; ++i) {
      t.push_back(at);
      t.push_back(at + 3600);
      t.push_back(at + 7200);
      at += 7200 + 3600 * (3 + i % 7);
    }
    cases.push_back({"pauses_everywhere", t, {1, 90000}, {25, 1}, 600,
                     media::kGridFramesPerFrame * 600 + 64, 0});
  }
  {  // A still screen of a recording: 100 frames, 20 s without a frame, 100 frames. Within
     // the bound, so held as the file has it (an editor shows the still picture for 20 s).
    auto t = evenTimes(200, 3000);
    for (std::size_t i = 100; i < t.size(); ++i) t[i] += 600 * 3000;
    cases.push_back({"still_screen_kept", t, {1, 90000}, {30, 1}, 800, 800, 0});
  }
  return cases;
}

class ConformTiming : public ::testing::TestWithParam<ConformCase> {};

TEST_P(ConformTiming, RateAndGridHeldToTheFrames) {
  const ConformCase& c = GetParam();
  const auto conformed = conformFrameRate(c.times, c.timeBase, AVRational{0, 1});
  ASSERT_TRUE(conformed.has_value());
  EXPECT_EQ(conformed->rate, c.rate);
  EXPECT_GE(conformed->frameCount, c.minFrames);
  EXPECT_LE(conformed->frameCount, c.maxFrames);
  if (std::string(c.name) != "pauses_everywhere") {
    EXPECT_EQ(conformed->gaps.size(), c.gaps);
  }
  // Every frame lands on the grid, in order.
  std::int64_t previous = -1;
  for (std::int64_t t : c.times) {
    const std::int64_t f = conformed->frameOf(t);
    EXPECT_GE(f, previous);
    EXPECT_LT(f, conformed->frameCount);
    previous = f;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConformTiming, ::testing::ValuesIn(conformCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConformTiming, ClosedGapMapsBothWays) {
  auto t = evenTimes(48, 512);
  for (std::size_t i = 24; i < t.size(); ++i) t[i] += std::int64_t(10) * 3600 * 12288;
  const auto conformed = conformFrameRate(t, {1, 12288}, AVRational{24, 1});
  ASSERT_TRUE(conformed && conformed->gaps.size() == 1);
  // Frame 24 follows frame 23 after kHeldGapFrames grid frames; a few frames' reordering
  // either side of the pause stays on its side.
  EXPECT_EQ(conformed->frameOf(t[23]), 23);
  EXPECT_EQ(conformed->frameOf(t[24]), 23 + media::kHeldGapFrames);
  for (std::int64_t shift : {-3 * 512, 3 * 512}) {
    EXPECT_EQ(media::openGaps(media::closeGaps(t[24] + shift, conformed->gaps), conformed->gaps),
              t[24] + shift);
    EXPECT_EQ(media::openGaps(media::closeGaps(t[23] + shift, conformed->gaps), conformed->gaps),
              t[23] + shift);
  }
}

// ---- Files, as the fixture tool writes them.

struct TimingFile {
  const char* name;
  Rational rate;
  std::int64_t frames;               // frames the file holds
  std::int64_t minListed, maxListed; // of them with a grid frame of their own
  std::int64_t minFrames, maxFrames;   // grid frames
  std::int64_t heldFrames;           // grid frames of the closed pause (0: none)
};

class TimingFiles : public ::testing::TestWithParam<TimingFile> {};

TEST_P(TimingFiles, ReadAtAStandardRateOnAGridNearTheFrames) {
  const TimingFile& c = GetParam();
  const auto track = media::probeVideoFile(requireFixture(c.name));
  ASSERT_TRUE(track.has_value());
  EXPECT_EQ(track->rate, c.rate);
  EXPECT_GE(track->listedFrames, c.minListed);
  EXPECT_LE(track->listedFrames, c.maxListed);
  EXPECT_GE(track->frameCount, c.minFrames);
  EXPECT_LE(track->frameCount, c.maxFrames);
  EXPECT_EQ(track->gaps.empty(), c.heldFrames == 0);

  // The frames are found where the grid puts them, forward and after a seek back: the
  // frame shown at grid frame g carries the index of the file's frame there.
  QXMovieUtilsImageGenerator generator(AVAsset::assetWithURL(fixturePath(c.name)), std::nullopt);
  ASSERT_TRUE(generator.isValid());
  const double fps = c.rate.value();
  const std::int64_t last = c.frames - 1;
  const std::int64_t lastGrid = track->frameCount - 1;
  for (const auto& [grid, frame] : std::vector<std::pair<std::int64_t, std::int64_t>>{
           {lastGrid, last}, {2, 2}, {lastGrid - 3, last - 3}, {10, 10}}) {
    const auto image = generator.image(double(grid) / fps);
    ASSERT_TRUE(image.has_value()) << "grid frame " << grid;
    const auto index = decodeFrameIndex(*image);
    ASSERT_TRUE(index.has_value());
    EXPECT_NEAR(double(*index), double(frame), 1.0) << "grid frame " << grid;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, TimingFiles,
    ::testing::Values(
        // Two frames a tick apart share a grid frame: a third of them show no frame of their own.
        TimingFile{"timing_one_tick.mov", {25, 1}, 96, 64, 64, 96, 96, 0},
        TimingFile{"timing_one_early.mov", {24, 1}, 96, 95, 95, 96, 96, 0},
        // Up to 45 % of a frame early or late: frames meet in one grid frame now and then.
        // The first frame, early, lies before the edit list's start.
        TimingFile{"timing_jitter_20s.mp4", {30, 1}, 599, 420, 599, 598, 601, 0},
        TimingFile{"timing_gap_10h.mp4", {24, 1}, 48, 48, 48, 48, 48 + media::kHeldGapFrames, 1},
        TimingFile{"timing_gap_100h.mkv", {24, 1}, 48, 48, 48, 48, 48 + media::kHeldGapFrames, 1}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& ch : name)
        if (ch == '.') ch = '_';
      return name;
    });

}  // namespace

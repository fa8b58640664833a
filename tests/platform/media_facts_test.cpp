// The facts of a file are read once per version of the file and shared: every movie
// utility, the frame generator, the player and the transcoder ask the same reading; a file
// replaced on disk is read again.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>

#include "media_support.h"
#include "platform/media/AVAsset.h"
#include "platform/media/Decoder.h"
#include "platform/media/MU.h"
#include "platform/media/Player.h"
#include "platform/media/QXMovieUtilsImageGenerator.h"
#include "platform/media/ThumbnailReader.h"
#include "platform/media/VideoFacts.h"

namespace {

namespace fs = std::filesystem;

// A fixture copied under a fresh name: nothing of it is known to the process yet.
fs::path freshCopy(const ScratchDir& dir, const std::string& fixture, const std::string& as) {
  const fs::path target = dir / as;
  fs::copy_file(requireFixture(fixture), target, fs::copy_options::overwrite_existing);
  return target;
}

// Everything that reads a file's facts, as the session, the analysis and the UI ask.
void askEverything(const fs::path& video) {
  MU::getVideoDuration(video);
  MU::getVideoStartTime(video);
  MU::getFrameRate(video);
  MU::getExactFrameRate(video);
  MU::getVideoInfo(video);
  MU::isAVC(video);
  MU::getFrameImage(video, 0.5);
  QXMovieUtilsImageGenerator generator(AVAsset::assetWithURL(video), std::nullopt);
  generator.image(1.0);
  auto player = media::Player::open(video);
  auto thumbnails = media::ThumbnailReader::open(video);
}

class OneReading : public ::testing::TestWithParam<std::string> {};

// Includes a file without a sample table (MPEG-TS), which is read end to end to count its
// frames: that happens once.
TEST_P(OneReading, EveryAskerSharesOneReadingOfTheFile) {
  ScratchDir dir("facts");
  const fs::path video = freshCopy(dir, GetParam(), "video" + fs::path(GetParam()).extension().string());
  const std::uint64_t before = media::videoFactsReads();
  askEverything(video);
  askEverything(video);
  EXPECT_EQ(media::videoFactsReads() - before, 1u);
  EXPECT_GT(MU::getVideoDuration(video), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, OneReading,
                         ::testing::Values("h264_25.mp4", "prores_25_tc.mov", "h264_long.ts"),
                         [](const auto& p) {
                           std::string n = p.param;
                           std::replace_if(n.begin(), n.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return n;
                         });

TEST(VideoFacts, AReplacedFileIsReadAgain) {
  ScratchDir dir("facts-replaced");
  const fs::path video = freshCopy(dir, "h264_25.mp4", "clip.mov");
  const std::uint64_t before = media::videoFactsReads();
  ASSERT_TRUE(MU::isAVC(video));
  EXPECT_EQ(MU::getVideoStartTime(video), 0);

  // Another movie under the same name.
  fs::remove(video);
  freshCopy(dir, "prores_25_tc.mov", "clip.mov");
  EXPECT_FALSE(MU::isAVC(video));
  EXPECT_EQ(MU::getVideoStartTime(video), 3600.0);
  EXPECT_EQ(media::videoFactsReads() - before, 2u);

  // The same bytes written again (a new modification time).
  fs::last_write_time(video, fs::last_write_time(video) + std::chrono::seconds(5));
  EXPECT_EQ(MU::getVideoStartTime(video), 3600.0);
  EXPECT_EQ(media::videoFactsReads() - before, 3u);

  // Replaced by something that is not a movie, then removed: answered, not served stale.
  fs::remove(video);
  { std::ofstream(video) << "not a movie"; }
  EXPECT_FALSE(MU::getVideoInfo(video));
  EXPECT_FALSE(MU::getVideoInfo(video));
  EXPECT_EQ(media::videoFactsReads() - before, 4u) << "a file that is not a video is read once too";
  fs::remove(video);
  EXPECT_FALSE(MU::getVideoInfo(video));
  EXPECT_EQ(media::videoFactsReads() - before, 4u) << "a missing file is not opened";
}

TEST(VideoFacts, OpensOfAPlayerAndAGenerator) {
  ScratchDir dir("facts-opens");
  const fs::path video = freshCopy(dir, "h264_25.mp4", "clip.mp4");
  std::uint64_t opens = media::inputOpens();
  QXMovieUtilsImageGenerator generator(AVAsset::assetWithURL(video), std::nullopt);
  ASSERT_TRUE(generator.isValid());
  EXPECT_EQ(media::inputOpens() - opens, 1u) << "the facts are read on the generator's own input";
  opens = media::inputOpens();
  auto player = media::Player::open(video);
  ASSERT_TRUE(player);
  // The video's demuxer, and (in the background) the sound's own.
  EXPECT_LE(media::inputOpens() - opens, 2u);
}

// The facts the UI and the export read: drop-frame counting and key frame times.
struct FactsCase {
  const char* fixture;
  std::string timecode;
  bool dropFrame;
  std::vector<double> keyFrameTimes;  // empty: every frame is a key frame
  int audioSampleRate;
};

TEST(VideoFacts, DropFrameAndKeyFrameTimes) {
  const FactsCase cases[] = {
      {"h264_25.mp4", "", false, {0.0, 2.0}, 48000},
      {"h264_long.mp4", "", false, {0.0, 4.8, 9.6, 14.4}, 0},
      {"h264_2997_df.mov", "01:00:00;00", true, {0.0, 50 * 1001 / 30000.0}, 0},
      {"h264_2997_ndf.mov", "01:00:00:00", false, {0.0, 50 * 1001 / 30000.0}, 0},
      {"prores_25_tc.mov", "01:00:00:00", false, {}, 48000},
  };
  for (const FactsCase& c : cases) {
    SCOPED_TRACE(c.fixture);
    const auto info = MU::getVideoInfo(requireFixture(c.fixture));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->startTimecode, c.timecode);
    EXPECT_EQ(info->dropFrame, c.dropFrame);
    if (c.keyFrameTimes.empty()) {
      ASSERT_EQ(std::int64_t(info->keyFrameTimes.size()), info->frameCount);
      for (std::size_t i = 0; i < info->keyFrameTimes.size(); ++i)
        EXPECT_NEAR(info->keyFrameTimes[i], double(i) / info->frameRate.value(), 1e-9);
    } else {
      ASSERT_EQ(info->keyFrameTimes.size(), c.keyFrameTimes.size());
      for (std::size_t i = 0; i < c.keyFrameTimes.size(); ++i)
        EXPECT_NEAR(info->keyFrameTimes[i], c.keyFrameTimes[i], 1e-9);
    }
    const auto facts = media::videoFacts(requireFixture(c.fixture));
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->audioSampleRate, c.audioSampleRate);
    EXPECT_EQ(facts->audioChannels > 0, c.audioSampleRate > 0);
  }
  // Containers that list no key frames say so with an empty list.
  const auto ts = MU::getVideoInfo(requireFixture("h264_long.ts"));
  ASSERT_TRUE(ts);
  EXPECT_TRUE(ts->keyFrameTimes.empty());
}

}  // namespace

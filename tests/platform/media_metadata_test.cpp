// What MU reads of a movie: the fixtures' known numbers, the labelled corpus' ground
// truth, and the frame-rate and timecode rules on their own.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "media_support.h"
#include "platform/media/MU.h"
#include "platform/media/MediaProbe.h"

namespace {

// Each instance receives one entry of fixtureCatalog(), holding that fixture's known numbers.
class Metadata : public ::testing::TestWithParam<FixtureInfo> {};

TEST_P(Metadata, MatchesTheCatalog) {
  const FixtureInfo& info = GetParam();
  const auto path = requireFixture(info.name);
  const Rational rate{info.fpsNum, info.fpsDen};

  const auto read = MU::getVideoInfo(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->frameCount, info.frames);
  EXPECT_EQ(read->frameRate, rate);
  EXPECT_EQ(read->width, info.width);
  EXPECT_EQ(read->height, info.height);
  // Every catalogued fixture is expected to be stored unturned. Rotation has its own test below.
  EXPECT_EQ(read->rotation, 0);
  EXPECT_EQ(read->codec, info.codec);
  EXPECT_EQ(read->hasAudio, info.hasAudio);
  EXPECT_EQ(read->startTimecode, info.timecode);
  EXPECT_DOUBLE_EQ(read->startTime, info.startTime);

  EXPECT_EQ(MU::getExactFrameRate(path), rate);
  // getFrameRate is compared exactly with the float of the rational's value, so it must round the
  // same way.
  EXPECT_EQ(MU::getFrameRate(path), float(rate.value()));
  EXPECT_DOUBLE_EQ(MU::getVideoStartTime(path), info.startTime);
  EXPECT_EQ(MU::isAVC(path), info.codec == "h264");

  // The duration times the rate gives back the frame count.
  const double duration = MU::getVideoDuration(path);
  EXPECT_EQ(duration, read->duration);
  // For example, 100 frames at 25/1 gives 4.0 s, and 4.0 × 25 truncates to 100. A duration even
  // slightly short would truncate to 99, so the duration must not fall below frames / rate.
  EXPECT_EQ(std::trunc(duration * rate.value()), double(info.frames));
  // The duration is frames × den / num, to within 1e-9.
  EXPECT_NEAR(duration, double(info.frames) * info.fpsDen / info.fpsNum, 1e-9);
}

// Test names are the fixture names with non-alphanumeric characters turned into '_'.
INSTANTIATE_TEST_SUITE_P(Fixtures, Metadata, ::testing::ValuesIn(fixtureCatalog()),
                         [](const auto& p) {
                           std::string n = p.param.name;
                           std::replace_if(n.begin(), n.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return n;
                         });

TEST(Metadata, DropFrameTimecodeCountsDroppedNumbers) {
  // 01:00:00;00 at 30000/1001 is frame 107892, not 108000 (3603.6 s) nor 3596.4 s.
  const double df = MU::getVideoStartTime(requireFixture("h264_2997_df.mov"));
  // Without drop frame, 108000 × 1001 / 30000 gives 3603.6. With drop frame, 107892 × 1001 / 30000
  // gives 3599.9964.
  const double ndf = MU::getVideoStartTime(requireFixture("h264_2997_ndf.mov"));
  EXPECT_NEAR(df, 3599.9964, 1e-9);
  EXPECT_NEAR(ndf, 3603.6, 1e-9);
  // At an integer rate of 25 the hour is exactly 3600 s. h264_25.mp4, expected to carry no
  // timecode, starts at 0.
  EXPECT_EQ(MU::getVideoStartTime(requireFixture("prores_25_tc.mov")), 3600.0);
  EXPECT_EQ(MU::getVideoStartTime(requireFixture("h264_25.mp4")), 0.0);
}

TEST(Metadata, RotationOfAPictureStoredTurned) {
  const auto read = MU::getVideoInfo(requireFixture("h264_rotated.mov"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->rotation, 90);
  // Width and height are not swapped for the 90° rotation.
  EXPECT_EQ(read->width, 320);  // the stored picture, as the images have it
  EXPECT_EQ(read->height, 180);
}

TEST(TimecodeSeconds, CountsFramesAsTheTimecodeDoes) {
  struct Case {
    const char* text;
    Rational rate;
    std::optional<double> seconds;
  };
  // "00:00:01:12" at 25 is 25 + 12 = 37 frames, which is 1.48 s. Drop frame skips 2 numbers each
  // minute except every tenth minute, and 4 at 60000/1001. So one hour loses 54 × 2 = 108 numbers
  // (108000 becomes 107892), or 216 at 60000/1001 (giving 215784). "00:01:00;02" is number 1802
  // less 2, which is 1800. '.' reads like ';'. At 25 and 24000/1001 nothing is dropped. A missing
  // field, a frame count not below the rate, minute 61, letters or a zero rate give no value.
  const Case cases[] = {
      {"01:00:00:00", {25, 1}, 3600.0},
      {"00:00:01:12", {25, 1}, 1.48},
      {"01:00:00:00", {30000, 1001}, 108000.0 * 1001 / 30000},
      {"01:00:00;00", {30000, 1001}, 107892.0 * 1001 / 30000},
      {"00:01:00;02", {30000, 1001}, 1800.0 * 1001 / 30000},  // first number after a drop
      {"00:10:00;00", {30000, 1001}, 17982.0 * 1001 / 30000},  // tenth minute drops none
      {"01:00:00;00", {60000, 1001}, 215784.0 * 1001 / 60000},
      {"01:00:00.00", {30000, 1001}, 107892.0 * 1001 / 30000},
      {"01:00:00;00", {25, 1}, 3600.0},  // no drop frame at 25
      {"10:00:00:00", {24000, 1001}, 864000.0 * 1001 / 24000},
      {"", {25, 1}, std::nullopt},
      {"01:00:00", {25, 1}, std::nullopt},
      {"01:00:00:25", {25, 1}, std::nullopt},
      {"01:61:00:00", {25, 1}, std::nullopt},
      {"aa:00:00:00", {25, 1}, std::nullopt},
      {"01:00:00:00", {0, 1}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = media::timecodeSeconds(c.text, c.rate);
    // ASSERT stops at the first case whose presence differs, so *c.seconds below is never read
    // when empty.
    ASSERT_EQ(got.has_value(), c.seconds.has_value()) << c.text;
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.seconds) << c.text << " at " << c.rate.num << "/" << c.rate.den;
    }
  }
}

TEST(SnapFrameRate, ReadsShortNtscRatesAsTheExactRationals) {
  struct Case {
    AVRational in;
    Rational out;
  };
  // Short NTSC forms such as 2997/100 snap to 30000/1001. 2500/100 reduces to 25/1, and
  // 25000000/1000001, just under 25, reads as 25/1. Rates such as 15/2 and 0/1 pass through
  // unchanged.
  const Case cases[] = {
      {{2997, 100}, {30000, 1001}}, {{23976, 1000}, {24000, 1001}}, {{5994, 100}, {60000, 1001}},
      {{30000, 1001}, {30000, 1001}}, {{2500, 100}, {25, 1}},       {{24, 1}, {24, 1}},
      {{25000000, 1000001}, {25, 1}},  {{50, 1}, {50, 1}},           {{15, 2}, {15, 2}},
      {{0, 1}, {0, 1}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(media::snapFrameRate(c.in), c.out) << c.in.num << "/" << c.in.den;
}

// Every labelled corpus file: the frame count and rate of its ground truth.
TEST(Corpus, FrameCountsAndRatesMatchTheGroundTruth) {
  // The corpus location comes from the environment variable, falling back to a relative default.
  // Without that directory the test is skipped, not failed.
  const char* shared = std::getenv("VEXLO_SHARED");
  const std::filesystem::path dir =
      std::filesystem::path(shared ? shared : "../shared") / "corpus" / "labelled";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    // Only the .json labels are read. Each label names its video in "file".
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path());
    // With exceptions disabled, malformed JSON yields a discarded value. Such labels, and labels
    // lacking "file", are passed over silently.
    const nlohmann::json truth = nlohmann::json::parse(in, nullptr, false);
    if (truth.is_discarded() || !truth.contains("file")) continue;
    const auto video = dir / truth["file"].get<std::string>();
    SCOPED_TRACE(video.filename().string());
    const auto info = MU::getVideoInfo(video);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->frameCount, truth["frame_count"].get<std::int64_t>());
    const std::string fps = truth["fps"].get<std::string>();
    const auto slash = fps.find('/');
    // The "fps" text has the form num/den, for example "30000/1001", which becomes {30000, 1001}.
    const Rational expected{std::stoll(fps.substr(0, slash)), std::stoll(fps.substr(slash + 1))};
    EXPECT_EQ(info->frameRate, expected);
    EXPECT_EQ(MU::isAVC(video), info->codec == "h264");
    if (truth.contains("start_timecode")) {
      EXPECT_EQ(info->startTimecode, truth["start_timecode"].get<std::string>());
      // The start time must equal the timecode converted at the file's own rate, so the two
      // readings agree.
      EXPECT_DOUBLE_EQ(info->startTime,
                       *media::timecodeSeconds(info->startTimecode, info->frameRate));
    }
    ++checked;
  }
  // At least one label must have been checked, so an empty corpus does not pass unnoticed.
  EXPECT_GT(checked, 0);
}

}  // namespace

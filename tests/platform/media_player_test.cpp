// The player core against the fixtures, whose frames carry their own index: the frame
// shown after a seek or a step is the one the media layer gives for that time, the wall
// clock keeps time without sound, the audio clock follows the device's reads, the end
// pauses, stale frames of earlier seeks never come back, and players come and go at any
// moment.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "media_support.h"
#include "platform/media/FrameImage.h"
#include "platform/media/MU.h"
#include "platform/media/Player.h"

namespace {

using namespace std::chrono_literals;
using media::Player;
using media::PlayerFrame;

// Waits (up to a generous limit: the machine is shared) until the exact frame of the
// player's current generation is shown; null when it does not come.
std::shared_ptr<const PlayerFrame> waitForExact(Player& p, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    auto f = p.frameToShow();
    if (f && f->exact && f->generation == p.generation()) return f;
    std::this_thread::sleep_for(2ms);
  }
  return nullptr;
}

template <class Predicate>
bool waitUntil(Predicate done, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

QXImage imageOf(const PlayerFrame& f) { return media::imageFromFrame(f.frame.get()); }

std::optional<std::int64_t> shownIndex(const PlayerFrame& f) { return decodeFrameIndex(imageOf(f)); }

std::unique_ptr<Player> openFixture(const std::string& name) {
  auto p = Player::open(requireFixture(name));
  EXPECT_TRUE(p) << name;
  return p;
}

std::string testName(const ::testing::TestParamInfo<std::string>& p) {
  std::string n = p.param;
  std::replace_if(n.begin(), n.end(), [](char c) { return !std::isalnum(c); }, '_');
  return n;
}

class PlayerSeek : public ::testing::TestWithParam<std::string> {};

// Seeks forward, back, within a group of pictures and across several, to frame times and
// between them: the frame shown is, pixel for pixel, the one MU::getFrameImage gives.
TEST_P(PlayerSeek, ShowsTheFrameTheMediaLayerGivesForThatTime) {
  // The MPEG-TS file shows the pictures of its MP4 twin (and seeks to any packet).
  const bool ts = GetParam() == "h264_long.ts";
  const FixtureInfo& info = fixtureInfo(ts ? "h264_long.mp4" : GetParam());
  const bool variableRate = GetParam() == "h264_2398_drop.mov" || GetParam() == "h264_30_jitter.mp4";
  auto p = openFixture(GetParam());
  ASSERT_TRUE(p);
  EXPECT_NEAR(p->frameRate(), fpsOf(info), 1e-9);
  EXPECT_EQ(p->width(), info.width);
  EXPECT_EQ(p->height(), info.height);
  EXPECT_NEAR(p->duration(), double(info.frames) / fpsOf(info), 1e-6);

  const std::int64_t n = info.frames;
  const std::vector<std::int64_t> targets = {n / 2, n / 2 + 1, 3, n - 1, 1, n / 3, n / 3 - 1,
                                             (2 * n) / 3, 0, n - 2};
  for (std::int64_t f : targets) {
    for (double within : {0.0, 0.6}) {
      const double t = frameTime(info, f) + within / fpsOf(info);
      p->seek(t);
      auto shown = waitForExact(*p);
      ASSERT_TRUE(shown) << "no exact frame after a seek to " << t;
      // A frame time rounded to the 1/600 s grid (which may fall before the frame at
      // 29.97) still names that frame. (A grid frame of a variable-rate file without a
      // frame of its own shows the one before it.)
      if (!variableRate) {
        EXPECT_EQ(shown->index, f) << t;
        EXPECT_EQ(p->currentFrame(), f) << t;
      }
      EXPECT_EQ(shownIndex(*shown), shown->index) << t;
      const std::optional<QXImage> expected = MU::getFrameImage(p->url(), frameTime(info, shown->index));
      ASSERT_TRUE(expected);
      EXPECT_TRUE(imageOf(*shown).rgb() == expected->rgb()) << "pixels differ at " << t;
      EXPECT_NEAR(p->currentTime(), t, 1.0 / 600) << "paused, the time of the seek";
      EXPECT_EQ(p->rate(), 0);
    }
    // By frame number: that frame, at its own time.
    p->seekFrame(f);
    auto shown = waitForExact(*p);
    ASSERT_TRUE(shown) << "no exact frame after going to frame " << f;
    if (!variableRate) {
      EXPECT_EQ(shown->index, f);
    }
    EXPECT_EQ(p->currentFrame(), f);
    EXPECT_DOUBLE_EQ(p->currentTime(), p->frameTime(f));
  }
  EXPECT_EQ(p->lastFrame(), n - 1);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PlayerSeek,
                         ::testing::Values("h264_25.mp4", "h264_long.mp4", "prores_25_tc.mov",
                                           "h264_2997_noaudio.mp4", "h264_long.ts",
                                           "h264_2398_drop.mov", "h264_30_jitter.mp4",
                                           "h264_2398.mp4", "h264_5994.mp4"),
                         testName);

TEST(Player, OpensPausedOnTheFirstFrameAtMediaTimeZero) {
  // A start timecode of one hour does not move media time 0.
  auto p = openFixture("prores_25_tc.mov");
  ASSERT_TRUE(p);
  auto first = waitForExact(*p);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->index, 0);
  EXPECT_EQ(first->time, 0);
  EXPECT_EQ(shownIndex(*first), 0);
  EXPECT_EQ(p->currentTime(), 0);
  EXPECT_EQ(p->rate(), 0);
  EXPECT_FALSE(p->lastSeek());
}

TEST(Player, SeeksLandOnTheGridAndClampToTheMovie) {
  const FixtureInfo& info = fixtureInfo("h264_25.mp4");
  auto p = openFixture(info.name);
  ASSERT_TRUE(p);
  p->seek(1.2345);
  EXPECT_EQ(p->lastSeek(), (media::MediaTime{741, 600}));
  p->seek(-3);
  ASSERT_TRUE(waitForExact(*p));
  EXPECT_EQ(p->frameToShow()->index, 0);
  EXPECT_EQ(p->currentTime(), 0);
  p->seek(1e6);
  auto last = waitForExact(*p);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->index, info.frames - 1);
  EXPECT_NEAR(p->currentTime(), p->duration(), 1.0 / 600);
}

TEST(Player, StepsFrameByFrameWithoutSeekingForward) {
  const FixtureInfo& info = fixtureInfo("h264_long.mp4");
  auto p = openFixture(info.name);
  ASSERT_TRUE(p);
  p->seek(frameTime(info, 200));
  ASSERT_TRUE(waitForExact(*p));
  const std::uint64_t seeks = p->demuxerSeeks();
  for (std::int64_t f = 201; f <= 220; ++f) {
    p->stepFrames(1);
    auto shown = waitForExact(*p);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->index, f);
    EXPECT_EQ(shownIndex(*shown), f);
    EXPECT_NEAR(p->currentTime(), frameTime(info, f), 1e-9);
  }
  EXPECT_EQ(p->demuxerSeeks(), seeks) << "stepping forward repositioned the demuxer";

  // Back over frames the decoder still holds, then before them (a seek), by several.
  for (std::int64_t f : {219, 218, 215}) {
    p->stepFrames(int(f - p->frameToShow()->index));
    auto shown = waitForExact(*p);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shownIndex(*shown), f);
  }
  EXPECT_EQ(p->demuxerSeeks(), seeks) << "the frames just shown are still held";
  p->stepFrames(-100);
  auto back = waitForExact(*p);
  ASSERT_TRUE(back);
  EXPECT_EQ(shownIndex(*back), 115);

  // Steps stop at both ends.
  p->seek(0.0);
  ASSERT_TRUE(waitForExact(*p));
  p->stepFrames(-1);
  EXPECT_EQ(waitForExact(*p)->index, 0);
  p->seek(p->duration());
  ASSERT_TRUE(waitForExact(*p));
  p->stepFrames(1);
  EXPECT_EQ(waitForExact(*p)->index, info.frames - 1);
}

TEST(Player, StepWhilePlayingPausesOnTheNextFrame) {
  auto p = openFixture("h264_long.mp4");
  ASSERT_TRUE(p);
  ASSERT_TRUE(waitForExact(*p));
  p->play();
  std::this_thread::sleep_for(300ms);
  auto before = p->frameToShow();
  ASSERT_TRUE(before);
  p->stepFrames(1);
  EXPECT_EQ(p->rate(), 0);
  auto shown = waitForExact(*p);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->index, before->index + 1);
}

// Without an audio output the wall clock leads: after about a second of play the position
// moved by about a second, and the frames shown followed it.
TEST(Player, KeepsTimeOnTheWallClockWithoutSound) {
  const FixtureInfo& info = fixtureInfo("h264_long.mp4");
  auto p = openFixture(info.name);
  ASSERT_TRUE(p);
  ASSERT_TRUE(waitForExact(*p));
  std::atomic<int> calls{0};
  p->setFrameListener([&] { ++calls; });
  const auto start = std::chrono::steady_clock::now();
  p->play();
  EXPECT_EQ(p->rate(), 1);
  std::int64_t lastIndex = 0;
  while (std::chrono::steady_clock::now() - start < 1s) {
    if (auto f = p->frameToShow()) {
      EXPECT_GE(f->index, lastIndex) << "frames go forward";
      lastIndex = f->index;
    }
    std::this_thread::sleep_for(10ms);
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double now = p->currentTime();
  EXPECT_NEAR(now, elapsed, 0.35);
  auto f = p->frameToShow();
  ASSERT_TRUE(f);
  EXPECT_NEAR(double(f->index), now * fpsOf(info), 0.35 * fpsOf(info));
  EXPECT_EQ(shownIndex(*f), f->index);
  EXPECT_GT(calls.load(), 5) << "the listener hears of the frames as they fall due";
  p->pause();
  const double paused = p->currentTime();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(p->currentTime(), paused);
}

TEST(Player, PausesOnTheLastFrameAtTheEndAndPlaysAgainFromTheStart) {
  const FixtureInfo& info = fixtureInfo("h264_25.mp4");
  auto p = openFixture(info.name);
  ASSERT_TRUE(p);
  p->seek(frameTime(info, info.frames - 10));
  ASSERT_TRUE(waitForExact(*p));
  p->play();
  ASSERT_TRUE(waitUntil([&] { return p->rate() == 0; }, 5s)) << "still playing past the end";
  auto last = p->frameToShow();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->index, info.frames - 1);
  EXPECT_EQ(shownIndex(*last), info.frames - 1);
  EXPECT_NEAR(p->currentTime(), frameTime(info, info.frames - 1), 1e-6);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(p->frameToShow()->index, info.frames - 1);

  p->play();
  EXPECT_EQ(p->lastSeek(), (media::MediaTime{0, 600}));
  ASSERT_TRUE(waitUntil([&] {
    auto f = p->frameToShow();
    return f && f->index < 20;
  }));
  EXPECT_LT(p->currentTime(), 1.0);
}

// Seeks in quick succession: once a frame of the newest generation is shown, nothing of
// an earlier seek is handed out again, and the frame that stays is the last seek's.
TEST(Player, FramesOfEarlierSeeksAreDropped) {
  const FixtureInfo& info = fixtureInfo("h264_long.mp4");
  for (bool playing : {false, true}) {
    auto p = openFixture(info.name);
    ASSERT_TRUE(p);
    ASSERT_TRUE(waitForExact(*p));
    if (playing) p->play();
    const std::vector<std::int64_t> targets = {390, 17, 250, 120, 333, 64, 300};
    for (std::int64_t f : targets) {
      p->seek(frameTime(info, f));
      std::this_thread::sleep_for(3ms);
    }
    const std::uint64_t last = p->generation();
    bool newestSeen = false;
    std::int64_t firstIndex = -1;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
      auto f = p->frameToShow();
      if (f && f->generation == last) {
        if (!newestSeen) firstIndex = f->index;
        newestSeen = true;
        if (f->exact) break;
      } else if (newestSeen) {
        ADD_FAILURE() << "a frame of generation " << (f ? f->generation : 0) << " after " << last;
        break;
      }
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(newestSeen);
    EXPECT_LE(firstIndex, 300);
    auto f = p->frameToShow();
    ASSERT_TRUE(f);
    if (!playing) {
      EXPECT_EQ(f->index, 300);
      EXPECT_EQ(shownIndex(*f), 300);
    } else {
      EXPECT_GE(f->index, 300);
      EXPECT_LT(f->index, 300 + 3 * 25) << "the clock started at the last seek";
    }
  }
}

TEST(Player, SecondPlayerWhileTheFirstPlaysAndDestructionAtAnyMoment) {
  auto first = openFixture("h264_long.mp4");
  ASSERT_TRUE(first);
  first->setAudioOutputAttached(true);  // no sound: stays on the wall clock
  first->play();
  std::this_thread::sleep_for(150ms);
  auto second = openFixture("prores_25_tc.mov");
  ASSERT_TRUE(second);
  second->setAudioOutputAttached(true);
  second->play();
  std::vector<std::uint8_t> pcm(4096);
  for (int i = 0; i < 20; ++i) {
    second->readAudio(pcm.data(), pcm.size());
    std::this_thread::sleep_for(10ms);
  }
  first->seek(9.0);  // destroyed mid-seek
  first.reset();
  ASSERT_TRUE(waitUntil([&] { return second->currentTime() > 0.05; }));
  second.reset();

  // Opened and destroyed at once, playing or seeking, with a listener.
  for (int i = 0; i < 5; ++i) {
    auto p = openFixture(i % 2 ? "h264_25.mp4" : "h264_long.ts");
    ASSERT_TRUE(p);
    p->setFrameListener([] {});
    if (i >= 2) p->play();
    if (i >= 3) p->seek(double(i));
    if (i == 4) std::this_thread::sleep_for(20ms);
  }
}

// With the output attached, the clock is the sound's: it moves as far as the device has
// read and stops when the device stops; paused, the device gets silence.
TEST(Player, TheAudioClockLeadsWhileAnOutputIsAttached) {
  for (const std::string name : {"prores_25_tc.mov", "h264_25.mp4"}) {
    SCOPED_TRACE(name);
    auto p = openFixture(name);
    ASSERT_TRUE(p);
    const auto format = p->audioFormat();
    ASSERT_TRUE(format);
    EXPECT_GT(format->sampleRate, 0);
    EXPECT_TRUE(format->channels == 1 || format->channels == 2);
    const std::size_t frameBytes = std::size_t(format->channels) * 2;
    ASSERT_TRUE(waitForExact(*p));
    p->setAudioOutputAttached(true);

    std::vector<std::uint8_t> pcm(frameBytes * std::size_t(format->sampleRate / 10));  // 0.1 s
    auto silent = [&](std::size_t n) {
      return std::all_of(pcm.begin(), pcm.begin() + std::ptrdiff_t(n), [](std::uint8_t b) { return b == 0; });
    };
    EXPECT_EQ(p->readAudio(pcm.data(), pcm.size()), pcm.size());
    EXPECT_TRUE(silent(pcm.size())) << "paused";

    p->seek(1.0);
    ASSERT_TRUE(waitForExact(*p));
    p->play();
    // Three reads of 0.1 s, as a device that has played all it was given.
    bool heard = false;
    double read = 0;
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (read < 0.3 - 1e-9 && std::chrono::steady_clock::now() < end) {
      const double before = p->currentTime();
      const std::size_t n = p->readAudio(pcm.data(), pcm.size() - 1);  // not a whole sample frame
      ASSERT_EQ(n % frameBytes, 0u);
      ASSERT_GT(n, 0u);
      if (p->currentTime() >= before && !silent(n)) heard = true;
      read = p->currentTime() - 1.0;
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(heard) << "the track's tone";
    // The device stops reading: the clock stops within the extrapolation allowance.
    std::this_thread::sleep_for(500ms);
    const double stalled = p->currentTime();
    EXPECT_LT(stalled, 1.0 + 0.3 + 0.1 + 0.3);
    std::this_thread::sleep_for(200ms);
    EXPECT_NEAR(p->currentTime(), stalled, 1e-9) << "no reads, no time";

    // Detached, the wall clock goes on from there.
    p->setAudioOutputAttached(false);
    std::this_thread::sleep_for(300ms);
    EXPECT_NEAR(p->currentTime(), stalled + 0.3, 0.2);
    p->pause();
  }
}

TEST(Player, AMovieWithoutSoundHasNoAudioFormat) {
  auto p = openFixture("h264_2997_noaudio.mp4");
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->audioFormat());
  std::uint8_t buffer[64];
  EXPECT_EQ(p->readAudio(buffer, sizeof buffer), 0u);
}

TEST(Player, RotationIsReported) {
  auto p = openFixture("h264_rotated.mov");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->rotation(), 90);
}

class PlayerBadInput : public ::testing::TestWithParam<std::string> {};

TEST_P(PlayerBadInput, GivesNoPlayer) {
  const std::filesystem::path path = GetParam() == "missing.mp4" ? fixtureDir() / "no such file.mp4"
                                     : GetParam() == "folder"    ? fixtureDir()
                                                                 : requireFixture(GetParam());
  EXPECT_FALSE(Player::open(path));
}

INSTANTIATE_TEST_SUITE_P(Files, PlayerBadInput,
                         ::testing::Values("empty.mp4", "truncated.mp4", "truncated_noindex.mp4",
                                           "text.mp4", "audio_only.m4a", "missing.mp4", "folder"),
                         testName);

}  // namespace

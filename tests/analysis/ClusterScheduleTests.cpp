// The faster pool run's schedule: a stretch of clusters per worker, cut just after key
// frames, measured in order; a worker that is done takes over the back half of the largest
// stretch left; every cluster is handed out once.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "FixtureCatalog.h"
#include "analysis/ClusterSchedule.h"
#include "analysis/QXMovieAnalysis.h"

namespace {

using Stretch = ClusterSchedule::Stretch;

std::vector<std::int64_t> starts400() { return QXMovieAnalysis::clusterStarts(0, 400, 10); }

std::vector<std::pair<std::size_t, std::size_t>> asPairs(const std::vector<Stretch>& stretches) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (const Stretch& s : stretches) out.emplace_back(s.next, s.end);
  return out;
}

TEST(ClusterSchedule, StretchesStartJustAfterAKeyFrame) {
  using P = std::pair<std::size_t, std::size_t>;
  const std::vector<std::int64_t> keys{0, 120, 240, 360};
  // Half way is cluster 20 (frames 200..); the nearest key frame is 240: cluster 24 (241..).
  EXPECT_THAT(asPairs(ClusterSchedule::initialStretches(starts400(), keys, 2)),
              testing::ElementsAre(P{0, 24}, P{24, 40}));
  EXPECT_THAT(asPairs(ClusterSchedule::initialStretches(starts400(), {}, 2)),
              testing::ElementsAre(P{0, 20}, P{20, 40}));
  EXPECT_THAT(asPairs(ClusterSchedule::initialStretches(starts400(), keys, 1)),
              testing::ElementsAre(P{0, 40}));
  EXPECT_THAT(asPairs(ClusterSchedule::initialStretches({1, 11}, keys, 4)),
              testing::ElementsAre(P{0, 1}, P{1, 2}));
  EXPECT_TRUE(ClusterSchedule::initialStretches({}, keys, 2).empty());
}

TEST(ClusterSchedule, AWorkerMeasuresItsStretchInOrderThenTakesOverTheBackHalfOfAnother) {
  const std::vector<std::int64_t> starts = starts400();
  ClusterSchedule schedule(starts, {0, 120, 240, 360}, 2);
  std::vector<std::int64_t> mine{*schedule.next()};
  // Another worker claims the second stretch (clusters from 241 on) and measures one.
  EXPECT_EQ(std::async(std::launch::async, [&] { return schedule.next(); }).get(), 241);
  while (auto f = schedule.next()) mine.push_back(*f);
  // Its own stretch 1..231, then the back half of the other's from the key frame 360 on,
  // then (the other worker never comes back) halves of what is left of it.
  std::vector<std::int64_t> expected(starts.begin(), starts.begin() + 24);
  expected.insert(expected.end(), {361, 371, 381, 391});
  ASSERT_GE(mine.size(), expected.size());
  EXPECT_EQ(std::vector<std::int64_t>(mine.begin(), mine.begin() + 28), expected);
  mine.push_back(241);
  std::sort(mine.begin(), mine.end());
  EXPECT_EQ(mine, starts) << "every cluster handed out once";
}

TEST(ClusterSchedule, ConcurrentWorkersGetEveryClusterOnce) {
  const std::vector<std::int64_t> starts = starts400();
  ClusterSchedule schedule(starts, {0, 120, 240, 360}, 3);
  std::mutex mutex;  // guards handed
  std::vector<std::int64_t> handed;
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; ++w) {
    workers.emplace_back([&] {
      while (auto f = schedule.next()) {
        std::lock_guard lock(mutex);
        handed.push_back(*f);
      }
    });
  }
  for (auto& t : workers) t.join();
  std::sort(handed.begin(), handed.end());
  EXPECT_EQ(handed, starts);
}

// Each worker decodes its own stretch forward: together they decode each frame about once,
// where handing out neighbouring clusters to different workers made both decode nearly
// every frame (715 of the fixture's 400). A stretch starts at a key frame; a half taken over
// at the end may start between two, and each worker may so decode up to a group of pictures
// (120 frames here) again, depending on when it finishes.
TEST(ClusterSchedule, ThePoolRunDecodesTheMovieAboutOnce) {
  const FixtureInfo& info = fixtureInfo("h264_long.mp4");
  QXMovieAnalysis a(fixturePath(info.name), std::nullopt);
  std::promise<void> done;
  a.calcDifferencesWithSkipMulithread(10, 10, 2, nullptr, [&] { done.set_value(); });
  done.get_future().wait();
  constexpr std::uint64_t kGroupOfPictures = 120;
  EXPECT_LE(a.fpoAnalysis.generator->framesDecoded(), std::uint64_t(info.frames) + 2 * kGroupOfPictures);
}

}  // namespace

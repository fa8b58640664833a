// The analysis runs on fixture movies with known cuts: segments and clusters, the cluster
// tests, the four runs finding the cuts, multithread runs matching their single-thread
// twins, abort, framesToSkip 0, progress texts and diagnostic lines.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "FixtureCatalog.h"
#include "analysis/QXAnalysisLog.h"
#include "analysis/QXMovieAnalysis.h"
#include "platform/kit/Text.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::StartsWith;
using Seg = QXMovieAnalysis::FrameStartAndEnd;

class LogCapture {
 public:
  LogCapture() {
    qxSetLogSink([this](std::string_view line) { lines_.emplace_back(line); });
    qxSetLogEnabled(true);
  }
  ~LogCapture() {
    qxSetLogEnabled(false);
    qxSetLogSink(nullptr);
  }
  const std::vector<std::string>& lines() const { return lines_; }  // after the work

 private:
  std::vector<std::string> lines_;
};

// Records every report; optionally calls a block on the n-th one.
class Progress : public QXProgress {
 public:
  void progress(double fraction, const std::string& text) override {
    std::function<void()> block;
    {
      std::lock_guard lock(mutex_);
      reports.emplace_back(fraction, text);
      if (reports.size() == onReport) block = action;
    }
    if (block) block();
  }
  std::size_t onReport = 0;
  std::function<void()> action;
  std::mutex mutex_;  // guards reports
  std::vector<std::pair<double, std::string>> reports;
};

std::vector<std::int64_t> frames(const QXMovieAnalysis& a) {
  std::vector<std::int64_t> f;
  for (const auto& d : a.deltaframes->deltaframeList) f.push_back(std::llround(d.time * a.fps));
  return f;
}

// The frames of the n largest normalised values, ascending.
std::vector<std::int64_t> strongest(const QXMovieAnalysis& a, std::size_t n) {
  const auto values = a.deltaframes->getDifferences();
  std::vector<std::size_t> order(values.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t x, std::size_t y) { return values[x] > values[y]; });
  std::vector<std::int64_t> result;
  for (std::size_t i = 0; i < n && i < order.size(); ++i)
    result.push_back(std::llround(a.deltaframes->deltaframeList[order[i]].time * a.fps));
  std::sort(result.begin(), result.end());
  return result;
}

enum class RunKind { Flat, FlatMT, Skip, SkipMT };

const char* runName(RunKind r) {
  switch (r) {
    case RunKind::Flat: return "flat";
    case RunKind::FlatMT: return "flat multithread";
    case RunKind::Skip: return "skip";
    case RunKind::SkipMT: return "skip pool";
  }
  return "";
}

// Runs one of the four runs to its end (the pool run: until its completion).
void run(QXMovieAnalysis& a, RunKind r, int threads = 2, int framesToSkip = 10, float threshold = 10,
         QXProgress* progress = nullptr) {
  switch (r) {
    case RunKind::Flat: a.calcDifferencesFlat(progress); break;
    case RunKind::FlatMT: a.calcDifferencesFlatMultithread(threads, progress); break;
    case RunKind::Skip: a.calcDifferencesWithSkip(framesToSkip, threshold, progress); break;
    case RunKind::SkipMT: {
      std::promise<void> done;
      std::atomic<int> calls{0};
      a.calcDifferencesWithSkipMulithread(framesToSkip, threshold, threads, progress, [&] {
        if (calls.fetch_add(1) == 0) done.set_value();
      });
      done.get_future().wait();
      EXPECT_EQ(calls.load(), 1);
      break;
    }
  }
}

TEST(AnalysisEngine, SegmentsTileFramesOneToTheLast) {
  EXPECT_THAT(QXMovieAnalysis::segments(100, 4),
              ElementsAre(Seg{1, 24}, Seg{25, 49}, Seg{50, 74}, Seg{75, 99}));
  EXPECT_THAT(QXMovieAnalysis::segments(100, 1), ElementsAre(Seg{1, 99}));
  EXPECT_THAT(QXMovieAnalysis::segments(3, 4),
              ElementsAre(Seg{1, 0}, Seg{1, 1}, Seg{2, 1}, Seg{2, 2}));
}

TEST(AnalysisEngine, ClustersWithAndWithoutARange) {
  EXPECT_THAT(QXMovieAnalysis::clusterStarts(0, 100, 10),
              ElementsAre(1, 11, 21, 31, 41, 51, 61, 71, 81, 91));
  EXPECT_THAT(QXMovieAnalysis::clusterStarts(0, 5, 0), ElementsAre(1, 2, 3, 4));

  // Without a range: each cluster compares the frame before it with its last frame; the
  // last cluster ends at the last frame.
  {
    QXMovieAnalysis a(fixturePath("h264_25.mp4"), std::nullopt);
    a.calcDifferencesWithSkip(10, 1e9f);  // every cluster calm
    for (const char* key : {"QXMA_deltaFPO_h264_25.mp4_0.0-0.4", "QXMA_deltaFPO_h264_25.mp4_0.4-0.8",
                            "QXMA_deltaFPO_h264_25.mp4_3.6-3.96"})
      EXPECT_TRUE(a.precalcFPODifference.contains(key)) << key;
  }
  // With a range 2.0 .. 4.0 s: frames 50 to 100, anchor at 2.0, clusters from 51.
  {
    QXMovieAnalysis a(fixturePath("h264_long.mp4"), QXTimeRange{2.0, 4.0});
    EXPECT_EQ(a.startFrame(), 50);
    EXPECT_EQ(a.endFrame(), 100);
    a.calcDifferencesWithSkip(10, 1e9f);
    EXPECT_TRUE(a.precalcFPODifference.contains("QXMA_deltaFPO_h264_long.mp4_2.0-2.4"));
    EXPECT_TRUE(a.precalcFPODifference.contains("QXMA_deltaFPO_h264_long.mp4_3.6-4.0"));
    EXPECT_FALSE(a.precalcFPODifference.contains("QXMA_deltaFPO_h264_long.mp4_4.0-4.4"));
    // The fill covers the whole movie, with zeros for the frames outside the range.
    ASSERT_EQ(a.deltaframes->deltaframeList.size(), 400u);
    EXPECT_EQ(a.deltaframes->deltaframeList[10], QXDeltaFrame(0.4, 0, 0));
    EXPECT_GT(a.deltaframes->getDeltaframe(100 / 25.0)->fpoDifference, 0.0f);
    EXPECT_EQ(a.deltaframes->deltaframeList[300], QXDeltaFrame(300 / 25.0, 0, 0));
  }
}

// The cluster 11..20 of h264_25 with its two ends' differences given in the pair caches.
TEST(AnalysisEngine, ClusterTestsCompareAsDocumented) {
  struct Case {
    const char* name;
    bool dualPass;
    float color;  // colour distance of frames 10 and 20
    float fpo;    // FPO distance of frames 10 and 20
    bool wholeCluster;
  };
  const Case cases[] = {
      {"fpo above the threshold", false, 0, 10.5f, true},
      {"fpo equal to the threshold", false, 0, 10.0f, false},
      {"fpo below", false, 0, 3.0f, false},
      {"fpo exactly 0", false, 0, 0.0f, true},
      {"colour equal to the first-pass limit", true, 3.0f, 3.0f, true},
      {"colour below: FPO test decides (calm)", true, 2.9f, 3.0f, false},
      {"colour below: FPO test decides (busy)", true, 2.9f, 12.0f, true},
      {"colour exactly 0", true, 0.0f, 3.0f, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QXMovieAnalysis a(fixturePath("h264_25.mp4"), std::nullopt);
    a.dualPass = c.dualPass;
    a.firstPassThreshold = 3.0f;
    a.precalcColorDifference.set("QXMA_deltaColorIdx_h264_25.mp4_10-20", c.color);
    a.precalcFPODifference.set("QXMA_deltaFPO_h264_25.mp4_0.4-0.8", c.fpo);
    a.calcDifferencesForCluster(11, 10, 10.0f);
    if (c.wholeCluster) {
      EXPECT_THAT(frames(a), ElementsAre(11, 12, 13, 14, 15, 16, 17, 18, 19, 20));
    } else {
      // A calm cluster adds only its last frame, measured against the frame before it.
      ASSERT_THAT(frames(a), ElementsAre(20));
      const auto d = a.deltaframes->deltaframeList[0];
      EXPECT_EQ(d.fpoDifference, *a.precalcFPODifference.get("QXMA_deltaFPO_h264_25.mp4_0.8-0.76"));
      EXPECT_EQ(d.colorDifference,
                *a.precalcColorDifference.get("QXMA_deltaColorIdx_h264_25.mp4_19-20"));
    }
  }
}

TEST(AnalysisEngine, AFrameWithASampleIsNotMeasuredAgain) {
  QXMovieAnalysis a(fixturePath("h264_25.mp4"), std::nullopt);
  a.deltaframes->addDeltaframe(20 / 25.0, 7, 7);
  a.calcDifferenceForFrame(20);
  EXPECT_EQ(a.deltaframes->deltaframeList[0], QXDeltaFrame(0.8, 7, 7));
  EXPECT_EQ(a.precalcFPODifference.size(), 0u);
}

TEST(AnalysisEngine, EveryRunFindsTheCutsAsTheLargestValues) {
  for (const char* name : {"h264_25.mp4", "h264_long.mp4", "prores_25_tc.mov"}) {
    const FixtureInfo& info = fixtureInfo(name);
    for (RunKind r : {RunKind::Flat, RunKind::FlatMT, RunKind::Skip, RunKind::SkipMT}) {
      SCOPED_TRACE(std::string(name) + " " + runName(r));
      QXMovieAnalysis a(fixturePath(name), std::nullopt);
      ASSERT_EQ(a.frameN, info.frames);
      run(a, r);
      EXPECT_EQ(strongest(a, info.cuts.size()), info.cuts);
      for (float v : a.deltaframes->getDifferences()) EXPECT_TRUE(std::isfinite(v));
      const auto f = frames(a);
      EXPECT_TRUE(std::is_sorted(f.begin(), f.end()));
      if (r != RunKind::SkipMT) {
        EXPECT_EQ(f.size(), std::size_t(info.frames));  // the anchor stands for frame 0
      }
    }
  }
}

TEST(AnalysisEngine, MultithreadRunsGiveTheSamplesOfTheirSingleThreadTwins) {
  const auto path = fixturePath("h264_long.mp4");
  QXMovieAnalysis flat(path, std::nullopt);
  flat.calcDifferencesFlat();
  for (int threads : {2, 3, 4}) {
    QXMovieAnalysis mt(path, std::nullopt);
    mt.calcDifferencesFlatMultithread(threads);
    EXPECT_EQ(mt.deltaframes->deltaframeList, flat.deltaframes->deltaframeList) << threads;
  }

  QXMovieAnalysis skip(path, std::nullopt);
  skip.calcDifferencesWithSkip(10, 10);
  QXMovieAnalysis pool(path, std::nullopt);
  run(pool, RunKind::SkipMT, 2);
  // The pool run does not fill; filled, its samples give the single-thread run's list.
  EXPECT_LT(pool.deltaframes->deltaframeList.size(), 400u);
  pool.deltaframes->fillMissingFrames();
  EXPECT_EQ(pool.deltaframes->deltaframeList, skip.deltaframes->deltaframeList);
}

TEST(AnalysisEngine, FramesToSkipZeroMeasuresEveryFrame) {
  QXMovieAnalysis pool(fixturePath("h264_nocut.mp4"), std::nullopt);
  run(pool, RunKind::SkipMT, 2, 0, 10);
  std::vector<std::int64_t> all(40);
  for (int f = 0; f < 40; ++f) all[f] = f;
  EXPECT_EQ(frames(pool), all);  // no fill in the pool run: every frame was measured

  QXMovieAnalysis skip(fixturePath("h264_nocut.mp4"), std::nullopt);
  skip.calcDifferencesWithSkip(0, 10);
  EXPECT_EQ(skip.deltaframes->deltaframeList, pool.deltaframes->deltaframeList);

  // A direct call with 0 is a one-frame cluster: frame 5 against frame 4, as the run has it.
  QXMovieAnalysis one(fixturePath("h264_nocut.mp4"), std::nullopt);
  one.calcDifferencesForCluster(5, 0, 10);
  ASSERT_THAT(frames(one), ElementsAre(5));
  EXPECT_EQ(one.deltaframes->deltaframeList[0], pool.deltaframes->deltaframeList[5]);
}

// Both multithread runs with 0 or fewer threads run on one and give the single-thread
// runs' samples, and so the fixture's cuts.
TEST(AnalysisEngine, ThreadCountBelowOneRunsOnOneThread) {
  const auto path = fixturePath("h264_25.mp4");
  const std::vector<std::int64_t>& cuts = fixtureInfo("h264_25.mp4").cuts;
  QXMovieAnalysis flat(path, std::nullopt);
  flat.calcDifferencesFlat();
  QXMovieAnalysis skip(path, std::nullopt);
  skip.calcDifferencesWithSkip(10, 10);
  for (int threads : {0, -3}) {
    SCOPED_TRACE(threads);
    QXMovieAnalysis mt(path, std::nullopt);
    mt.calcDifferencesFlatMultithread(threads);
    EXPECT_EQ(mt.deltaframes->deltaframeList, flat.deltaframes->deltaframeList);
    EXPECT_EQ(strongest(mt, cuts.size()), cuts);
    QXMovieAnalysis pool(path, std::nullopt);
    run(pool, RunKind::SkipMT, threads);
    pool.deltaframes->fillMissingFrames();
    EXPECT_EQ(pool.deltaframes->deltaframeList, skip.deltaframes->deltaframeList);
    EXPECT_EQ(strongest(pool, cuts.size()), cuts);
  }
}

TEST(AnalysisEngine, AbortStopsEachRun) {
  const auto path = fixturePath("h264_long.mp4");
  // Aborted before the start: the anchor alone (the sparse run still fills).
  for (RunKind r : {RunKind::Flat, RunKind::FlatMT, RunKind::SkipMT}) {
    SCOPED_TRACE(runName(r));
    QXMovieAnalysis a(path, std::nullopt);
    a.abort();
    run(a, r);
    EXPECT_THAT(frames(a), ElementsAre(0));
  }
  {
    QXMovieAnalysis a(path, std::nullopt);
    a.abort();
    a.calcDifferencesWithSkip(10, 10);
    EXPECT_EQ(a.deltaframes->deltaframeList.size(), 400u);
    for (const auto& d : a.deltaframes->deltaframeList) EXPECT_EQ(d.fpoDifference, 0.0f);
  }
  // Aborted while running, from the progress receiver.
  {
    QXMovieAnalysis a(path, std::nullopt);
    Progress p;
    p.onReport = 10;
    p.action = [&] { a.abort(); };
    a.calcDifferencesFlat(&p);
    EXPECT_EQ(frames(a).back(), 10);  // the frame whose report aborted is still measured
  }
  {
    // Each worker stops after its current frame, and the run returns.
    QXMovieAnalysis a(path, std::nullopt);
    Progress p;
    p.onReport = 5;
    p.action = [&] { a.abort(); };
    a.calcDifferencesFlatMultithread(2, &p);
    EXPECT_LE(frames(a).size(), 1u + 5u + 2u);
  }
  {
    QXMovieAnalysis a(path, std::nullopt);
    Progress p;
    p.onReport = 3;
    p.action = [&] { a.abort(); };
    a.calcDifferencesWithSkip(10, 10, &p);
    EXPECT_EQ(a.deltaframes->deltaframeList.size(), 400u);  // filled after the abort
    EXPECT_EQ(a.precalcFPODifference.contains("QXMA_deltaFPO_h264_long.mp4_1.2-1.6"), false);
  }
  {
    // The pool: clusters not started yet are dropped, the completion still comes once.
    QXMovieAnalysis a(path, std::nullopt);
    Progress p;
    p.onReport = 1;  // the manager reports when a cluster ends
    p.action = [&] { a.abort(); };
    run(a, RunKind::SkipMT, 1, 10, 10, &p);
    EXPECT_LE(frames(a).size(), 1u + 10u + 10u);
  }
}

TEST(AnalysisEngine, ThePoolRunsAnalysisMayBeDroppedInItsCompletion) {
  auto a = std::make_shared<QXMovieAnalysis>(fixturePath("h264_nocut.mp4"), std::nullopt);
  std::weak_ptr<QXMovieAnalysis> weak = a;
  std::promise<void> done;
  QXMovieAnalysis* raw = a.get();
  raw->calcDifferencesWithSkipMulithread(10, 10, 2, nullptr, [&a, &done] {
    a.reset();  // the last owner goes away on a pool thread
    done.set_value();
  });
  done.get_future().wait();
  EXPECT_TRUE(weak.expired());
}

TEST(AnalysisEngine, ProgressTexts) {
  QXMovieAnalysis flat(fixturePath("h264_nocut.mp4"), std::nullopt);
  Progress p;
  flat.calcDifferencesFlat(&p);
  ASSERT_EQ(p.reports.size(), 39u);
  EXPECT_EQ(p.reports.front(), std::make_pair(1 / 40.0, std::string("Analyzing frame 1/40")));
  EXPECT_EQ(p.reports.back(), std::make_pair(39 / 40.0, std::string("Analyzing frame 39/40")));

  QXMovieAnalysis skip(fixturePath("h264_long.mp4"), QXTimeRange{2.0, 4.0});
  Progress q;
  skip.calcDifferencesWithSkip(10, 10, &q);
  ASSERT_EQ(q.reports.size(), 5u);
  EXPECT_EQ(q.reports[0], std::make_pair(1 / 50.0, std::string("Analyzing frame 1/50")));
  EXPECT_EQ(q.reports[1], std::make_pair(11 / 50.0, std::string("Analyzing frame 11/50")));

  QXMovieAnalysis mt(fixturePath("h264_nocut.mp4"), std::nullopt);
  Progress m;
  mt.calcDifferencesFlatMultithread(2, &m);
  ASSERT_EQ(m.reports.size(), 39u);
  for (const auto& [fraction, text] : m.reports) {
    EXPECT_THAT(text, StartsWith("Analyzing frame "));
    EXPECT_LT(fraction, 1.0);
  }
}

TEST(AnalysisEngine, DiagnosticLines) {
  LogCapture log;
  QXMovieAnalysis a(fixturePath("h264_25.mp4"), std::nullopt);
  a.calcDifferencesFlat();
  QXMovieAnalysis b(fixturePath("h264_nocut.mp4"), std::nullopt);
  b.calcDifferencesFlatMultithread(2);
  QXMovieAnalysis c(fixturePath("h264_nocut.mp4"), std::nullopt);
  c.dualPass = true;
  c.calcDifferencesWithSkip(10, 10);
  const auto& lines = log.lines();
  for (const char* expected :
       {"fps: 25.0", "frameN: 100", "Segment: 0, analyzing frame 1", "Segment: 1, analyzing frame 39",
        "calcDifferencesForCluster (1-10)", "calcDifferencesForCluster (31-39)",
        "getFPOForTime (0.04)", "getFPOFor (time: 0.04)", "getColorListForTime (0.4)"})
    EXPECT_THAT(lines, Contains(std::string(expected)));
  EXPECT_THAT(lines, Contains(StartsWith("monoPixelDifference: ")));
  EXPECT_THAT(lines, Contains(StartsWith("Segment: 0 done, semaphore: ")));
}

TEST(AnalysisEngine, CandidateThumbnailsOfTheCutFrames) {
  QXMovieAnalysis a(fixturePath("h264_25.mp4"), std::nullopt);
  a.calcDifferencesFlat();
  for (std::int64_t cut : fixtureInfo("h264_25.mp4").cuts) {
    for (std::int64_t f : {cut - 1, cut}) {
      const auto thumb = a.candidateImage(a.getTimeForFrame(f));
      ASSERT_TRUE(thumb) << f;
      EXPECT_EQ(thumb->width(), QXFrameHarvest::kThumbnailSide);
      EXPECT_EQ(thumb->height(), QXFrameHarvest::kThumbnailSide * 180 / 320);
      EXPECT_EQ(decodeFrameIndex(*thumb), f);
      // The previous frame asked as t - 1/fps finds it too.
      EXPECT_TRUE(a.candidateImage(a.getTimeForFrame(cut) - 1 / a.fps));
    }
  }
  // A frame without a thumbnail is decoded in full.
  ASSERT_FALSE(a.candidateImage(a.getTimeForFrame(42)));  // inside a calm shot
  const auto frame = a.frameImage(a.getTimeForFrame(42));
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width(), 320);
  EXPECT_EQ(decodeFrameIndex(*frame), 42);
}

TEST(AnalysisEngine, AFileWithoutVideoIsSafe) {
  QXMovieAnalysis a(fixturePath("text.mp4"), std::nullopt);
  EXPECT_EQ(a.fps, 0.0);
  EXPECT_EQ(a.frameN, 0);
  for (RunKind r : {RunKind::Flat, RunKind::FlatMT, RunKind::Skip, RunKind::SkipMT}) {
    SCOPED_TRACE(runName(r));
    QXMovieAnalysis b(fixturePath("text.mp4"), std::nullopt);
    run(b, r);
    EXPECT_LE(b.deltaframes->deltaframeList.size(), 1u);
  }
  EXPECT_FALSE(a.frameImage(0));
}

}  // namespace

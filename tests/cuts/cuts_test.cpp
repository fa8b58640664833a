// The cut list: rebuild for the threshold, spike filter, force in/out, clip ranges, sorts and
// the frame images of the cuts. Each test installs a real analysis of a fixture movie whose
// delta-frame store is filled by hand with known normalised values.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "FixtureCatalog.h"
#include "analysis/QXMovieAnalysis.h"
#include "cuts/Vexlo.h"
#include "cuts/VexloCut.h"
#include "cuts/VexloCutPictures.h"
#include "platform/kit/Notify.h"
#include "platform/kit/Prefs.h"
#include "platform/vision/QXVision.h"

namespace fs = std::filesystem;
using Behaviour = VexloCut::Behaviour;

namespace {

struct Sample {
  double time;
  float value;  // the normalised difference it must get
};

double frameTime(std::int64_t frame) { return double(frame) / 25.0; }

std::vector<Sample> framesWithValues(std::int64_t firstFrame, std::vector<float> values) {
  std::vector<Sample> samples;
  for (std::size_t k = 0; k < values.size(); ++k)
    samples.push_back({frameTime(firstFrame + std::int64_t(k)), values[k]});
  return samples;
}

class CutsTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vexlo-cuts-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    prefs_setStoreFile(dir_ / "prefs.json");
    Vexlo::resetForTests();
    Vexlo::setThreshold(3.0f);
  }
  void TearDown() override {
    Vexlo::resetForTests();
    prefs_setStoreFile({});
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Opens the fixture in the session and installs an analysis of it holding the samples.
  // Both measures of a sample get its value, and samples far away (below any threshold)
  // bring both means to exactly 1, so each sample's normalised difference is its value.
  static std::shared_ptr<QXMovieAnalysis> install(const std::string& fixture,
                                                  const std::vector<Sample>& samples) {
    const fs::path url = fixturePath(fixture);
    Vexlo::setVideoUrl(url);
    auto analysis = std::make_shared<QXMovieAnalysis>(url, std::nullopt);
    double sum = 0;
    for (const Sample& s : samples) {
      analysis->deltaframes->addDeltaframe(s.time, s.value, s.value);
      sum += s.value;
    }
    // sum + m * pad == n + m, with values in halves.
    const double excess = sum - double(samples.size());
    const float pad = excess >= 0 ? 0.5f : 1.5f;
    const auto m = std::int64_t(std::llround(2 * std::abs(excess)));
    for (std::int64_t k = 0; k < m; ++k) analysis->deltaframes->addDeltaframe(1000.0 + double(k), pad, pad);
    Vexlo::setAnalysis(analysis);
    return analysis;
  }

  static std::vector<double> cutTimes() {
    std::vector<double> times;
    for (const VexloCutRef& cut : Vexlo::cuts()) times.push_back(cut->time);
    return times;
  }

  static void setFilterSpikes(bool on) {
    Vexlo::updatePrefs([on](VexloPrefs& p) { p.postAnalysis.filterSpikes = on; });
  }

  fs::path dir_;
};

TEST_F(CutsTest, SpikeFilterKeepsLocalMaxima) {
  const double t = frameTime(20);
  const double far = 1.125 / 25, near = 1.075 / 25;  // just beyond and within 1.1 frames
  struct Case {
    const char* name;
    std::vector<Sample> samples;
    bool filterSpikes;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"1, 4, 5, 4.5, 1 filtered", framesWithValues(10, {1, 4, 5, 4.5f, 1}), true, {frameTime(12)}},
      {"1, 4, 5, 4.5, 1 unfiltered", framesWithValues(10, {1, 4, 5, 4.5f, 1}), false,
       {frameTime(11), frameTime(12), frameTime(13)}},
      {"equal neighbours both stay", framesWithValues(10, {1, 4, 4, 1}), true, {frameTime(11), frameTime(12)}},
      {"neighbours 1.125 frames away are not compared", {{t - far, 5}, {t, 3.5f}, {t + far, 5}}, true,
       {t - far, t, t + far}},
      {"neighbours 1.075 frames away are", {{t - near, 5}, {t, 3.5f}, {t + near, 5}}, true, {t - near, t + near}},
      {"a lone candidate stays", framesWithValues(40, {3.5f}), true, {frameTime(40)}},
  };
  for (const Case& c : cases) {
    Vexlo::resetForTests();
    Vexlo::setThreshold(3.0f);
    setFilterSpikes(c.filterSpikes);
    install("h264_25.mp4", c.samples);
    Vexlo::computeCuts();
    EXPECT_EQ(cutTimes(), c.expected) << c.name;
  }
}

// A flash: frames 40 and 41 are white inside shot A, so 40 (going in) and 42 (coming out)
// stand out like cuts; frame 55 starts shot B. The prints of the frames around them are put
// in the analysis' cache as the analysis leaves them.
TEST_F(CutsTest, SpikeFilterDropsAFlashButNotACut) {
  const auto printOf = [](std::uint8_t r, std::uint8_t g, std::uint8_t b, int stripe) {
    std::vector<std::uint8_t> rgb(32 * 18 * 3);
    for (int y = 0; y < 18; ++y)
      for (int x = 0; x < 32; ++x) {
        const bool dark = (x / stripe) % 2 == 0;
        std::uint8_t* p = &rgb[(y * 32 + x) * 3];
        p[0] = dark ? r / 2 : r, p[1] = dark ? g / 2 : g, p[2] = dark ? b / 2 : b;
      }
    return QXVision::getFeaturePrintObservationForImage(QXImage::fromRGB(32, 18, std::move(rgb)));
  };
  const auto shotA = printOf(200, 60, 40, 4), white = printOf(255, 255, 255, 32),
             shotB = printOf(30, 90, 220, 7);
  ASSERT_TRUE(shotA && white && shotB);

  struct Case {
    const char* name;
    bool filterSpikes;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"the flash goes, the cut stays", true, {frameTime(55)}},
      {"without the spike filter all stay", false, {frameTime(40), frameTime(42), frameTime(55)}},
  };
  for (const Case& c : cases) {
    Vexlo::resetForTests();
    Vexlo::setThreshold(3.0f);
    setFilterSpikes(c.filterSpikes);
    auto analysis = install("h264_25.mp4", {{frameTime(40), 5}, {frameTime(42), 5}, {frameTime(55), 5}});
    for (std::int64_t f = 30; f < 70; ++f) {
      const auto& print = f < 55 ? (f == 40 || f == 41 ? white : shotA) : shotB;
      analysis->fpoAnalysis.precalcFPO->set(QXMAFrameFPOAnalysis::fpoKey(frameTime(f)), print);
    }
    Vexlo::computeCuts();
    EXPECT_EQ(cutTimes(), c.expected) << c.name;
  }
}

TEST_F(CutsTest, ThresholdBoundsTheCandidates) {
  install("h264_25.mp4", framesWithValues(30, {3.0f, 1.0f, 1.0f, 2.5f}));
  Vexlo::computeCuts();
  EXPECT_EQ(cutTimes(), std::vector<double>{frameTime(30)}) << "a value equal to the threshold is a cut";

  Vexlo::setThreshold(3.5f);
  Vexlo::computeCuts();
  EXPECT_TRUE(Vexlo::cuts().empty());
  EXPECT_EQ(Vexlo::numberOfCuts(), 0);
  const std::vector<QXTimeRange> ranges = Vexlo::segments();
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_DOUBLE_EQ(ranges[0].i, 0.0);
  EXPECT_NEAR(ranges[0].o, 4.0, 1e-9);
}

TEST_F(CutsTest, ForcedCutsAndTheirClipRanges) {
  install("h264_25.mp4", {{frameTime(30), 4}, {frameTime(55), 5}});
  Vexlo::computeCuts();
  const std::vector<VexloCutRef> cuts = Vexlo::cuts();
  ASSERT_EQ(cuts.size(), 2u);
  const auto expectRanges = [](std::vector<std::pair<double, double>> expected, const char* when) {
    const std::vector<QXTimeRange> ranges = Vexlo::segments();
    ASSERT_EQ(ranges.size(), expected.size()) << when;
    for (std::size_t k = 0; k < ranges.size(); ++k) {
      EXPECT_NEAR(ranges[k].i, expected[k].first, 1e-9) << when << ", range " << k;
      EXPECT_NEAR(ranges[k].o, expected[k].second, 1e-9) << when << ", range " << k;
    }
  };
  expectRanges({{0, 1.2}, {1.2, 2.2}, {2.2, 4.0}}, "built");
  EXPECT_EQ(Vexlo::numberOfCuts(), 2);

  // The list shares its cuts: a behaviour set on a copy is the session's.
  cuts[0]->behaviour = Behaviour::forceNotCut;
  EXPECT_EQ(Vexlo::cuts()[0]->behaviour.load(), Behaviour::forceNotCut);
  expectRanges({{0, 2.2}, {2.2, 4.0}}, "first forced out");
  EXPECT_EQ(Vexlo::numberOfCuts(), 1);

  for (Behaviour back : {Behaviour::forceCut, Behaviour::threshold}) {
    cuts[0]->behaviour = back;
    expectRanges({{0, 1.2}, {1.2, 2.2}, {2.2, 4.0}}, behaviourName(back));
    EXPECT_EQ(Vexlo::numberOfCuts(), 2);
  }

  cuts[0]->behaviour = Behaviour::forceNotCut;
  cuts[1]->behaviour = Behaviour::forceCut;
  Vexlo::computeCuts();
  for (const VexloCutRef& cut : Vexlo::cuts()) EXPECT_EQ(cut->behaviour.load(), Behaviour::threshold);
}

// The editor's decisions are kept by frame: whatever the threshold, a rebuild gives a
// decided candidate its behaviour and keeps it listed, and a forced cut where no candidate
// stands (added by hand) is listed and in force.
TEST_F(CutsTest, DecisionsOutliveEveryRebuild) {
  install("h264_25.mp4", {{frameTime(30), 4}, {frameTime(55), 5}, {frameTime(70), 2}});
  VexloDecisions decisions;
  decisions.set(30, Behaviour::forceNotCut);  // a candidate rejected
  decisions.set(70, Behaviour::forceCut);     // one under the threshold kept
  decisions.set(90, Behaviour::forceCut);     // a cut added by hand, no sample stands out there
  Vexlo::setDecisions(decisions);
  struct Case {
    float threshold;
    std::vector<std::pair<std::int64_t, Behaviour>> listed;
    int inForce;
  };
  const Case cases[] = {
      {3.0f, {{30, Behaviour::forceNotCut}, {55, Behaviour::threshold}, {70, Behaviour::forceCut}, {90, Behaviour::forceCut}}, 3},
      {3.15f, {{30, Behaviour::forceNotCut}, {55, Behaviour::threshold}, {70, Behaviour::forceCut}, {90, Behaviour::forceCut}}, 3},
      {3.6f, {{30, Behaviour::forceNotCut}, {55, Behaviour::threshold}, {70, Behaviour::forceCut}, {90, Behaviour::forceCut}}, 3},
      {6.0f, {{30, Behaviour::forceNotCut}, {70, Behaviour::forceCut}, {90, Behaviour::forceCut}}, 2},
      {1.0f, {{30, Behaviour::forceNotCut}, {55, Behaviour::threshold}, {70, Behaviour::forceCut}, {90, Behaviour::forceCut}}, 3},
  };
  for (const Case& c : cases) {
    Vexlo::setThreshold(c.threshold);
    Vexlo::computeCuts();
    Vexlo::sortCutsByScore();  // a re-sort keeps them as well
    Vexlo::sortCutsByTime();
    std::vector<std::pair<std::int64_t, Behaviour>> listed;
    for (const VexloCutRef& cut : Vexlo::cuts())
      listed.emplace_back(std::llround(cut->time * 25), cut->behaviour.load());
    EXPECT_EQ(listed, c.listed) << "threshold " << c.threshold;
    EXPECT_EQ(Vexlo::numberOfCuts(), c.inForce) << "threshold " << c.threshold;
    EXPECT_EQ(Vexlo::segments().size(), std::size_t(c.inForce + 1)) << "threshold " << c.threshold;
  }
  // A new analysis of the same video: the decisions apply to its list too.
  install("h264_25.mp4", {{frameTime(30), 4}, {frameTime(55), 5}});
  Vexlo::setThreshold(3.0f);
  Vexlo::computeCuts();
  EXPECT_EQ(cutTimes(), (std::vector<double>{frameTime(30), frameTime(55), frameTime(70), frameTime(90)}));
  EXPECT_EQ(Vexlo::cuts()[0]->behaviour.load(), Behaviour::forceNotCut);
  EXPECT_EQ(Vexlo::cuts()[2]->behaviour.load(), Behaviour::forceCut) << "no sample there now: added by hand";

  // Taking a decision back removes at once a row that stood only by it, and gives the others
  // their behaviour.
  decisions.set(90, Behaviour::threshold);
  decisions.set(30, Behaviour::threshold);
  Vexlo::setDecisions(decisions);
  EXPECT_EQ(cutTimes(), (std::vector<double>{frameTime(30), frameTime(55), frameTime(70)}));
  EXPECT_EQ(Vexlo::cuts()[0]->behaviour.load(), Behaviour::threshold);
}

// A rebuild made with decisions the editor changed meanwhile is dropped, never swapped in
// over the change.
TEST_F(CutsTest, AStaleRebuildIsDropped) {
  install("h264_25.mp4", {{frameTime(30), 4}, {frameTime(55), 5}});
  Vexlo::computeCuts();
  const Vexlo::DecisionsSnapshot before = Vexlo::decisionsSnapshot();
  VexloDecisions decisions;
  decisions.set(30, Behaviour::forceNotCut);
  Vexlo::setDecisions(decisions);
  EXPECT_FALSE(Vexlo::computeCuts(before));
  ASSERT_EQ(Vexlo::cuts().size(), 2u);
  EXPECT_EQ(Vexlo::cuts()[0]->behaviour.load(), Behaviour::forceNotCut);
  EXPECT_TRUE(Vexlo::computeCuts(Vexlo::decisionsSnapshot()));
  EXPECT_EQ(Vexlo::cuts()[0]->behaviour.load(), Behaviour::forceNotCut);
}

// A cut added by hand gets its pictures from the background fetch like any candidate.
TEST_F(CutsTest, ACutAddedByHandHasItsPictures) {
  install("h264_25.mp4", {{frameTime(30), 4}});
  VexloDecisions decisions;
  decisions.set(42, Behaviour::forceCut);
  Vexlo::setDecisions(decisions);
  Vexlo::computeCuts();
  ASSERT_TRUE(VexloCutPictures::waitUntilIdle(30));
  const std::vector<VexloCutRef> cuts = Vexlo::cuts();
  ASSERT_EQ(cuts.size(), 2u);
  ASSERT_TRUE(cuts[1]->currentFrameImage() && cuts[1]->previousFrameImage());
  EXPECT_EQ(decodeFrameIndex(*cuts[1]->currentFrameImage()), 42);
  EXPECT_EQ(decodeFrameIndex(*cuts[1]->previousFrameImage()), 41);
}

TEST(VexloDecisionsTest, FramesOfTimesAndSetting) {
  EXPECT_EQ(VexloDecisions::frameOf(55 / 25.0, 25), 55);
  EXPECT_EQ(VexloDecisions::frameOf(1001.0 * 72 / 24000, 24000.0 / 1001), 72);
  EXPECT_EQ(VexloDecisions::frameOf(1.0, 0), std::nullopt);
  VexloDecisions d;
  d.set(5, Behaviour::forceCut);
  EXPECT_EQ(d.at(5), Behaviour::forceCut);
  EXPECT_EQ(d.at(6), Behaviour::threshold);
  d.set(5, Behaviour::threshold);
  EXPECT_TRUE(d.empty()) << "threshold is no decision";
}

TEST_F(CutsTest, ClipRangesAreInTimecodeAndCoverEveryFrameOnce) {
  // 50 frames at 25 fps from 01:00:00:00.
  install("prores_25_tc.mov", {{frameTime(20), 4}, {frameTime(35), 4}, {frameTime(49), 4}});
  Vexlo::computeCuts();
  const std::vector<QXTimeRange> ranges = Vexlo::segments();
  ASSERT_EQ(ranges.size(), 4u);
  const double s = 3600.0;
  EXPECT_NEAR(ranges.front().i, s, 1e-9);
  EXPECT_NEAR(ranges[1].i, s + 0.8, 1e-9);
  EXPECT_NEAR(ranges[2].i, s + 1.4, 1e-9);
  EXPECT_NEAR(ranges[3].i, s + 1.96, 1e-9) << "a cut on the last frame leaves that one frame";
  EXPECT_NEAR(ranges.back().o, s + 2.0, 1e-9);
  for (std::size_t k = 0; k + 1 < ranges.size(); ++k) {
    EXPECT_EQ(ranges[k].o, ranges[k + 1].i) << "no gap or overlap after range " << k;
    EXPECT_GT(ranges[k].length(), 0.0);
  }
  for (const VexloCutRef& cut : Vexlo::cuts()) EXPECT_DOUBLE_EQ(cut->startTime, s);
}

TEST_F(CutsTest, ScoreSortPutsTheWeakestFirst) {
  install("h264_25.mp4", {{frameTime(20), 3.5f}, {frameTime(40), 5}, {frameTime(60), 4}});
  Vexlo::computeCuts();
  Vexlo::sortCutsByScore();
  EXPECT_EQ(cutTimes(), (std::vector<double>{frameTime(20), frameTime(60), frameTime(40)}));
  Vexlo::sortCutsByTime();
  EXPECT_EQ(cutTimes(), (std::vector<double>{frameTime(20), frameTime(40), frameTime(60)}));
}

// The store here is made by hand, so the analysis kept no pictures: they come from the
// background fetch, which announces them.
TEST_F(CutsTest, CutsCarryTheirFrameAndTheOneBefore) {
  install("h264_25.mp4", {{frameTime(30), 4}, {frameTime(55), 4}, {frameTime(80), 4}});
  std::atomic<int> announced{0};
  const Notify::Token token =
      Notify::observe(VexloCutPictures::picturesKeyword, [&] { announced.fetch_add(1); });
  Vexlo::computeCuts();
  ASSERT_TRUE(VexloCutPictures::waitUntilIdle(30));
  Notify::removeObserver(token);
  EXPECT_GE(announced.load(), 1);
  const std::vector<VexloCutRef> cuts = Vexlo::cuts();
  ASSERT_EQ(cuts.size(), 3u);
  for (const VexloCutRef& cut : cuts) {
    const auto frame = std::int64_t(std::llround(cut->time * 25));
    ASSERT_TRUE(cut->currentFrameImage() && cut->previousFrameImage()) << frame;
    EXPECT_EQ(decodeFrameIndex(*cut->currentFrameImage()), frame);
    EXPECT_EQ(decodeFrameIndex(*cut->previousFrameImage()), frame - 1);
    // Small images: the list never holds full frames.
    EXPECT_LE(std::max(cut->currentFrameImage()->width(), cut->currentFrameImage()->height()), 160);
  }
}

TEST_F(CutsTest, WithoutAnAnalysisTheListIsEmpty) {
  Vexlo::setVideoUrl(fixturePath("h264_25.mp4"));
  Vexlo::computeCuts();
  Vexlo::filterSpikes();
  Vexlo::sortCutsByScore();
  EXPECT_TRUE(Vexlo::cuts().empty());
  EXPECT_TRUE(Vexlo::segments().empty());
  EXPECT_EQ(Vexlo::numberOfCuts(), 0);
}

TEST(VexloCutTest, DifferenceBlendsBothMeasures) {
  const VexloCut cut(1.0, 6.0f, 2.0f, Behaviour::threshold, std::nullopt, std::nullopt, 0.0);
  EXPECT_FLOAT_EQ(cut.getDifference(2.0f, 4.0f, 0.5f), 1.75f);
  EXPECT_FLOAT_EQ(cut.getDifference(2.0f, 4.0f, 1.0f), 3.0f);
  // The store's blend: a measure whose mean is zero drops out and the other takes it all.
  QXMovieAnalysisDeltaframe store(25, 0, 4);
  store.addDeltaframe(0.0, 2.0f, 0.0f);
  store.addDeltaframe(0.04, 4.0f, 0.0f);
  EXPECT_FLOAT_EQ(cut.getDifference(store.blend()), 2.0f);
  EXPECT_TRUE(cut.inForce());
}

}  // namespace

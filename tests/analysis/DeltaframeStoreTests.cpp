// The delta-frame store: order and replacement, maxima, lookups, means and normalised
// values (with the zero-mean rule), the fill, and the sample text.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "analysis/QXAnalysisLog.h"
#include "analysis/QXMovieAnalysisDeltaframe.h"

namespace {

using ::testing::ElementsAre;
using ::testing::FloatEq;
using ::testing::Pointwise;

std::vector<double> times(const QXMovieAnalysisDeltaframe& store) {
  std::vector<double> t;
  for (const auto& d : store.deltaframeList) t.push_back(d.time);
  return t;
}

TEST(DeltaframeStore, ReplacesASampleAtTheSameTimeAndKeepsTimeOrder) {
  QXMovieAnalysisDeltaframe store(25, 0, 4);
  store.addDeltaframe(0.12, 1, 1);
  store.addDeltaframe(0.08, 1, 1);
  store.addDeltaframe(0.08, 3, 2);
  store.addDeltaframe(0.04, 7, 0);
  store.addDeltaframe(0.2, 2, 0);
  EXPECT_THAT(times(store), ElementsAre(0.04, 0.08, 0.12, 0.2));
  EXPECT_EQ(store.getDeltaframe(0.08), QXDeltaFrame(0.08, 3, 2));
}

TEST(DeltaframeStore, MaximaAreNeverLowered) {
  QXMovieAnalysisDeltaframe store(25, 0, 4);
  store.addDeltaframe(0.04, 5, 4);
  store.addDeltaframe(0.04, 2, 1);
  EXPECT_EQ(store.maxFpo, 5.0f);
  EXPECT_EQ(store.maxColor, 4.0f);
  EXPECT_EQ(store.getDeltaframe(0.04)->fpoDifference, 2.0f);
}

TEST(DeltaframeStore, ConcurrentAddsKeepOneSamplePerTimeInOrder) {
  QXMovieAnalysisDeltaframe store(25, 0, 40);
  std::vector<std::thread> threads;
  for (int w = 0; w < 4; ++w) {
    threads.emplace_back([&store, w] {
      for (int f = 999; f >= 0; --f) store.addDeltaframe(f / 25.0, float(w), 0);
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_EQ(store.deltaframeList.size(), 1000u);
  for (int f = 0; f < 1000; ++f) EXPECT_EQ(store.deltaframeList[f].time, f / 25.0);
  EXPECT_EQ(store.maxFpo, 3.0f);
}

TEST(DeltaframeStore, PreviousAndNextLookupsStopAt1Point1FrameDurations) {
  struct Case {
    double earlier, later;  // the two samples around 1.0
    bool previousFound, nextFound;
  };
  const Case cases[] = {{0.96, 1.04, true, true}, {0.95, 1.05, false, false},
                        {0.96, 1.05, true, false}};
  for (const auto& c : cases) {
    QXMovieAnalysisDeltaframe store(25, 0, 4);
    store.addDeltaframe(c.earlier, 1, 1);
    store.addDeltaframe(1.0, 9, 9);
    store.addDeltaframe(c.later, 2, 2);
    SCOPED_TRACE(c.earlier);
    EXPECT_EQ(store.getPreviousDeltaframe(1.0).has_value(), c.previousFound);
    EXPECT_EQ(store.getNextDeltaframe(1.0).has_value(), c.nextFound);
    // The nearest lookups have no limit and never return the sample at the time itself.
    EXPECT_EQ(store.getNearestDeltaframe(1.0, true)->time, c.earlier);
    EXPECT_EQ(store.getNearestDeltaframe(1.0, false)->time, c.later);
    if (c.previousFound) {
      EXPECT_EQ(store.getPreviousDeltaframe(1.0)->time, c.earlier);
    }
  }
  QXMovieAnalysisDeltaframe empty(25, 0, 4);
  EXPECT_FALSE(empty.getNearestDeltaframe(1.0, true));
  EXPECT_FALSE(empty.getPreviousDeltaframe(1.0));
  EXPECT_FALSE(empty.getDeltaframe(1.0));
}

TEST(DeltaframeStore, MeansAndNormalisedValues) {
  QXMovieAnalysisDeltaframe store(25, 0, 0.12);
  store.addDeltaframe(0.0, 0, 0);
  store.addDeltaframe(0.04, 2, 1);
  store.addDeltaframe(0.08, 4, 3);
  EXPECT_FLOAT_EQ(store.getAverageFpoDifference(), 2.0f);
  EXPECT_FLOAT_EQ(store.getAverageColorDifference(), 4.0f / 3.0f);
  EXPECT_THAT(store.getDifferences(), Pointwise(FloatEq(), {0.0f, 0.875f, 2.125f}));
  EXPECT_FLOAT_EQ(store.getAverageDifference(), 1.0f);
  // A sample equal to the threshold is included.
  const float v = store.getDifferences()[1];
  EXPECT_THAT(times(store), ElementsAre(0.0, 0.04, 0.08));
  ASSERT_EQ(store.getDeltaframesAbove(v).size(), 2u);
  EXPECT_EQ(store.getDeltaframesAbove(v)[0].time, 0.04);
  EXPECT_EQ(store.getDeltaframesAbove(std::nextafter(v, 10.0f)).size(), 1u);
}

// With a range the means are taken over the samples inside it (ends included); the fill
// leaves the unmeasured frames outside it at zero instead of repeating a measured value.
TEST(DeltaframeStore, ARangeIsNormalisedAndFilledOnItsOwn) {
  QXMovieAnalysisDeltaframe store(25, 0, 0.4);  // frames 0..9
  store.addDeltaframe(3 / 25.0, 0, 0);          // the anchor at range.i
  store.addDeltaframe(5 / 25.0, 4, 2);
  store.addDeltaframe(6 / 25.0, 8, 4);          // range.o
  store.addDeltaframe(7 / 25.0, 30, 30);        // measured past the out point
  EXPECT_EQ(store.getAveragingCount(), 4);
  store.range = QXTimeRange{3 / 25.0, 6 / 25.0};
  EXPECT_EQ(store.getAveragingCount(), 3);
  EXPECT_FLOAT_EQ(store.getAverageFpoDifference(), 4.0f);
  EXPECT_FLOAT_EQ(store.getAverageColorDifference(), 2.0f);
  EXPECT_FLOAT_EQ(store.getAverageDifference(), 1.0f);

  store.fillMissingFrames();
  const std::vector<QXDeltaFrame> expected = {
      {0 / 25.0, 0, 0}, {1 / 25.0, 0, 0}, {2 / 25.0, 0, 0}, {3 / 25.0, 0, 0},
      {4 / 25.0, 2, 1},  // between 3 and 5, below the means
      {5 / 25.0, 4, 2},   {6 / 25.0, 8, 4}, {7 / 25.0, 30, 30},
      {8 / 25.0, 0, 0},   {9 / 25.0, 0, 0},  // not a copy of frame 7
  };
  EXPECT_EQ(store.deltaframeList, expected);
  EXPECT_FLOAT_EQ(store.getAverageFpoDifference(), 14.0f / 4.0f) << "frame 4 joins the means";
}

// A measure whose mean is zero (the detailed runs record colour 0) drops out of the blend;
// the other takes the full weight. Both zero: every value is 0. Never NaN.
TEST(DeltaframeStore, AMeasureWithZeroMeanDropsOutOfTheBlend) {
  struct Case {
    const char* name;
    std::vector<QXDeltaFrame> samples;
    std::vector<float> expected;
    float expectedAverage;
  };
  const std::vector<Case> cases = {
      {"colour zero", {{0.0, 0, 0}, {0.04, 2, 0}, {0.08, 4, 0}}, {0, 1, 2}, 1},
      {"fpo zero", {{0.0, 0, 0}, {0.04, 0, 1}, {0.08, 0, 5}}, {0, 0.5f, 2.5f}, 1},
      {"both zero", {{0.0, 0, 0}, {0.04, 0, 0}}, {0, 0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QXMovieAnalysisDeltaframe store(25, 0, 1);
    for (const auto& s : c.samples) store.addDeltaframe(s.time, s.fpoDifference, s.colorDifference);
    EXPECT_THAT(store.getDifferences(), Pointwise(FloatEq(), c.expected));
    EXPECT_FLOAT_EQ(store.getAverageDifference(), c.expectedAverage);
    EXPECT_EQ(store.getDeltaframesAbove(c.expected.back()).size(), c.expected.back() > 0 ? 1u : 2u);
  }
  // The sample's own blend stays the plain formula (NaN for a zero mean), only the store
  // decides which measures take part.
  EXPECT_TRUE(std::isnan(QXDeltaFrame(0.04, 2, 0).getDifference(2, 0, 0.5f)));
  // An empty store gives no values and a finite average.
  QXMovieAnalysisDeltaframe empty(25, 0, 1);
  EXPECT_TRUE(empty.getDifferences().empty());
  EXPECT_EQ(empty.getAverageDifference(), 0.0f);
  EXPECT_TRUE(std::isnan(empty.getAverageFpoDifference()));
}

// fpo / meanFpo * balance + colour / meanColour * (1 - balance), in float. The last two
// rows come out one unit lower in the last place when the blend is evaluated in double and
// rounded once: the accuracy figures rest on the float values.
TEST(DeltaframeStore, BlendValues) {
  struct Case {
    float fpo, color, meanFpo, meanColor, balance;
    float expected;
  };
  const Case cases[] = {
      {2, 1, 1, 1, 0.5f, 1.5f},
      {0, 3, 1, 2, 0.25f, 1.125f},
      {3, 7, 3, 2, 1.0f, 1.0f},  // all weight on the print
      {0.7f, 0.3f, 0.9f, 1.3f, 0.5f, 0x1.023024p-1f},
      {0.7f, 0.3f, 0.9f, 1.3f, 0.3f, 0x1.945948p-2f},
      {1.1f, 0.7f, 0.3f, 0.9f, 0.35f, 0x1.c9f4ap+0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fpo << " " << c.color << " balance " << c.balance);
    EXPECT_EQ(QXDeltaFrame(0.04, c.fpo, c.color).getDifference(c.meanFpo, c.meanColor, c.balance), c.expected);
  }
}

TEST(DeltaframeStore, FillWeightsTheNeighboursAndCapsAtTheMeans) {
  QXMovieAnalysisDeltaframe store(25, 0, 0.24);
  ASSERT_EQ(store.framesCount(), 6);
  store.addDeltaframe(0.0, 2, 1);
  store.addDeltaframe(0.2, 10, 5);
  store.fillMissingFrames();
  EXPECT_THAT(times(store), ElementsAre(0.0, 1 / 25.0, 2 / 25.0, 3 / 25.0, 4 / 25.0, 5 / 25.0));
  std::vector<float> fpo, color;
  for (const auto& d : store.deltaframeList) {
    fpo.push_back(d.fpoDifference);
    color.push_back(d.colorDifference);
  }
  EXPECT_THAT(fpo, Pointwise(FloatEq(), {2.0f, 6.0f, 6.0f, 5.2f, 3.6f, 10.0f}));
  EXPECT_THAT(color, Pointwise(FloatEq(), {1.0f, 3.0f, 3.0f, 2.6f, 1.8f, 5.0f}));
  EXPECT_EQ(store.maxFpo, 10.0f);
}

TEST(DeltaframeStore, FillCopiesTheOnlyNeighbourAtTheEnds) {
  QXMovieAnalysisDeltaframe store(25, 0, 0.2);  // frames 0..4
  store.addDeltaframe(0.06, 0, 0);  // an anchor between frames
  store.addDeltaframe(2 / 25.0, 4, 3);
  store.fillMissingFrames();
  ASSERT_EQ(store.deltaframeList.size(), 5u);
  // Before the anchor: its zeros; after the last sample: its values; the anchor is gone.
  EXPECT_EQ(store.deltaframeList[0], QXDeltaFrame(0.0, 0, 0));
  EXPECT_EQ(store.deltaframeList[2], QXDeltaFrame(2 / 25.0, 4, 3));
  EXPECT_EQ(store.deltaframeList[4], QXDeltaFrame(4 / 25.0, 4, 3));
  QXMovieAnalysisDeltaframe empty(25, 0, 1);
  empty.fillMissingFrames();
  EXPECT_TRUE(empty.deltaframeList.empty());
}

TEST(DeltaframeStore, DescriptionAndStrongSamplesLog) {
  EXPECT_EQ(QXDeltaFrame(0.04, 1.5f, 0).description(), "0.04;0.0;1.5");
  EXPECT_EQ(QXDeltaFrame(2.0, 25, 0.1f).description(), "2.0;0.1;25.0");

  QXMovieAnalysisDeltaframe store(25, 0, 4);
  for (int f = 0; f < 40; ++f) store.addDeltaframe(f / 25.0, f == 20 ? 100 : 1, 0);
  std::vector<std::string> lines;
  qxSetLogSink([&](std::string_view l) { lines.emplace_back(l); });
  qxSetLogEnabled(true);
  store.printStrongDeltaframes();
  qxSetLogEnabled(false);
  qxSetLogSink(nullptr);
  EXPECT_THAT(lines, ElementsAre("0.8;0.0;100.0"));
}

}  // namespace

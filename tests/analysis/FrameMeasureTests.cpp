// The per-frame sources and the pair measures on real fixture movies: cache keys, cache
// hits without decoding, the 25.0 of a missing frame, target sizes, concurrent use and the
// fetch time-out that never starts a second computation of a frame.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FixtureCatalog.h"
#include "analysis/QXAnalysisLog.h"
#include "analysis/QXMAFrameFPOAnalysis.h"
#include "analysis/QXMovieAnalysis.h"
#include "platform/image/QXImageHelper.h"
#include "platform/kit/Text.h"
#include "platform/vision/QXVision.h"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// Collects the diagnostic lines while alive.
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
  std::vector<std::string> lines() const { return lines_; }  // read once the work is done
  long count(const std::string& line) const {
    return std::count(lines_.begin(), lines_.end(), line);
  }

 private:
  std::vector<std::string> lines_;  // appended one at a time (the log serialises its sink)
};

// A fixture under another name (the pair keys carry the file name).
std::filesystem::path linkedFixture(const std::string& fixture, const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("vexlo_measures_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto link = dir / name;
  std::filesystem::remove(link);
  std::filesystem::create_symlink(std::filesystem::absolute(fixturePath(fixture)), link);
  return link;
}

QXImage gradient(int width, int height) {
  std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      auto* p = &rgb[(std::size_t(y) * width + x) * 3];
      p[0] = std::uint8_t(x * 255 / width);
      p[1] = std::uint8_t(y * 255 / height);
      p[2] = std::uint8_t((x / 16 + y / 16) % 2 ? 200 : 40);
    }
  return QXImage::fromRGB(width, height, std::move(rgb));
}

TEST(FrameMeasures, CacheKeysCarryFileNameTimesAndArgumentOrder) {
  QXMovieAnalysis analysis(linkedFixture("prores_25_tc.mov", "clip.mov"), std::nullopt);
  ASSERT_EQ(analysis.fps, 25.0);
  const float back = analysis.getDeltaFPOWithPrevious(1);
  const float forward = analysis.getDeltaFPO(analysis.getTimeForFrame(0), analysis.getTimeForFrame(1));
  const float color = analysis.getDeltaColorWithPrevious(1);
  analysis.getDeltaColor(0.0, 0.04);

  EXPECT_TRUE(analysis.precalcFPODifference.contains("QXMA_deltaFPO_clip.mov_0.04-0.0"));
  EXPECT_TRUE(analysis.precalcFPODifference.contains("QXMA_deltaFPO_clip.mov_0.0-0.04"));
  EXPECT_TRUE(analysis.precalcColorDifference.contains("QXMA_deltaColorIdx_clip.mov_0-1"));
  EXPECT_TRUE(analysis.precalcColorDifference.contains("QXMA_deltaColor_clip.mov_0.0-0.04"));
  EXPECT_EQ(analysis.precalcFPODifference.size(), 2u);
  EXPECT_EQ(back, forward);  // the distance is symmetric, yet both orders are their own entry
  // The pair caches keep the values as text too.
  const std::string dump = analysis.precalcFPODifference.dump();
  EXPECT_THAT(dump, HasSubstr("QXMA_deltaFPO_clip.mov_0.04-0.0\t" + numText(back) + "\n"));
  EXPECT_THAT(analysis.precalcColorDifference.dump(),
              HasSubstr("QXMA_deltaColorIdx_clip.mov_0-1\t" + numText(color) + "\n"));
  // Per-frame entries.
  EXPECT_TRUE(analysis.fpoAnalysis.precalcFPO->contains("FPO:0.0"));
  EXPECT_TRUE(analysis.fpoAnalysis.precalcFPO->contains("FPO:0.04"));
  EXPECT_TRUE(analysis.fpoAnalysis.precalcColorList->contains("COLORLIST:0.04"));
}

TEST(FrameMeasures, ASecondRequestIsServedWithoutAskingForAFrame) {
  QXMovieAnalysis analysis(fixturePath("h264_25.mp4"), std::nullopt);
  auto& generator = *analysis.fpoAnalysis.generator;
  const float fpo = analysis.getDeltaFPOIdx(3, 4);
  const float color = analysis.getDeltaColorIdx(3, 4);
  const auto requests = generator.imageRequests();
  EXPECT_EQ(analysis.getDeltaFPOIdx(3, 4), fpo);
  EXPECT_EQ(analysis.getDeltaColorIdx(3, 4), color);
  EXPECT_EQ(generator.imageRequests(), requests);
  // A new pair asks only for the frame not seen yet.
  analysis.getDeltaFPOIdx(4, 5);
  EXPECT_EQ(generator.imageRequests(), requests + 1);
}

TEST(FrameMeasures, FramesDecodedOnTheWayAreNotDecodedAgain) {
  QXMovieAnalysis analysis(fixturePath("h264_25.mp4"), std::nullopt);
  auto& generator = *analysis.fpoAnalysis.generator;
  analysis.getDeltaFPOIdx(0, 20);  // the reader passes frames 1 to 19
  const auto decoded = generator.framesDecoded();
  const auto requests = generator.imageRequests();
  for (int f = 1; f <= 20; ++f) analysis.getDeltaFPOWithPrevious(f);
  EXPECT_EQ(generator.framesDecoded(), decoded);
  EXPECT_EQ(generator.imageRequests(), requests);
}

// A sparse run holds the frames a reader passes on its way to a cluster's last frame: a calm
// cluster measures only its last pair, a busy one measures the held frames (with the analysis
// rectangle, as a request would) and decodes none of them again.
TEST(FrameMeasures, ClusterFramesAreMeasuredOnlyWhenTheRunAsksForThem) {
  const QXRect rect(0.0, 0.25, 0.5, 0.5);
  QXMovieUtilsImageGenerator::Options analysisReader;
  analysisReader.skipLoopFilter = true;
  const auto frame =
      QXMAFrameFPOAnalysis(fixturePath("h264_25.mp4"), std::nullopt, analysisReader).generator->image(0.4);
  ASSERT_TRUE(frame);
  for (const bool busy : {false, true}) {
    SCOPED_TRACE(busy ? "busy clusters" : "calm clusters");
    QXMovieAnalysis analysis(fixturePath("h264_25.mp4"), std::nullopt);
    analysis.setNormalizedAnalysisRect(rect);
    EXPECT_EQ(analysis.fpoAnalysis.normalizedAnalysisRect, rect);
    analysis.keepFrameCaches = true;  // to read them after the run
    auto& generator = *analysis.fpoAnalysis.generator;
    const auto decodedBefore = generator.framesDecoded();
    analysis.calcDifferencesWithSkip(20, busy ? -1.0f : 1e9f);  // frames 1..20: one cluster
    // Every frame read once, forward.
    EXPECT_EQ(generator.framesDecoded() - decodedBefore, std::uint64_t(analysis.frameN - 1));
    EXPECT_EQ(generator.seeks(), 0u);

    const auto& prints = *analysis.fpoAnalysis.precalcFPO;
    EXPECT_TRUE(prints.contains("FPO:0.76") && prints.contains("FPO:0.8"));  // the last pair
    const auto cached = prints.get("FPO:0.4");  // frame 10, inside the first cluster
    ASSERT_EQ(cached.has_value(), busy);
    if (!busy) continue;
    ASSERT_TRUE(*cached);
    const auto expected = QXMAFrameFPOAnalysis::makeFPO(*frame, rect);
    EXPECT_EQ((*cached)->expanded(), expected->expanded());
    const auto colors = analysis.fpoAnalysis.precalcColorList->get("COLORLIST:0.4");
    ASSERT_TRUE(colors);
    EXPECT_EQ(*colors, QXMAFrameFPOAnalysis::makeColorList(*frame, rect, QXSize{3, 2}));
  }
}

TEST(FrameMeasures, AMissingFrameGives25AndIsCached) {
  QXMovieAnalysis analysis(linkedFixture("h264_nocut.mp4", "clip.mp4"), std::nullopt);
  ASSERT_EQ(analysis.frameN, 40);
  LogCapture log;
  EXPECT_EQ(analysis.getDeltaFPOIdx(39, 45), 25.0f);
  EXPECT_EQ(analysis.getDeltaFPOIdx(45, 39), 25.0f);
  EXPECT_EQ(analysis.precalcFPODifference.get("QXMA_deltaFPO_clip.mp4_1.56-1.8"), 25.0f);
  EXPECT_THAT(analysis.precalcFPODifference.dump(),
              HasSubstr("QXMA_deltaFPO_clip.mp4_1.56-1.8\t25.0\n"));
  EXPECT_EQ(analysis.fpoAnalysis.getColorListForTime(1.8).size(), 0u);
  EXPECT_EQ(analysis.fpoAnalysis.getColorListForTime(1.56).size(), 6u);
  EXPECT_EQ(log.count("RETURN NIL"), 1);  // the second order found the frame's entry cached
  EXPECT_EQ(log.count("RETURN []"), 1);
  const auto requests = analysis.fpoAnalysis.generator->imageRequests();
  EXPECT_EQ(analysis.getDeltaFPOIdx(39, 45), 25.0f);
  EXPECT_EQ(analysis.fpoAnalysis.generator->imageRequests(), requests);
}

TEST(FrameMeasures, PrintTargetSizeFollowsTheWholeFrame) {
  struct Case {
    int w, h;
    QXSize expected;
  };
  const Case cases[] = {{1920, 1080, {32, 18}}, {1080, 1920, {18, 32}}, {100, 30, {32, 9}},
                        {320, 180, {32, 18}},   {32, 32, {32, 32}},     {0, 10, {0, 0}}};
  for (const auto& c : cases)
    EXPECT_EQ(QXMAFrameFPOAnalysis::fpoTargetSize(c.w, c.h), c.expected) << c.w << "x" << c.h;

  // The left half of a 1920 x 1080 frame is stretched to 32 x 18, not shrunk to 16 x 18.
  const QXImage frame = gradient(1920, 1080);
  const auto print = QXMAFrameFPOAnalysis::makeFPO(frame, QXRect(0, 0, 0.5, 1));
  const QXImage half = QXImageHelper::crop(frame, QXRect(0, 0, 960, 1080));
  const auto expected = QXVision::getFeaturePrintObservationForImage(
      *QXImageHelper::resizeImage(half, QXSize{32, 18}));
  ASSERT_TRUE(print && expected);
  EXPECT_EQ(print->expanded(), expected->expanded());
  EXPECT_EQ(QXMAFrameFPOAnalysis::makeFPO(QXImage(), std::nullopt), std::nullopt);
}

TEST(FrameMeasures, ColourListCropsToTheRectangleAndLogs) {
  QXMAFrameFPOAnalysis source(fixturePath("h264_25.mp4"), QXRect(0.25, 0.5, 0.5, 0.5));
  LogCapture log;
  const auto colors = source.getColorListForTime(0.4);
  EXPECT_EQ(colors.size(), 6u);
  const auto frame = source.generator->image(0.4);
  const QXImage crop = QXImageHelper::crop(*frame, QXRect(80, 90, 160, 90));
  EXPECT_EQ(colors, QXImageHelper::getColorList(crop, QXSize{3, 2}));
  const auto lines = log.lines();
  const std::vector<std::string> expected = {"getColorListForTime (0.4)", "getColorList (0.4)",
                                             "crop (80.0, 90.0, 160.0, 90.0)", "crop done",
                                             "getColorList DONE"};
  EXPECT_EQ(lines, expected);
}

TEST(FrameMeasures, FourThreadsGiveTheValuesOfOne) {
  const auto path = fixturePath("h264_25.mp4");
  QXMovieAnalysis one(path, std::nullopt);
  std::vector<float> fpo(100), color(100);
  for (int f = 1; f < 100; ++f) {
    fpo[f] = one.getDeltaFPOWithPrevious(f);
    color[f] = one.getDeltaColorWithPrevious(f);
  }
  QXMovieAnalysis shared(path, std::nullopt);
  // Each thread keeps its own results (NaN where it did not ask).
  std::vector<std::vector<float>> fpo4(4, std::vector<float>(100, NAN)), color4 = fpo4;
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k) {
    threads.emplace_back([&, k] {
      // Overlapping, interleaved frames in both directions.
      for (int i = 1; i < 100; ++i) {
        const int f = k % 2 ? 100 - i : i;
        if (f % 4 == k || f % 3 == 0) {
          fpo4[k][f] = shared.getDeltaFPOWithPrevious(f);
          color4[k][f] = shared.getDeltaColorWithPrevious(f);
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int k = 0; k < 4; ++k) {
    for (int f = 1; f < 100; ++f) {
      if (std::isnan(fpo4[k][f])) continue;
      EXPECT_EQ(fpo4[k][f], fpo[f]) << f;
      EXPECT_EQ(color4[k][f], color[f]) << f;
    }
  }
}

// A pair whose frame takes long to make waits for it, decodes it once and gives its value.
TEST(FrameMeasures, APairWaitsForAFrameStillBeingComputed) {
  QXMovieAnalysis analysis(fixturePath("h264_25.mp4"), std::nullopt);
  analysis.getDeltaFPOIdx(3, 4);
  std::atomic<int> seen5{0};
  analysis.setFrameListener([&](std::int64_t index, const QXImage&) {
    if (index == 5 && seen5.fetch_add(1) == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // beyond 1.5 s
  });
  LogCapture log;
  const auto requests = analysis.fpoAnalysis.generator->imageRequests();
  const auto start = std::chrono::steady_clock::now();
  const float d = analysis.getDeltaFPOIdx(4, 5);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(2500));
  EXPECT_GT(d, 0.0f);
  EXPECT_NE(d, 25.0f);
  EXPECT_EQ(seen5.load(), 1);
  EXPECT_EQ(analysis.fpoAnalysis.generator->imageRequests(), requests + 1);
  EXPECT_EQ(log.count("getFPOFor (time: 0.2)"), 1);
  analysis.setFrameListener(nullptr);
}

}  // namespace

// The pictures of the cut list: kept by the analysis for candidates that only a lower
// threshold reveals, fetched in the background for the others, and dropped when they
// belong to an analysis the session no longer holds.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "FixtureCatalog.h"
#include "analysis/QXMovieAnalysis.h"
#include "cuts/Vexlo.h"
#include "cuts/VexloCutPictures.h"
#include "platform/kit/Notify.h"
#include "platform/kit/Prefs.h"

namespace fs = std::filesystem;

namespace {

class CutPicturesTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vexlo-cut-pictures-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    prefs_setStoreFile(dir_ / "prefs.json");
    Vexlo::resetForTests();
  }
  void TearDown() override {
    VexloCutPictures::waitUntilIdle(30);
    Vexlo::resetForTests();
    prefs_setStoreFile({});
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  static void expectPicturesOf(const VexloCutRef& cut, double fps) {
    const auto frame = std::int64_t(std::llround(cut->time * fps));
    ASSERT_TRUE(cut->currentFrameImage() && cut->previousFrameImage()) << frame;
    EXPECT_EQ(decodeFrameIndex(*cut->currentFrameImage()), frame);
    EXPECT_EQ(decodeFrameIndex(*cut->previousFrameImage()), frame - 1);
  }

  fs::path dir_;
};

// In h264_25.mp4 the first shot moves at about 2.7 times the mean difference and its cuts
// lie at 3.5: lowering the threshold from 3.0 to 2.5 brings the moving shot's frames (the
// spike filter, off here, would take them for flashes).
TEST_F(CutPicturesTest, ALowerThresholdFindsItsPicturesWithoutDecoding) {
  Vexlo::updatePrefs([](VexloPrefs& p) { p.postAnalysis.filterSpikes = false; });
  const fs::path url = fixturePath("h264_25.mp4");
  Vexlo::setVideoUrl(url);
  auto analysis = std::make_shared<QXMovieAnalysis>(url, std::nullopt);
  analysis->calcDifferencesFlatMultithread(2);
  Vexlo::setAnalysis(analysis);

  Vexlo::setThreshold(3.0f);
  Vexlo::computeCuts();
  const std::size_t atDefault = Vexlo::cuts().size();
  ASSERT_EQ(atDefault, fixtureInfo("h264_25.mp4").cuts.size());

  Vexlo::setThreshold(2.5f);
  Vexlo::computeCuts();
  const std::vector<VexloCutRef> cuts = Vexlo::cuts();
  ASSERT_GT(cuts.size(), atDefault) << "the lower threshold reveals candidates";
  // Present as the rebuild returns, and neither the rebuild nor the fetch decoded a frame.
  for (const VexloCutRef& cut : cuts) expectPicturesOf(cut, 25);
  ASSERT_TRUE(VexloCutPictures::waitUntilIdle(30));
  EXPECT_EQ(analysis->frameImageDecodes(), 0u);
}

// A list built from a store made by hand has no kept pictures; the background fetch brings
// them, and the next rebuild finds them kept.
TEST_F(CutPicturesTest, MissingPicturesArriveInTheBackgroundAndStay) {
  const fs::path url = fixturePath("h264_25.mp4");
  Vexlo::setVideoUrl(url);
  auto analysis = std::make_shared<QXMovieAnalysis>(url, std::nullopt);
  analysis->deltaframes->addDeltaframe(0.0, 1, 0);
  for (std::int64_t f = 1; f < 100; ++f)
    analysis->deltaframes->addDeltaframe(double(f) / 25, f == 30 || f == 55 || f == 80 ? 40.0f : 1.0f, 0);
  Vexlo::setAnalysis(analysis);
  Vexlo::setThreshold(3.0f);

  std::atomic<int> announced{0};
  const Notify::Token token =
      Notify::observe(VexloCutPictures::picturesKeyword, [&] { announced.fetch_add(1); });
  Vexlo::computeCuts();
  ASSERT_TRUE(VexloCutPictures::waitUntilIdle(30));
  Notify::removeObserver(token);
  EXPECT_GE(announced.load(), 1);
  ASSERT_EQ(Vexlo::cuts().size(), 3u);
  for (const VexloCutRef& cut : Vexlo::cuts()) expectPicturesOf(cut, 25);

  const std::uint64_t decoded = analysis->frameImageDecodes();
  EXPECT_GT(decoded, 0u);
  Vexlo::computeCuts();
  for (const VexloCutRef& cut : Vexlo::cuts()) expectPicturesOf(cut, 25);
  ASSERT_TRUE(VexloCutPictures::waitUntilIdle(30));
  EXPECT_EQ(analysis->frameImageDecodes(), decoded) << "kept by the analysis the first time";
}

// Pictures for an analysis the session no longer holds (another video was opened) are
// neither decoded nor given to the cuts, and nothing is announced.
TEST_F(CutPicturesTest, PicturesOfAnAnalysisNoLongerOpenAreDropped) {
  const fs::path url = fixturePath("h264_25.mp4");
  auto closed = std::make_shared<QXMovieAnalysis>(url, std::nullopt);
  std::vector<VexloCutRef> cuts;
  for (std::int64_t f : {30, 55, 80})
    cuts.push_back(std::make_shared<VexloCut>(double(f) / 25, 40.0f, 0.0f, VexloCut::Behaviour::threshold,
                                              std::nullopt, std::nullopt, 0.0));
  Vexlo::setVideoUrl(fixturePath("h264_long.mp4"));
  Vexlo::setAnalysis(std::make_shared<QXMovieAnalysis>(fixturePath("h264_long.mp4"), std::nullopt));

  std::atomic<int> announced{0};
  const Notify::Token token =
      Notify::observe(VexloCutPictures::picturesKeyword, [&] { announced.fetch_add(1); });
  VexloCutPictures::request(closed, cuts);
  ASSERT_TRUE(VexloCutPictures::waitUntilIdle(30));
  Notify::removeObserver(token);
  EXPECT_EQ(announced.load(), 0);
  EXPECT_EQ(closed->frameImageDecodes(), 0u);
  for (const VexloCutRef& cut : cuts) EXPECT_FALSE(cut->currentFrameImage() || cut->previousFrameImage());
}

}  // namespace

// Variable frame rate, end to end: a file whose frames do not step at one rate is conformed
// to its nominal rate, so the cuts, their times and both FCPXML documents land on the frames
// of that rate where the picture changes. Fixtures: 24000/1001 with every third frame left
// out, and 30 fps whose timestamps jitter by up to a fifth of a frame.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "FixtureCatalog.h"
#include "analysis/QXMovieAnalysis.h"
#include "cuts/Vexlo.h"
#include "cuts/VexloCutPictures.h"
#include "platform/kit/Prefs.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> attributeValues(const std::string& text, const std::string& element,
                                         const std::string& attribute) {
  const std::regex pattern("<" + element + "[^>]* " + attribute + "=\"([^\"]+)\"");
  std::vector<std::string> values;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
    values.push_back((*it)[1]);
  return values;
}

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// "N/Ds" of frame f at rate num/den, as FCPXML writes whole frames.
std::string frameValue(std::int64_t f, const FixtureInfo& info) {
  if (f == 0) return "0s";
  const std::int64_t n = f * info.fpsDen;
  return info.fpsNum == 1 ? std::to_string(n) + "s" : std::to_string(n) + "/" + std::to_string(info.fpsNum) + "s";
}

class VariableRate : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vexlo-vfr-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    prefs_setStoreFile(dir_ / "prefs.json");
    Vexlo::resetForTests();
  }
  void TearDown() override {
    Vexlo::resetForTests();
    prefs_setStoreFile({});
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST_F(VariableRate, CutsAndBothDocumentsLandOnTheNominalFrames) {
  for (const char* name : {"h264_2398_drop.mov", "h264_30_jitter.mp4"}) {
    const FixtureInfo& info = fixtureInfo(name);
    const double rate = double(info.fpsNum) / double(info.fpsDen);
    for (bool detailed : {true, false}) {
      SCOPED_TRACE(std::string(name) + (detailed ? " detailed" : " faster"));
      const fs::path video = dir_ / name;
      fs::copy_file(fixturePath(name), video, fs::copy_options::overwrite_existing);
      Vexlo::setVideoUrl(video);
      Vexlo::setSourceVideoUrl(video);
      EXPECT_DOUBLE_EQ(Vexlo::frameRate().value_or(0), double(float(rate)));
      auto analysis = std::make_shared<QXMovieAnalysis>(video, std::nullopt);
      ASSERT_EQ(analysis->fps, rate);
      ASSERT_EQ(analysis->frameN, info.frames);
      if (detailed) {
        analysis->calcDifferencesFlat();
      } else {
        analysis->calcDifferencesWithSkip(10, 10);
      }
      Vexlo::setAnalysis(analysis);
      Vexlo::computeCuts();
      ASSERT_TRUE(VexloCutPictures::waitUntilIdle(30));

      std::vector<std::int64_t> frames;
      std::vector<std::string> expectedTimes;
      for (const VexloCutRef& cut : Vexlo::cutsInForceByTime()) {
        const auto f = std::llround(cut->time * rate);
        EXPECT_EQ(cut->time, double(f) / rate) << "on the grid";
        frames.push_back(f);
        ASSERT_TRUE(cut->currentFrameImage());
        EXPECT_EQ(decodeFrameIndex(*cut->currentFrameImage()), f) << "the new shot's first frame";
      }
      EXPECT_EQ(frames, info.cuts);
      for (std::int64_t f : info.cuts) expectedTimes.push_back(frameValue(f, info));

      ASSERT_TRUE(Vexlo::exportMarkers());
      const std::string markers = readFile(*Vexlo::exportUrl());
      EXPECT_EQ(attributeValues(markers, "marker", "start"), expectedTimes) << markers;

      ASSERT_TRUE(Vexlo::exportTimeline());
      const std::string timeline = readFile(*Vexlo::exportUrl());
      std::vector<std::string> offsets = attributeValues(timeline, "asset-clip", "offset");
      ASSERT_FALSE(offsets.empty()) << timeline;
      EXPECT_EQ(offsets.front(), "0s");
      offsets.erase(offsets.begin());
      EXPECT_EQ(offsets, expectedTimes) << timeline;
      Vexlo::resetForTests();
    }
  }
}

}  // namespace

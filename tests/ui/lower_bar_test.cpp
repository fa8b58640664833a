// The lower bar on real fixture movies: In/Out into the session and onto the labels in the
// timecode pane's terms, the export's refusals, a written file the FCPXML checker accepts,
// and what "open immediately" launches.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>

#include "FixtureCatalog.h"
#include "UiTestSupport.h"
#include "analysis/QXMovieAnalysis.h"
#include "controllers/MainWindow.h"
#include "controllers/Vexlo_LowerBarVC.h"
#include "controllers/Vexlo_VideoCanvasVC.h"
#include "cuts/Vexlo.h"
#include "platform/kit/Files.h"
#include "timeline/QXTimeCodeVC.h"
#include "timeline/Vexlo_TimelineVC.h"
#include "views/QXVideoCanvas.h"

using testing::HasSubstr;

namespace {

class LowerBar : public testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<MainWindow>();
    window_->show();
    bar_ = window_->lowerBar();
    bar_->setLauncher([this](const std::string& program, const std::vector<std::string>& args) {
      launched_.push_back(program);
      launched_.insert(launched_.end(), args.begin(), args.end());
    });
  }
  void TearDown() override {
    window_.reset();
    uitest::pumpFor(0.05);
  }

  bool open(const std::filesystem::path& url) {
    QSignalSpy opened(window_->videoPane(), &Vexlo_VideoCanvasVC::videoOpened);
    window_->videoPane()->openVideo(url);
    return uitest::pumpUntil([&] { return opened.count() > 0; }, 20);
  }

  // Opens a copy of the 25 fps fixture at `video` and installs its detailed analysis.
  bool openAnalysedCopy(const std::filesystem::path& video) {
    std::filesystem::copy_file(fixturePath("h264_25.mp4"), video);
    if (!open(video)) return false;
    auto analysis = std::make_shared<QXMovieAnalysis>(video, std::nullopt);
    analysis->calcDifferencesFlat();
    Vexlo::setAnalysis(analysis);
    Vexlo::computeCuts();
    return true;
  }

  // Seeks and waits until the player is there.
  void seekTo(double seconds) {
    sharedVideoCanvas()->goToTime(seconds);
    uitest::pumpUntil([&] { return std::abs(sharedVideoCanvas()->getCurrentTime() - seconds) < 1e-3; });
  }

  // Presses Export and waits for its answer.
  bool exportNow() {
    QSignalSpy finished(bar_, &Vexlo_LowerBarVC::exportFinished);
    bar_->btnExportPressed();
    if (!bar_->isExporting()) return false;
    uitest::pumpUntil([&] { return finished.count() > 0; }, 20);
    return finished.count() == 1 && finished.at(0).at(0).toBool();
  }

  uitest::ServicesScope scope_;
  std::unique_ptr<MainWindow> window_;
  Vexlo_LowerBarVC* bar_ = nullptr;
  std::vector<std::string> launched_;
};

TEST_F(LowerBar, InAndOutSetTheRangeAndLabelsInTimecode) {
  bar_->refresh();
  EXPECT_EQ(bar_->lblIn()->text(), "00:00:00:00");
  ASSERT_TRUE(open(fixturePath("prores_25_tc.mov")));  // 50 frames at 25 fps from 01:00:00:00
  bar_->refresh();
  EXPECT_EQ(bar_->lblIn()->text(), "01:00:00:00");
  EXPECT_EQ(bar_->lblOut()->text(), "01:00:01:24") << "the last frame, not the time past it";

  seekTo(0.4);
  bar_->btnSetInPressed();
  seekTo(1.2);
  bar_->btnSetOutPressed();
  ASSERT_TRUE(Vexlo::analysisRange());
  EXPECT_NEAR(Vexlo::analysisRange()->i, 0.4, 1e-9);
  EXPECT_NEAR(Vexlo::analysisRange()->o, 1.2, 1e-9);
  // The range keeps the start timecode on the labels, as the timecode pane shows it.
  EXPECT_EQ(bar_->lblIn()->text(), "01:00:00:10");
  EXPECT_EQ(bar_->lblOut()->text(), "01:00:01:05");
  EXPECT_EQ(sharedTimelineVC()->inOutRange(), Vexlo::analysisRange());
}

TEST_F(LowerBar, DropFrameMovieShowsDropFrameTimecodes) {
  ASSERT_TRUE(open(fixturePath("h264_2997_df.mov")));
  bar_->refresh();
  EXPECT_EQ(bar_->lblIn()->text(), "01:00:00;00");
  ASSERT_TRUE(uitest::pumpUntil([] { return sharedTimeCodeVC()->text() == "01:00:00;00"; }));
  ASSERT_TRUE(open(fixturePath("h264_2997_ndf.mov")));
  bar_->refresh();
  EXPECT_EQ(bar_->lblIn()->text(), "01:00:00:00");
}

TEST_F(LowerBar, ExportRefusesWithoutVideoOrAnalysis) {
  bar_->btnExportPressed();
  ASSERT_TRUE(open(fixturePath("h264_25.mp4")));
  bar_->btnExportPressed();
  const std::vector<uitest::Alert> alerts = scope_.services().alerts();
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0].message, "Warning");
  EXPECT_EQ(alerts[0].text, "No video.");
  EXPECT_EQ(alerts[1].message, "Warning");
  EXPECT_EQ(alerts[1].text, "Video not yet analyzed.");
  EXPECT_TRUE(scope_.services().notifications().empty());
}

TEST_F(LowerBar, ExportWritesACheckedFileAndOpensIt) {
  uitest::TempDir dir;
  const std::filesystem::path video = dir.path() / "clip & cut.mp4";
  ASSERT_TRUE(openAnalysedCopy(video));
  ASSERT_EQ(Vexlo::numberOfCuts(), 3);

  for (bool markers : {true, false}) {
    Vexlo::updatePrefs([&](VexloPrefs& p) {
      p.export_.export_ = markers ? VexloPrefs::Export::Kind::markers : VexloPrefs::Export::Kind::timeline;
      p.export_.openImmediatelyInFCPX = !markers;
    });
    launched_.clear();
    scope_.services().clear();
    ASSERT_TRUE(exportNow()) << markers;
    const std::filesystem::path file = dir.path() / "clip & cut.fcpxml";
    ASSERT_TRUE(std::filesystem::exists(file));
    const std::vector<uitest::Alert> notes = scope_.services().notifications();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].message, "Successfully Exported");
    EXPECT_EQ(notes[0].text, "Vexlo Completed Export of Video File: clip & cut.mp4.fcpxml.");
    if (markers) {
      EXPECT_TRUE(launched_.empty());
    } else {
      EXPECT_EQ(launched_, (std::vector<std::string>{Vexlo_LowerBarVC::kOpenProgram, fu_fileURLString(file)}));
    }
    const char* shared = std::getenv("VEXLO_SHARED");
    const std::filesystem::path check =
        shared ? std::filesystem::path(shared) / "tools" / "fcpxml-check" / "check" : "";
    if (!check.empty() && std::filesystem::exists(check)) {
      const ShellResult result = shell(check.string(), {file.string()});
      EXPECT_EQ(result.exitStatus, 0) << result.output;
      EXPECT_THAT(result.output, HasSubstr("0 error(s)"));
    }
  }
}

TEST_F(LowerBar, ExportWritesTheChosenFormat) {
  uitest::TempDir dir;
  const std::filesystem::path video = dir.path() / "clip.mp4";
  ASSERT_TRUE(openAnalysedCopy(video));
  Vexlo::updatePrefs([](VexloPrefs& p) {
    p.export_.format = VexloPrefs::Export::Format::edl;
    p.export_.export_ = VexloPrefs::Export::Kind::timeline;
  });
  ASSERT_TRUE(exportNow());
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "clip.edl"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "clip.fcpxml"));
  ASSERT_EQ(scope_.services().notifications().size(), 1u);
  EXPECT_EQ(scope_.services().notifications()[0].text, "Vexlo Completed Export of Video File: clip.mp4.edl.");
}

TEST_F(LowerBar, FailedExportIsReportedAndNothingIsPosted) {
  uitest::TempDir dir;
  const std::filesystem::path video = dir.path() / "clip.mp4";
  ASSERT_TRUE(openAnalysedCopy(video));
  // A folder where the file should go: the write cannot replace it.
  std::filesystem::create_directories(dir.path() / "clip.fcpxml");
  EXPECT_FALSE(exportNow());
  const std::vector<uitest::Alert> alerts = scope_.services().alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].message, "Warning");
  EXPECT_THAT(alerts[0].text, HasSubstr("clip.fcpxml"));
  EXPECT_TRUE(scope_.services().notifications().empty());
  EXPECT_TRUE(launched_.empty());
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "clip.fcpxml"));
}

// A link in the export's place that leads to the video: the export is refused with that
// reason (no hint about the folder) and the video keeps its bytes.
TEST_F(LowerBar, AnExportNeverWritesOverTheVideoThroughALink) {
  uitest::TempDir dir;
  const std::filesystem::path video = dir.path() / "clip.mp4";
  ASSERT_TRUE(openAnalysedCopy(video));
  const std::uintmax_t size = std::filesystem::file_size(video);
  std::filesystem::create_symlink("clip.mp4", dir.path() / "clip.fcpxml");
  EXPECT_FALSE(exportNow());
  const std::vector<uitest::Alert> alerts = scope_.services().alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].text, "Vexlo could not write \u201cclip.fcpxml\u201d: it is the input file itself (the same "
                            "file under this name), which is never written over.");
  EXPECT_EQ(std::filesystem::file_size(video), size);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "clip.fcpxml"));
  EXPECT_TRUE(scope_.services().notifications().empty());
}

}  // namespace

// Every jump of the review lands on the frame its timecode names: the cuts (Up/Down), the
// cut list's rows, the graph's bars, whole seconds, analysed frames, start and end, on
// fixtures at 23.976, 25, 29.97 (non-drop and drop frame) and 59.94 fps with B-frames. The
// fixtures burn each frame's index into the picture, so the pixels the video pane paints
// say which frame is shown; they are also compared with the frame the media layer decodes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <QImage>
#include <QListWidget>
#include <QMouseEvent>
#include <QSignalSpy>

#include "FixtureCatalog.h"
#include "UiTestSupport.h"
#include "analysis/QXMovieAnalysis.h"
#include "analysis/QXMovieAnalysisDeltaframe.h"
#include "controllers/AppCommands.h"
#include "controllers/MainWindow.h"
#include "controllers/Vexlo_CutListVC.h"
#include "controllers/Vexlo_DifferenceBarsVC.h"
#include "controllers/Vexlo_LowerBarVC.h"
#include "controllers/Vexlo_VideoCanvasVC.h"
#include "cuts/Vexlo.h"
#include "platform/kit/Text.h"
#include "platform/media/FrameImage.h"
#include "platform/media/MU.h"
#include "platform/media/Player.h"
#include "timeline/QXFilmStripWAudioClip.h"
#include "timeline/QXTimeCodeVC.h"
#include "timeline/Vexlo_TimelineVC.h"
#include "views/PictureGeometry.h"
#include "views/PlayerView.h"
#include "views/QXDatagramView.h"
#include "views/QXVideoCanvas.h"

namespace {

class FrameJumps : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    VexloPrefs::defaults().save();
    Vexlo::resetForTests();
    Vexlo::updatePrefs([](VexloPrefs& p) {
      p.analysis.analysis = VexloPrefs::Analysis::Method::detailed;
      p.analysis.multithread = false;
    });
    window_ = std::make_unique<MainWindow>();
    window_->resize(1100, 800);
    window_->show();
    info_ = fixtureInfo(GetParam());
  }
  void TearDown() override {
    Vexlo_CutListVC::closeCutList();
    window_.reset();
    uitest::pumpFor(0.1);
  }

  bool openAndAnalyse() {
    QSignalSpy opened(window_->videoPane(), &Vexlo_VideoCanvasVC::videoOpened);
    window_->videoPane()->openVideo(fixturePath(info_.name));
    if (!uitest::pumpUntil([&] { return opened.count() > 0; }, 20)) return false;
    // The analysis the Analyze button runs, without its H.264 prompt.
    scope_.services().setAnswer(2);
    QSignalSpy finished(window_->differenceBars(), &Vexlo_DifferenceBarsVC::analysisFinished);
    window_->differenceBars()->btnAnalyzePressed();
    uitest::pumpUntil([&] { return finished.count() > 0; }, 60);
    return finished.count() == 1 && finished.at(0).at(0).toBool();
  }

  QXVideoCanvas* canvas() const { return sharedVideoCanvas(); }
  media::Player& player() const { return *canvas()->player(); }
  void trigger(const char* command) { window_->commands()->action(command)->trigger(); }

  // Waits for the exact frame of the last jump to be on show.
  std::shared_ptr<const media::PlayerFrame> settled() {
    PlayerView* view = canvas()->playerView();
    uitest::pumpUntil([&] {
      auto f = view->shownFrame();
      return f && f->exact && f->generation == player().generation();
    });
    return view->shownFrame();
  }

  // The index burnt into the picture the pane paints now.
  std::optional<std::int64_t> paintedIndex() const {
    PlayerView* view = canvas()->playerView();
    const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB888);
    const QXRect fit = PictureGeometry::fit(view->width(), view->height(), view->displayRatio());
    const QRect picture(int(std::ceil(fit.minX())), int(std::ceil(view->height() - fit.maxY())),
                        int(std::floor(fit.width())) - 1, int(std::floor(fit.height())) - 1);
    const QImage part = shot.copy(picture);
    std::vector<std::uint8_t> rgb;
    rgb.reserve(std::size_t(part.width()) * part.height() * 3);
    for (int y = 0; y < part.height(); ++y) {
      const uchar* line = part.constScanLine(y);
      rgb.insert(rgb.end(), line, line + part.width() * 3);
    }
    return decodeFrameIndex(QXImage::fromRGB(part.width(), part.height(), std::move(rgb)));
  }

  std::string timecodeOf(std::int64_t frame) const {
    return tc_getHHMMSSFF(player().frameTime(frame) + info_.startTime, player().frameRate(),
                          info_.timecode.find(';') != std::string::npos);
  }

  // The picture shown, painted and decoded, and the timecode all name `frame`.
  void expectShows(std::int64_t frame, const std::string& how) {
    SCOPED_TRACE(how + " to frame " + std::to_string(frame));
    const auto shown = settled();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->index, frame);
    EXPECT_EQ(canvas()->currentFrame(), frame);
    EXPECT_EQ(paintedIndex(), frame) << "the pixels painted";
    const std::optional<QXImage> decoded = MU::getFrameImage(player().url(), player().frameTime(frame));
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(media::imageFromFrame(shown->frame.get()).rgb() == decoded->rgb())
        << "the pixels of the decoded frame";
    const QString expected = QString::fromStdString(timecodeOf(frame));
    EXPECT_TRUE(uitest::pumpUntil([&] { return sharedTimeCodeVC()->text() == expected; }, 2))
        << sharedTimeCodeVC()->text().toStdString() << " instead of " << expected.toStdString();
  }

  uitest::ServicesScope scope_;
  std::unique_ptr<MainWindow> window_;
  FixtureInfo info_;
};

TEST_P(FrameJumps, CutsRowsAndBarsShowTheCutFrame) {
  ASSERT_TRUE(openAndAnalyse());
  std::vector<std::int64_t> found;
  for (const VexloCutRef& cut : Vexlo::cutsInForceByTime()) found.push_back(*canvas()->frameOfTime(cut->time));
  ASSERT_EQ(found, info_.cuts) << "the analysis finds the fixture's cuts";

  // Down from the start through every cut, then Up back.
  canvas()->goToStart();
  expectShows(0, "Home");
  for (std::int64_t cut : info_.cuts) {
    trigger("nextCut");
    expectShows(cut, "Down");
  }
  for (auto it = info_.cuts.rbegin() + 1; it != info_.cuts.rend(); ++it) {
    trigger("previousCut");
    expectShows(*it, "Up");
  }

  // The cut list's rows (in time order).
  Vexlo_CutListVC::showCutList();
  ASSERT_TRUE(uitest::pumpUntil([] { return Vexlo_CutListVC::shownCutListVC() != nullptr; }));
  Vexlo_CutListVC* list = Vexlo_CutListVC::shownCutListVC();
  ASSERT_TRUE(uitest::pumpUntil([&] { return list->numberOfRows() == int(info_.cuts.size()); }));
  canvas()->goToStart();
  for (int row = 0; row < list->numberOfRows(); ++row) {
    list->tblCutList()->setCurrentRow(row);
    expectShows(info_.cuts[std::size_t(row)], "row " + std::to_string(row));
  }

  // A click on the amber bar of each cut.
  Vexlo_DifferenceBarsVC* bars = window_->differenceBars();
  QXDatagramView* graph = bars->viwHistogram();
  uitest::pumpFor(0.1);  // the overlays are placed after the layout
  for (const VexloCutRef& cut : Vexlo::cutsInForceByTime()) {
    const std::optional<int> bar = bars->barIndexForTime(cut->time);
    ASSERT_TRUE(bar);
    const std::optional<QXRect> r = graph->barRect(*bar);
    ASSERT_TRUE(r);
    const QPoint inGraph(int(std::lround(r->minX() + r->width() / 2)), graph->height() / 2);
    const QPointF at = graph->mapTo(bars, inGraph);
    QMouseEvent press(QEvent::MouseButtonPress, at, bars->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bars, &press);
    expectShows(*canvas()->frameOfTime(cut->time), "a click on its bar");
  }
}

TEST_P(FrameJumps, StartEndSecondsAndAnalysedFramesAreWholeFrames) {
  ASSERT_TRUE(openAndAnalyse());
  const std::int64_t last = info_.frames - 1;
  trigger("goEnd");
  expectShows(last, "End");
  // The Out label names the last frame too, not the time one frame past it.
  window_->lowerBar()->refresh();
  EXPECT_EQ(window_->lowerBar()->lblOut()->text().toStdString(), timecodeOf(last));
  trigger("goStart");
  expectShows(0, "Home");

  // Analysed frames one by one from the start: frame 1, 2, 3, then back.
  for (std::int64_t f = 1; f <= 3; ++f) {
    trigger("nextAnalysed");
    expectShows(f, "Alt+Right");
  }
  trigger("previousAnalysed");
  expectShows(2, "Alt+Left");

  // Whole timecode seconds from the start: a second is the nominal frames per second.
  trigger("goStart");
  settled();
  const std::int64_t second = std::llround(player().frameRate());
  const int steps = int(std::clamp<std::int64_t>(last / second - 1, 1, 8));
  for (int i = 0; i < steps; ++i) trigger("forwardSecond");
  expectShows(steps * second, "Shift+Right");
  trigger("nextFrame");
  expectShows(steps * second + 1, "Right after Shift+Right");
  trigger("backSecond");
  expectShows((steps - 1) * second + 1, "Shift+Left");
}

// A click on the strip, anywhere inside a frame's period, shows that frame and names it.
TEST_P(FrameJumps, AClickOnTheStripShowsTheFrameItsTimecodeNames) {
  QSignalSpy opened(window_->videoPane(), &Vexlo_VideoCanvasVC::videoOpened);
  window_->videoPane()->openVideo(fixturePath(info_.name));
  ASSERT_TRUE(uitest::pumpUntil([&] { return opened.count() > 0; }, 20));
  Vexlo_TimelineVC* timeline = window_->timeline();
  QXFilmStripWAudioClip* clip = timeline->viwClip();
  ASSERT_TRUE(uitest::pumpUntil([&] { return clip->range().has_value(); }));
  for (const std::int64_t cut : info_.cuts) {
    for (double within : {0.0, 0.5}) {
      const double t = player().frameTime(cut) + within / player().frameRate();
      // Half a pixel either way is a few hundredths of a frame here: aim at the time itself.
      const QPointF at(clip->x() + t / clip->range()->o * clip->width(), clip->y() + clip->height() / 2.0);
      QMouseEvent press(QEvent::MouseButtonPress, at, timeline->mapToGlobal(at), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(timeline, &press);
      const auto shown = settled();
      ASSERT_TRUE(shown);
      if (within > 0) {
        EXPECT_EQ(shown->index, cut) << "the middle of its period";
      }
      EXPECT_EQ(paintedIndex(), shown->index);
      EXPECT_EQ(canvas()->currentFrame(), shown->index);
      const QString named = QString::fromStdString(timecodeOf(shown->index));
      EXPECT_TRUE(uitest::pumpUntil([&] { return sharedTimeCodeVC()->text() == named; }, 2))
          << "the timecode names the frame shown at " << t;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, FrameJumps,
                         testing::Values("h264_2398.mp4", "h264_25.mp4", "h264_2997_ndf.mov",
                                         "h264_2997_df.mov", "h264_5994.mp4"),
                         [](const auto& p) {
                           std::string n = p.param;
                           std::replace_if(n.begin(), n.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return n;
                         });

}  // namespace

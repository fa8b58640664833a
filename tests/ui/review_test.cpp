// Reviewing the results on real fixture movies through the main window: Analyze with its
// H.264 prompt, the graph's labels, the cut list's rows and behaviour buttons, sorting,
// the live threshold, aborting, the transcode; and the settings panes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <new>

#include <QApplication>
#include <QColor>
#include <QDoubleSpinBox>
#include <QMouseEvent>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include "FixtureCatalog.h"
#include "UiTestSupport.h"
#include "analysis/QXMovieAnalysis.h"
#include "analysis/QXMovieAnalysisDeltaframe.h"
#include "controllers/AppCommands.h"
#include "controllers/CutListRebuilder.h"
#include "controllers/MainWindow.h"
#include "controllers/VXPrefs_AnalysisVC.h"
#include "controllers/VXPrefs_ExportVC.h"
#include "controllers/VXPrefs_PostAnalysisVC.h"
#include "controllers/Vexlo_CutListCell.h"
#include "controllers/Vexlo_CutListVC.h"
#include "controllers/Vexlo_DifferenceBarsVC.h"
#include "controllers/Vexlo_LiveThresholdSelectorVC.h"
#include "controllers/Vexlo_ProgressVC.h"
#include "timeline/TimelineMarks.h"
#include "timeline/Vexlo_TimelineVC.h"
#include "views/QXDatagramView.h"
#include "controllers/Vexlo_VideoCanvasVC.h"
#include "views/QXVideoCanvas.h"
#include "views/Theme.h"
#include "platform/media/Player.h"
#include "cuts/Vexlo.h"
#include "cuts/VexloCutPictures.h"
#include "platform/kit/Notify.h"
#include "views/QXThresholdView.h"

using testing::HasSubstr;

namespace {

// Counts the posts of a keyword on the bus.
class KeywordCounter {
 public:
  explicit KeywordCounter(const char* keyword)
      : token_(Notify::observe(keyword, [this] { ++count_; })) {}
  ~KeywordCounter() { Notify::removeObserver(token_); }
  int count() const { return count_; }

 private:
  std::atomic<int> count_{0};
  Notify::Token token_;
};

class Review : public testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<MainWindow>();
    window_->resize(1100, 800);
    window_->show();
    bars_ = window_->differenceBars();
    // Each test starts from the default settings, whatever an earlier one saved.
    VexloPrefs::defaults().save();
    Vexlo::resetForTests();
    Vexlo::updatePrefs([](VexloPrefs& p) {
      p.analysis.analysis = VexloPrefs::Analysis::Method::detailed;
      p.analysis.multithread = false;
    });
  }
  void TearDown() override {
    Vexlo_CutListVC::closeCutList();
    window_.reset();
    uitest::pumpFor(0.1);
  }

  bool open(const std::filesystem::path& url) {
    QSignalSpy opened(window_->videoPane(), &Vexlo_VideoCanvasVC::videoOpened);
    window_->videoPane()->openVideo(url);
    return uitest::pumpUntil([&] { return opened.count() > 0; }, 20);
  }

  // Presses Analyze and waits for the results (answer: the H.264 prompt's button).
  bool analyse(int answer = 2) {
    scope_.services().setAnswer(answer);
    QSignalSpy finished(bars_, &Vexlo_DifferenceBarsVC::analysisFinished);
    bars_->btnAnalyzePressed();
    uitest::pumpUntil([&] { return finished.count() > 0; }, 60);
    return finished.count() == 1 && finished.at(0).at(0).toBool();
  }

  Vexlo_CutListVC* waitForCutList() {
    uitest::pumpUntil([] { return Vexlo_CutListVC::shownCutListVC() != nullptr; }, 5);
    return Vexlo_CutListVC::shownCutListVC();
  }

  uitest::ServicesScope scope_;
  std::unique_ptr<MainWindow> window_;
  Vexlo_DifferenceBarsVC* bars_ = nullptr;
};

// A row whose cut has no pictures yet shows neutral tiles, and the pictures once the
// background fetch announces them.
TEST_F(Review, ACutListRowShowsPicturesThatArriveLater) {
  ASSERT_TRUE(open(fixturePath("h264_25.mp4")));
  ASSERT_TRUE(analyse());
  Vexlo_CutListVC::showCutList();
  Vexlo_CutListVC* list = waitForCutList();
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(uitest::pumpUntil([&] { return list->numberOfRows() == 3; }));
  const VexloCutRef kept = Vexlo::cuts()[0];
  ASSERT_TRUE(kept->hasFrameImages());
  auto late = std::make_shared<VexloCut>(kept->time, kept->deltaFPO, kept->deltaColor,
                                         VexloCut::Behaviour::threshold, std::nullopt, std::nullopt,
                                         kept->startTime);
  Vexlo::setCuts({late});
  list->reloadData();
  ASSERT_EQ(list->numberOfRows(), 1);
  const auto centre = [&] {
    const QImage image = list->cellAt(0)->imgCurrentFrame()->pixmap().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
  };
  const QColor tile = centre();
  EXPECT_EQ(tile, QColor(0x2b, 0x2b, 0x2b)) << "a neutral tile while the picture is missing";

  late->fillFrameImages(kept->currentFrameImage(), kept->previousFrameImage());
  Notify::notify(VexloCutPictures::picturesKeyword);
  EXPECT_TRUE(uitest::pumpUntil([&] { return centre() != tile; })) << "the picture replaces the tile";
}

TEST_F(Review, AnalyzeFillsGraphLabelsAndCutList) {
  ASSERT_TRUE(open(fixturePath("h264_25.mp4")));  // cuts at frames 30, 55 and 80
  EXPECT_EQ(bars_->state(), Vexlo_DifferenceBarsVC::State::videoOpen);
  EXPECT_EQ(bars_->lblCutsN()->text(), "Cuts: -");
  ASSERT_TRUE(analyse());
  // H.264: the prompt came first.
  ASSERT_FALSE(scope_.services().alerts().empty());
  EXPECT_THAT(scope_.services().alerts()[0].text, HasSubstr("compressed codec"));
  EXPECT_EQ(bars_->state(), Vexlo_DifferenceBarsVC::State::analysed);
  EXPECT_FALSE(bars_->btnAnalyze()->isVisible());
  EXPECT_TRUE(bars_->btnCutList()->isVisible());
  EXPECT_EQ(bars_->lblFramesN()->text(), "Frames: 100");
  ASSERT_TRUE(uitest::pumpUntil([&] { return bars_->lblCutsN()->text() == "Cuts: 3"; }));
  EXPECT_EQ(bars_->lblThreshold()->text(), "Threshold: 300%");

  Vexlo_CutListVC* list = waitForCutList();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->numberOfRows(), int(Vexlo::cuts().size()));
  ASSERT_EQ(list->numberOfRows(), 3);
  Vexlo_CutListCell* cell = list->cellAt(1);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->lblTimecode()->text(), "00:00:02:05");  // frame 55 at 25 fps
  EXPECT_FALSE(cell->imgCurrentFrame()->pixmap().isNull());
  EXPECT_EQ(cell->behaviourImage(0), "Vexlo_CutBehavior_00003");
  EXPECT_EQ(cell->behaviourImage(2), "Vexlo_CutBehavior_00002");

  // A behaviour button changes the shared cut and posts, also when already selected.
  KeywordCounter changed(Vexlo_CutListVC::cutChangedKeyword);
  cell->btnBehaviorPressed(0);
  EXPECT_EQ(changed.count(), 1);
  cell->btnBehaviorPressed(2);
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(Vexlo::cuts()[1]->behaviour.load(), VexloCut::Behaviour::forceNotCut);
  EXPECT_EQ(cell->behaviourImage(2), "Vexlo_CutBehavior_00005");
  ASSERT_TRUE(uitest::pumpUntil([&] { return bars_->lblCutsN()->text() == "Cuts: 2"; }));
  EXPECT_EQ(Vexlo::numberOfCuts(), 2);

  // Keys: 3 on the selected row forces it out, 1 gives it back to the threshold.
  list->tblCutList()->setCurrentRow(0);
  list->setSelectedBehaviour(2);
  EXPECT_EQ(Vexlo::cuts()[0]->behaviour.load(), VexloCut::Behaviour::forceNotCut);
  list->setSelectedBehaviour(0);
  EXPECT_EQ(Vexlo::cuts()[0]->behaviour.load(), VexloCut::Behaviour::threshold);
}

// The cut list is a window of its own: Escape closes it, and the commands with Ctrl (export,
// analyze, settings...) reach the application from it; the plain keys stay the main window's.
TEST_F(Review, TheCutListClosesOnEscapeAndTheCtrlCommandsWorkFromIt) {
  ASSERT_TRUE(open(fixturePath("h264_25.mp4")));
  ASSERT_TRUE(analyse());
  Vexlo_CutListVC* list = waitForCutList();
  ASSERT_NE(list, nullptr);
  QShortcut* escape = nullptr;
  for (QShortcut* shortcut : list->findChildren<QShortcut*>())
    if (shortcut->key() == QKeySequence(Qt::Key_Escape)) escape = shortcut;
  ASSERT_NE(escape, nullptr);
  emit escape->activated();
  EXPECT_FALSE(list->isVisible());

  AppCommands* commands = window_->commands();
  for (const char* name : {"export", "analyze", "cutList", "settings", "open", "quit"})
    EXPECT_EQ(commands->action(name)->shortcutContext(), Qt::ApplicationShortcut) << name;
  for (const char* name : {"playPause", "nextCut", "in"})
    EXPECT_EQ(commands->action(name)->shortcutContext(), Qt::WindowShortcut) << name;
}

// Sorted by difference, closed and opened again: the checked button is still the order of
// the rows, and the theme sets the checked button apart. With the list focused, the
// transport keys move the player as in the main window.
TEST_F(Review, TheCutListReopensInItsOrderAndTakesTheTransportKeys) {
  ASSERT_TRUE(open(fixturePath("h264_long.mp4")));
  ASSERT_TRUE(analyse());
  Vexlo_CutListVC* list = waitForCutList();
  ASSERT_NE(list, nullptr);
  list->btnSortPressed(1);
  Vexlo_CutListVC::closeCutList();
  ASSERT_TRUE(uitest::pumpUntil([] { return Vexlo_CutListVC::shownCutListVC() == nullptr; }));
  Vexlo::sortCutsByTime();  // whatever else reordered the session's list meanwhile
  Vexlo_CutListVC::showCutList();
  list = waitForCutList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->sortBy(), Vexlo_CutListVC::SortBy::delta);
  EXPECT_TRUE(list->btnByDelta()->isChecked());
  EXPECT_FALSE(list->btnByTime()->isChecked());
  std::vector<float> shown;
  const auto blend = Vexlo::analysis()->deltaframes->blend();
  for (const VexloCutRef& c : Vexlo::cuts()) shown.push_back(c->getDifference(blend));
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << "the rows follow the checked button";
  EXPECT_EQ(list->numberOfRows(), int(shown.size()));

  {
    // The application's theme tells the checked button from the other one.
    const QPalette palette = qApp->palette();
    const QString sheet = qApp->styleSheet();
    Theme::apply(*qApp);
    uitest::pumpFor(0.05);
    const QImage on = list->btnByDelta()->grab().toImage();
    const QImage off = list->btnByTime()->grab().toImage();
    EXPECT_NE(on.pixelColor(on.width() / 2, 2), off.pixelColor(off.width() / 2, 2));
    EXPECT_NE(on.pixelColor(1, on.height() / 2), off.pixelColor(1, off.height() / 2));
    qApp->setStyleSheet(sheet);
    qApp->setPalette(palette);
  }

  // Keys typed into the focused list.
  list->activateWindow();
  list->tblCutList()->setFocus();
  ASSERT_TRUE(QTest::qWaitForWindowActive(list));
  QXVideoCanvas* canvas = sharedVideoCanvas();
  canvas->goToFrame(100);
  QTest::keyClick(list->tblCutList(), Qt::Key_Right);
  EXPECT_TRUE(uitest::pumpUntil([&] { return canvas->currentFrame() == 101; }, 2)) << "Right";
  QTest::keyClick(list->tblCutList(), Qt::Key_Left);
  QTest::keyClick(list->tblCutList(), Qt::Key_Left);
  EXPECT_TRUE(uitest::pumpUntil([&] { return canvas->currentFrame() == 99; }, 2)) << "Left";
  QTest::keyClick(list->tblCutList(), Qt::Key_I);
  ASSERT_TRUE(Vexlo::analysisRange());
  EXPECT_DOUBLE_EQ(Vexlo::analysisRange()->i, canvas->player()->frameTime(99)) << "I";
  canvas->goToFrame(300);
  uitest::pumpUntil([&] { return canvas->currentFrame() == 300; }, 2);
  QTest::keyClick(list->tblCutList(), Qt::Key_O);
  EXPECT_DOUBLE_EQ(Vexlo::analysisRange()->o, canvas->player()->frameTime(300)) << "O";
  QTest::keyClick(list->tblCutList(), Qt::Key_Space);
  EXPECT_TRUE(canvas->isPlaying()) << "Space";
  QTest::keyClick(list->tblCutList(), Qt::Key_K);
  EXPECT_FALSE(canvas->isPlaying()) << "K";
  QTest::keyClick(list->tblCutList(), Qt::Key_L);
  EXPECT_TRUE(canvas->isPlaying()) << "L";
  QTest::keyClick(list->tblCutList(), Qt::Key_K);
  const std::int64_t at = canvas->currentFrame();
  QTest::keyClick(list->tblCutList(), Qt::Key_J);
  EXPECT_TRUE(uitest::pumpUntil([&] { return canvas->currentFrame() == at - 1; }, 2)) << "J";
  // Up and Down stay the list's: they move between rows.
  list->tblCutList()->setCurrentRow(0);
  QTest::keyClick(list->tblCutList(), Qt::Key_Down);
  EXPECT_EQ(list->tblCutList()->currentRow(), 1);
}

TEST_F(Review, SortByDifferenceSurvivesAThresholdChangeWithOneRebuild) {
  ASSERT_TRUE(open(fixturePath("h264_long.mp4")));
  ASSERT_TRUE(analyse());
  Vexlo_CutListVC* list = waitForCutList();
  ASSERT_NE(list, nullptr);
  list->btnSortPressed(1);
  auto differences = [] {
    std::vector<float> d;
    const auto blend = Vexlo::analysis()->deltaframes->blend();
    for (const VexloCutRef& c : Vexlo::cuts()) d.push_back(c->getDifference(blend));
    return d;
  };
  const std::vector<float> sorted = differences();
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));

  const int before = CutListRebuilder::instance().rebuilds();
  bars_->liveThreshold()->sldThreshold()->setValue(250);  // one change
  ASSERT_TRUE(uitest::pumpUntil([&] { return CutListRebuilder::instance().rebuilds() > before && !CutListRebuilder::instance().busy(); }));
  uitest::pumpFor(0.3);
  EXPECT_EQ(CutListRebuilder::instance().rebuilds(), before + 1) << "one rebuild for one change";
  EXPECT_FLOAT_EQ(Vexlo::threshold(), 2.5f);
  const std::vector<float> d = differences();
  EXPECT_TRUE(std::is_sorted(d.begin(), d.end()));
  EXPECT_EQ(list->numberOfRows(), int(Vexlo::cuts().size()));
  EXPECT_EQ(bars_->lblThreshold()->text(), "Threshold: 250%");
}

TEST_F(Review, AbortLeavesNoResults) {
  ASSERT_TRUE(open(fixturePath("h264_long.mp4")));
  scope_.services().setAnswer(2);
  bars_->btnAnalyzePressed();
  ASSERT_TRUE(uitest::pumpUntil([&] { return bars_->state() == Vexlo_DifferenceBarsVC::State::analysing; }));
  ASSERT_TRUE(uitest::pumpUntil([] { return Vexlo_ProgressVC::current() != nullptr; }));
  Vexlo_ProgressVC::current()->btnAbort()->click();
  EXPECT_EQ(bars_->state(), Vexlo_DifferenceBarsVC::State::videoOpen);
  EXPECT_TRUE(bars_->btnAnalyze()->isVisible());
  uitest::pumpFor(2.0);
  EXPECT_EQ(bars_->state(), Vexlo_DifferenceBarsVC::State::videoOpen);
  EXPECT_EQ(Vexlo_CutListVC::shownCutListVC(), nullptr);
  EXPECT_EQ(bars_->shownDeltaframes(), nullptr) << "nothing of the aborted run is shown";
  EXPECT_TRUE(uitest::pumpUntil([&] { return window_->timeline()->viwDrawRect()->cuts().empty(); }, 2));
  for (const uitest::Alert& n : scope_.services().notifications()) EXPECT_NE(n.message, "Successfully Analyzed");
  // The pane is usable again.
  ASSERT_TRUE(analyse());
}

// A run that fails on the way (every frame decoded from some point on runs out of memory)
// leaves no pane waiting: the progress sheet closes, an alert says why, and the pane takes
// the next run.
TEST_F(Review, AFailedRunClosesTheSheetAndSaysWhy) {
  ASSERT_TRUE(open(fixturePath("h264_long.mp4")));
  scope_.services().setAnswer(2);
  QSignalSpy finished(bars_, &Vexlo_DifferenceBarsVC::analysisFinished);
  bars_->btnAnalyzePressed();
  ASSERT_TRUE(uitest::pumpUntil([] { return Vexlo::analysis() != nullptr; }, 20));
  Vexlo::analysis()->setFrameListener([](std::int64_t, const QXImage&) { throw std::bad_alloc(); });
  ASSERT_TRUE(uitest::pumpUntil([&] { return finished.count() > 0; }, 30)) << "the pane still waits";
  EXPECT_FALSE(finished.at(0).at(0).toBool());
  EXPECT_EQ(bars_->state(), Vexlo_DifferenceBarsVC::State::videoOpen);
  EXPECT_TRUE(uitest::pumpUntil([] { return Vexlo_ProgressVC::current() == nullptr; }, 3));
  EXPECT_FALSE(Vexlo::isAnalysing());
  bool said = false;
  for (const uitest::Alert& a : scope_.services().alerts())
    said = said || a.text == "Vexlo could not analyze \u201ch264_long.mp4\u201d: there was not enough memory for "
                             "the analysis.";
  EXPECT_TRUE(said);
  ASSERT_TRUE(analyse());
}

TEST_F(Review, ConvertingWritesAFreeNameBesideTheVideoAndAnalysesIt) {
  uitest::TempDir dir;
  const std::filesystem::path video = dir.path() / "clip.mov";
  ASSERT_TRUE(uitest::makeVideo({"-i", fixturePath("h264_25.mp4").string(), "-c", "copy"}, video));
  const auto before = std::filesystem::file_size(video);
  ASSERT_TRUE(open(video));
  ASSERT_TRUE(analyse(1));
  const std::filesystem::path converted = dir.path() / "clip 2.mov";
  EXPECT_TRUE(std::filesystem::exists(converted));
  EXPECT_EQ(std::filesystem::file_size(video), before) << "the source is never written over";
  EXPECT_EQ(Vexlo::videoUrl(), converted);
  EXPECT_EQ(Vexlo::sourceVideoUrl(), video);
  EXPECT_EQ(Vexlo::numberOfCuts(), 3);
}

TEST_F(Review, AnotherVideoResetsThePane) {
  ASSERT_TRUE(open(fixturePath("h264_25.mp4")));
  ASSERT_TRUE(analyse());
  ASSERT_NE(waitForCutList(), nullptr);
  ASSERT_TRUE(open(fixturePath("mpeg4_25.mp4")));
  EXPECT_EQ(bars_->state(), Vexlo_DifferenceBarsVC::State::videoOpen);
  EXPECT_TRUE(bars_->btnAnalyze()->isVisible());
  EXPECT_EQ(bars_->shownDeltaframes(), nullptr);
  ASSERT_TRUE(uitest::pumpUntil([] { return Vexlo_CutListVC::shownCutListVC() == nullptr; }));
  // Without an H.264 prompt for MPEG-4 Part 2; the band comes back with the results.
  scope_.services().clear();
  ASSERT_TRUE(analyse());
  EXPECT_TRUE(scope_.services().alerts().empty());
  EXPECT_TRUE(bars_->viwThreshold()->isVisible());
}

// Whatever changes the video or ends a run, every pane shows the session: no label keeps the
// numbers of a video no longer shown, the threshold's label and slider agree, and an
// aborted second analysis leaves the earlier results whole and usable.
TEST_F(Review, EveryPaneFollowsTheSessionAfterOpenNewAndAbort) {
  ASSERT_TRUE(open(fixturePath("h264_25.mp4")));
  ASSERT_TRUE(analyse());
  EXPECT_EQ(bars_->lblFramesN()->text(), "Frames: 100");
  EXPECT_EQ(bars_->lblCutsN()->text(), "Cuts: 3");
  bars_->liveThreshold()->fldThreshold()->setValue(315.0);
  EXPECT_TRUE(uitest::pumpUntil([&] { return bars_->lblThreshold()->text() == "Threshold: 315%"; }));

  const auto expectEmpty = [&](const char* after) {
    SCOPED_TRACE(after);
    EXPECT_EQ(bars_->lblFramesN()->text(), "Frames: -");
    EXPECT_EQ(bars_->lblAvgDifference()->text(), "Avg. Difference: -");
    EXPECT_EQ(bars_->lblCutsN()->text(), "Cuts: -");
    EXPECT_EQ(bars_->lblThreshold()->text(), "Threshold: 315%");
    EXPECT_EQ(bars_->liveThreshold()->sldThreshold()->value(), 315);
    EXPECT_DOUBLE_EQ(bars_->liveThreshold()->fldThreshold()->value(), 315.0);
    EXPECT_FALSE(bars_->btnCutList()->isEnabled());
    EXPECT_TRUE(uitest::pumpUntil([&] { return window_->timeline()->viwDrawRect()->cuts().empty(); }, 2));
  };
  ASSERT_TRUE(open(fixturePath("mpeg4_25.mp4")));
  expectEmpty("another video");
  window_->commands()->action("new")->trigger();
  expectEmpty("New");
  EXPECT_EQ(bars_->state(), Vexlo_DifferenceBarsVC::State::noVideo);

  ASSERT_TRUE(open(fixturePath("h264_long.mp4")));
  ASSERT_TRUE(analyse());
  const auto shown = bars_->shownDeltaframes();
  const QString frames = bars_->lblFramesN()->text(), cuts = bars_->lblCutsN()->text();
  ASSERT_NE(shown, nullptr);
  bars_->btnAnalyzePressed();
  ASSERT_TRUE(uitest::pumpUntil([&] { return bars_->state() == Vexlo_DifferenceBarsVC::State::analysing; }));
  ASSERT_TRUE(uitest::pumpUntil([] { return Vexlo_ProgressVC::current() != nullptr; }));
  Vexlo_ProgressVC::current()->btnAbort()->click();
  EXPECT_EQ(bars_->state(), Vexlo_DifferenceBarsVC::State::analysed);
  EXPECT_EQ(bars_->shownDeltaframes(), shown);
  EXPECT_EQ(Vexlo::analysis()->deltaframes, shown) << "Export writes what the graph shows";
  EXPECT_TRUE(bars_->btnCutList()->isVisible());
  EXPECT_TRUE(bars_->btnCutList()->isEnabled());
  EXPECT_FALSE(bars_->lblHint()->isVisible()) << "no hint drawn over the results";
  EXPECT_TRUE(bars_->viwThreshold()->isVisible());
  EXPECT_EQ(bars_->lblFramesN()->text(), frames);
  EXPECT_EQ(bars_->lblCutsN()->text(), cuts);
  // A click on a bar still moves the player.
  QXDatagramView* graph = bars_->viwHistogram();
  const std::optional<QXRect> bar = graph->barRect(200);
  ASSERT_TRUE(bar);
  const QPointF at = graph->mapTo(bars_, QPoint(int(bar->minX() + bar->width() / 2), graph->height() / 2));
  QMouseEvent press(QEvent::MouseButtonPress, at, bars_->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(bars_, &press);
  EXPECT_TRUE(uitest::pumpUntil([&] {
    return sharedVideoCanvas()->currentFrame() == *sharedVideoCanvas()->frameOfTime(shown->deltaframeList[200].time);
  }, 2));
}

// The number field beside the slider: tenths of a per cent typed in, steps of 1 % with the
// arrow keys (which then do not move the player between cuts), slider and field in step.
TEST_F(Review, TheThresholdFieldTakesTenthsAndStepsByOnePercent) {
  ASSERT_TRUE(open(fixturePath("h264_long.mp4")));
  ASSERT_TRUE(analyse());
  QDoubleSpinBox* field = bars_->liveThreshold()->fldThreshold();
  EXPECT_EQ(field->decimals(), 1);
  EXPECT_DOUBLE_EQ(field->value(), 300.0);
  field->setValue(287.5);
  EXPECT_FLOAT_EQ(Vexlo::threshold(), 2.875f);
  EXPECT_EQ(bars_->liveThreshold()->sldThreshold()->value(), 288);

  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  field->setFocus();
  QXVideoCanvas* canvas = sharedVideoCanvas();
  const std::int64_t frame = canvas->currentFrame();
  QTest::keyClick(field, Qt::Key_Up);
  EXPECT_DOUBLE_EQ(field->value(), 288.5);
  EXPECT_FLOAT_EQ(Vexlo::threshold(), 2.885f);
  QTest::keyClick(field, Qt::Key_Down);
  QTest::keyClick(field, Qt::Key_Down);
  EXPECT_DOUBLE_EQ(field->value(), 286.5);
  uitest::pumpFor(0.2);
  EXPECT_EQ(canvas->currentFrame(), frame) << "Up/Down went to the field, not to the cuts";

  bars_->liveThreshold()->sldThreshold()->setValue(250);
  EXPECT_DOUBLE_EQ(field->value(), 250.0);
  EXPECT_FLOAT_EQ(Vexlo::threshold(), 2.5f);
}

TEST_F(Review, BarIndexOfATime) {
  // 100 samples ending at 10.0 s.
  auto analysis = std::make_shared<QXMovieAnalysis>(fixturePath("h264_25.mp4"), std::nullopt);
  for (int i = 1; i <= 100; ++i) analysis->deltaframes->addDeltaframe(i * 0.1, 1.0f, 1.0f);
  ASSERT_TRUE(open(fixturePath("h264_25.mp4")));
  Vexlo::setAnalysis(analysis);
  bars_->showResults(analysis->deltaframes);
  // The bar of a sample's own time is that sample's; between samples, the one before.
  EXPECT_EQ(bars_->barIndexForTime(2.5), 24);
  EXPECT_EQ(bars_->barIndexForTime(0.1), 0);
  EXPECT_EQ(bars_->barIndexForTime(9.99), 98);
  EXPECT_EQ(bars_->barIndexForTime(10.0), 99);
  EXPECT_EQ(bars_->barIndexForTime(0), 0);
}

TEST(SettingsPanes, StoreWhatTheControlsSay) {
  uitest::ServicesScope scope;
  struct RestoreDefaults {
    ~RestoreDefaults() { VexloPrefs::defaults().save(); }
  } restore;
  VXPrefs_AnalysisVC analysis;
  analysis.sldFirstPassEveryChanged(4);
  EXPECT_EQ(VexloPrefs().analysis.firstPassEvery, VexloPrefs::Analysis::FirstPassEvery::frames30);
  EXPECT_EQ(analysis.lblFirstPassEvery()->text(), "30 frames");
  analysis.sldFirstPassEveryChanged(42);  // no position: the fallback
  EXPECT_EQ(VexloPrefs().analysis.firstPassEvery, VexloPrefs::Analysis::FirstPassEvery::frames10);
  analysis.sldThreadsChanged(7.9);
  EXPECT_EQ(VexloPrefs().analysis.nThreads, 7);
  analysis.radAnalysisPressed(0);
  EXPECT_EQ(VexloPrefs().analysis.analysis, VexloPrefs::Analysis::Method::detailed);
  analysis.radAnalysisPressed(7);
  EXPECT_EQ(VexloPrefs().analysis.analysis, VexloPrefs::Analysis::Method::faster);
  analysis.sldFirstPassThresholdChanged(250);
  EXPECT_FLOAT_EQ(VexloPrefs().analysis.firstPassThreshold, 2.5f);
  analysis.chkMultithreadPressed(true);
  EXPECT_TRUE(VexloPrefs().analysis.multithread);

  VXPrefs_PostAnalysisVC post;
  post.sldThresholdChanged(250);
  EXPECT_FLOAT_EQ(VexloPrefs().postAnalysis.threshold, 2.5f);

  VXPrefs_ExportVC exportPane;
  exportPane.radExportPressed(1);
  EXPECT_EQ(VexloPrefs().export_.export_, VexloPrefs::Export::Kind::timeline);
  exportPane.radExportPressed(9);
  EXPECT_EQ(VexloPrefs().export_.export_, VexloPrefs::Export::Kind::markers);
  exportPane.cmbFormatChanged(2);
  EXPECT_EQ(VexloPrefs().export_.format, VexloPrefs::Export::Format::edl);
  exportPane.chkOpenImmediatelyPressed(true);
  EXPECT_TRUE(VexloPrefs().export_.openImmediatelyInFCPX);
}

TEST(LiveThreshold, WithoutAVideoNothingChanges) {
  uitest::ServicesScope scope;
  Vexlo_LiveThresholdSelectorVC selector;
  KeywordCounter posted(Vexlo_LiveThresholdSelectorVC::thresholdChangedKeyword);
  const float before = Vexlo::threshold();
  selector.sldThresholdChanged(500);
  EXPECT_EQ(Vexlo::threshold(), before);
  EXPECT_EQ(posted.count(), 0);
}

}  // namespace

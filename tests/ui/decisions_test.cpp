// The editor's decisions on real fixture movies through the main window: forced cuts kept
// across threshold moves, re-sorts and a new analysis; cleared by another video or Reset
// decisions; Cut here; undo and redo of every decision; the export following them.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QSlider>
#include <QUndoStack>

#include "FixtureCatalog.h"
#include "UiTestSupport.h"
#include "analysis/QXMovieAnalysis.h"
#include "controllers/AnalysisCacheKeeper.h"
#include "controllers/AppCommands.h"
#include "controllers/CutListRebuilder.h"
#include "controllers/MainWindow.h"
#include "controllers/ReviewDecisions.h"
#include "controllers/Vexlo_CutListCell.h"
#include "controllers/Vexlo_CutListVC.h"
#include "controllers/Vexlo_DifferenceBarsVC.h"
#include "controllers/Vexlo_LiveThresholdSelectorVC.h"
#include "controllers/Vexlo_VideoCanvasVC.h"
#include "cuts/Vexlo.h"
#include "cuts/VexloAnalysisCache.h"
#include "views/QXDatagramView.h"
#include "views/QXVideoCanvas.h"

using Behaviour = VexloCut::Behaviour;

namespace {

class Decisions : public testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<MainWindow>();
    window_->resize(1100, 800);
    window_->show();
    bars_ = window_->differenceBars();
    VexloPrefs::defaults().save();
    Vexlo::resetForTests();
    Vexlo::updatePrefs([](VexloPrefs& p) {
      p.analysis.analysis = VexloPrefs::Analysis::Method::detailed;
      p.analysis.multithread = false;
    });
    scope_.services().setAnswer(2);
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

  bool analyse() {
    QSignalSpy finished(bars_, &Vexlo_DifferenceBarsVC::analysisFinished);
    window_->commands()->action("analyze")->trigger();
    uitest::pumpUntil([&] { return finished.count() > 0; }, 60);
    return finished.count() == 1 && finished.at(0).at(0).toBool() && settle();
  }

  // Waits until the rebuilds asked for have run and the panes have followed.
  static bool settle() {
    const bool idle = uitest::pumpUntil([] { return !CutListRebuilder::instance().busy(); });
    uitest::pumpFor(0.05);
    return idle && !CutListRebuilder::instance().busy();
  }

  Vexlo_CutListVC* cutList() {
    Vexlo_CutListVC::showCutList();
    uitest::pumpUntil([] { return Vexlo_CutListVC::shownCutListVC() != nullptr; }, 5);
    return Vexlo_CutListVC::shownCutListVC();
  }

  // The row of the cut at a frame (-1 when none).
  static int rowOf(Vexlo_CutListVC* list, std::int64_t frame) {
    for (int row = 0; row < list->numberOfRows(); ++row)
      if (list->cellAt(row) && Vexlo::frameOfCut(*list->cellAt(row)->cutData()) == frame) return row;
    return -1;
  }

  // Frame -> behaviour of every listed cut.
  static std::map<std::int64_t, Behaviour> listed() {
    std::map<std::int64_t, Behaviour> m;
    for (const VexloCutRef& cut : Vexlo::cuts()) m[*Vexlo::frameOfCut(*cut)] = cut->behaviour.load();
    return m;
  }

  void setThresholdPercent(int percent) {
    bars_->liveThreshold()->sldThreshold()->setValue(percent);
    ASSERT_TRUE(settle());
  }

  // The frames of the cuts in force in a CSV export.
  static std::vector<std::int64_t> exportedFrames(const std::filesystem::path& csv) {
    std::vector<std::int64_t> frames;
    if (!Vexlo::exportDocument(VexloPrefs::Export::Format::csv, VexloPrefs::Export::Kind::markers, csv))
      return frames;
    std::ifstream in(csv);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line))
      if (!line.empty()) frames.push_back(std::stoll(line.substr(0, line.find(','))));
    return frames;
  }

  uitest::ServicesScope scope_;
  std::unique_ptr<MainWindow> window_;
  Vexlo_DifferenceBarsVC* bars_ = nullptr;
};

// The walk: force one cut out and another, weaker one in, then nudge the threshold
// past the weaker one's value. Both decisions stand, the Cuts label and the export follow
// them, and the row forced out is still listed (and in the graph) far above every value.
TEST_F(Decisions, AThresholdMoveKeepsForcedInAndOut) {
  ASSERT_TRUE(open(fixturePath("h264_25.mp4")));  // cuts at 30, 55, 80
  ASSERT_TRUE(analyse());
  Vexlo_CutListVC* list = cutList();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->numberOfRows(), 3);
  const auto blend = Vexlo::analysis()->deltaframes->blend();
  // The weakest candidate is forced in, another forced out.
  std::int64_t weakest = -1, other = -1;
  float weakestValue = 1e9f;
  for (const VexloCutRef& cut : Vexlo::cuts())
    if (cut->getDifference(blend) < weakestValue) weakestValue = cut->getDifference(blend), weakest = *Vexlo::frameOfCut(*cut);
  for (std::int64_t f : {30, 55, 80})
    if (f != weakest && other < 0) other = f;
  list->tblCutList()->setCurrentRow(rowOf(list, weakest));
  list->setSelectedBehaviour(1);  // key 2
  list->cellAt(rowOf(list, other))->btnBehaviorPressed(2);
  ASSERT_TRUE(settle());
  EXPECT_EQ(bars_->lblCutsN()->text(), "Cuts: 2");

  setThresholdPercent(int(weakestValue * 100) + 2);  // just past the one forced in
  std::map<std::int64_t, Behaviour> after = listed();
  EXPECT_EQ(after[weakest], Behaviour::forceCut);
  EXPECT_EQ(after[other], Behaviour::forceNotCut);
  EXPECT_EQ(bars_->lblCutsN()->text(), QStringLiteral("Cuts: %1").arg(Vexlo::numberOfCuts()));
  uitest::TempDir dir;
  std::vector<std::int64_t> expected;
  for (const VexloCutRef& cut : Vexlo::cutsInForceByTime()) expected.push_back(*Vexlo::frameOfCut(*cut));
  EXPECT_EQ(exportedFrames(dir.path() / "nudged.csv"), expected);
  EXPECT_TRUE(std::find(expected.begin(), expected.end(), other) == expected.end()) << "the cut removed stays out";
  EXPECT_TRUE(std::find(expected.begin(), expected.end(), weakest) != expected.end()) << "the cut kept stays in";

  setThresholdPercent(bars_->liveThreshold()->sldThreshold()->maximum());
  after = listed();
  EXPECT_EQ(after.size(), 2u) << "both decided rows stay listed at the top of the scale";
  EXPECT_EQ(after[other], Behaviour::forceNotCut);
  EXPECT_EQ(list->numberOfRows(), 2);
  EXPECT_EQ(bars_->viwHistogram()->greyIndex().size(), 1u) << "the row forced out is still drawn";
  EXPECT_EQ(bars_->lblCutsN()->text(), "Cuts: 1");
}

// Sorting by difference and back, and a new analysis of the same video (Analyze again),
// keep the decisions; another video clears them, and so does Reset decisions.
TEST_F(Decisions, KeptByResortAndReanalysisClearedByAnotherVideoOrReset) {
  ASSERT_TRUE(open(fixturePath("h264_25.mp4")));
  ASSERT_TRUE(analyse());
  Vexlo_CutListVC* list = cutList();
  ASSERT_NE(list, nullptr);
  list->cellAt(rowOf(list, 55))->btnBehaviorPressed(2);
  ReviewDecisions::instance().cutHere(12);
  ASSERT_TRUE(settle());
  const std::map<std::int64_t, Behaviour> decided = {
      {12, Behaviour::forceCut}, {30, Behaviour::threshold}, {55, Behaviour::forceNotCut}, {80, Behaviour::threshold}};
  EXPECT_EQ(listed(), decided);

  list->btnSortPressed(1);
  list->btnSortPressed(0);
  ASSERT_TRUE(settle());
  EXPECT_EQ(listed(), decided) << "a re-sort";

  ASSERT_TRUE(analyse());
  EXPECT_EQ(listed(), decided) << "a new analysis of the same video";
  EXPECT_EQ(bars_->lblCutsN()->text(), "Cuts: 3");

  window_->commands()->action("resetDecisions")->trigger();
  ASSERT_TRUE(settle());
  EXPECT_TRUE(Vexlo::decisions().empty());
  EXPECT_EQ(listed(), (std::map<std::int64_t, Behaviour>{
                          {30, Behaviour::threshold}, {55, Behaviour::threshold}, {80, Behaviour::threshold}}));
  window_->commands()->action("undo")->trigger();
  ASSERT_TRUE(settle());
  EXPECT_EQ(listed(), decided) << "Reset decisions is undone";

  ASSERT_TRUE(open(fixturePath("mpeg4_25.mp4")));
  EXPECT_TRUE(Vexlo::decisions().empty()) << "another video starts without them";
  EXPECT_FALSE(ReviewDecisions::instance().undoStack()->canUndo());
  ASSERT_TRUE(analyse());
  for (const auto& [frame, behaviour] : listed()) EXPECT_EQ(behaviour, Behaviour::threshold) << frame;
}

// Every decision is one step: undo gives back the list as it was before it, redo the list
// after it (behaviour button, key, Cut here, Cut here again on the forced cut, Reset).
TEST_F(Decisions, UndoAndRedoEveryDecision) {
  ASSERT_TRUE(open(fixturePath("h264_25.mp4")));
  ASSERT_TRUE(analyse());
  Vexlo_CutListVC* list = cutList();
  ASSERT_NE(list, nullptr);
  QAction* undo = window_->commands()->action("undo");
  QAction* redo = window_->commands()->action("redo");
  ASSERT_TRUE(undo && redo);
  EXPECT_EQ(undo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
  EXPECT_EQ(redo->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
  EXPECT_EQ(window_->commands()->action("cutHere")->shortcut(), QKeySequence(Qt::Key_C));

  struct Step {
    const char* name;
    std::function<void()> act;
  };
  const std::vector<Step> steps = {
      {"button force not cut", [&] { list->cellAt(rowOf(list, 30))->btnBehaviorPressed(2); }},
      {"key 2", [&] {
         list->tblCutList()->setCurrentRow(rowOf(list, 80));
         list->setSelectedBehaviour(1);
       }},
      {"Cut here", [&] {
         sharedVideoCanvas()->goToTime(20 / 25.0);
         uitest::pumpFor(0.2);
         window_->commands()->action("cutHere")->trigger();
       }},
      {"Cut here on the forced cut", [&] { ReviewDecisions::instance().cutHere(20); }},
      {"button threshold", [&] { list->cellAt(rowOf(list, 30))->btnBehaviorPressed(0); }},
      {"Reset decisions", [&] { window_->commands()->action("resetDecisions")->trigger(); }},
  };
  for (const Step& step : steps) {
    const std::map<std::int64_t, Behaviour> before = listed();
    const int count = Vexlo::numberOfCuts();
    step.act();
    ASSERT_TRUE(settle()) << step.name;
    const std::map<std::int64_t, Behaviour> after = listed();
    EXPECT_NE(after, before) << step.name;
    undo->trigger();
    ASSERT_TRUE(settle()) << step.name;
    EXPECT_EQ(listed(), before) << step.name << " undone";
    EXPECT_EQ(Vexlo::numberOfCuts(), count) << step.name << " undone";
    EXPECT_EQ(list->numberOfRows(), int(before.size())) << step.name << " undone";
    redo->trigger();
    ASSERT_TRUE(settle()) << step.name;
    EXPECT_EQ(listed(), after) << step.name << " redone";
    if (step.name == std::string("Cut here")) {
      EXPECT_EQ(after.at(20), Behaviour::forceCut);
      EXPECT_EQ(list->numberOfRows(), 4) << "the cut added by hand is a row";
    }
  }
}

// Cut here on a frame without a candidate adds a cut in force: graph, Cuts, export; C on it
// again takes it away.
TEST_F(Decisions, CutHereAddsAnEditWhereTheDetectorWasSilent) {
  ASSERT_TRUE(open(fixturePath("h264_25.mp4")));
  ASSERT_TRUE(analyse());
  const std::size_t marks = bars_->viwHistogram()->evidIndex().size();
  sharedVideoCanvas()->goToTime(44 / 25.0);
  uitest::pumpFor(0.2);
  window_->commands()->action("cutHere")->trigger();
  ASSERT_TRUE(settle());
  EXPECT_EQ(listed().at(44), Behaviour::forceCut);
  EXPECT_EQ(bars_->lblCutsN()->text(), "Cuts: 4");
  EXPECT_EQ(bars_->viwHistogram()->evidIndex().size(), marks + 1);
  uitest::TempDir dir;
  EXPECT_EQ(exportedFrames(dir.path() / "added.csv"), (std::vector<std::int64_t>{30, 44, 55, 80}));

  window_->commands()->action("cutHere")->trigger();
  ASSERT_TRUE(settle());
  EXPECT_EQ(listed().count(44), 0u);
  EXPECT_EQ(bars_->lblCutsN()->text(), "Cuts: 3");
}

// An analysed video and its decisions outlive the window: opened again in a new window (as
// after a restart), its graph, list and decisions are there at once without an analysis;
// Analyze still runs afresh. Another time, size, settings or rectangle miss.
TEST_F(Decisions, TheAnalysisCacheRestoresOnReopenAndMissesWhenTheKeyChanged) {
  struct Enable {
    Enable() { AnalysisCacheKeeper::setEnabled(true); }
    ~Enable() { AnalysisCacheKeeper::setEnabled(false); }
  } enable;
  std::error_code ec;
  std::filesystem::remove_all(VexloAnalysisCache::directory(), ec);
  uitest::TempDir dir;
  const std::filesystem::path video = dir.path() / "clip.mp4";
  std::filesystem::copy_file(fixturePath("h264_25.mp4"), video);
  AnalysisCacheKeeper& keeper = AnalysisCacheKeeper::instance();

  ASSERT_TRUE(open(video));
  ASSERT_TRUE(analyse());
  ASSERT_TRUE(uitest::pumpUntil([&] { return keeper.shownKey().has_value(); }));
  Vexlo_CutListVC* list = cutList();
  ASSERT_NE(list, nullptr);
  list->cellAt(rowOf(list, 55))->btnBehaviorPressed(2);
  ReviewDecisions::instance().cutHere(12);
  ASSERT_TRUE(settle());
  const std::map<std::int64_t, Behaviour> decided = listed();
  ASSERT_EQ(decided.size(), 4u);
  ASSERT_TRUE(keeper.waitForWrites(10));

  // A new window, a session that knows nothing: as after a restart.
  const auto restart = [&] {
    Vexlo_CutListVC::closeCutList();
    window_.reset();
    uitest::pumpFor(0.1);
    Vexlo::resetForTests();
    window_ = std::make_unique<MainWindow>();
    window_->show();
    bars_ = window_->differenceBars();
  };
  const auto reopen = [&] {
    QSignalSpy looked(&keeper, &AnalysisCacheKeeper::lookedUp);
    if (!open(video) || !uitest::pumpUntil([&] { return looked.count() > 0; })) return false;
    return looked.at(0).at(0).toBool() && settle();
  };
  restart();
  ASSERT_TRUE(reopen());
  EXPECT_EQ(bars_->state(), Vexlo_DifferenceBarsVC::State::analysed);
  EXPECT_EQ(listed(), decided);
  EXPECT_EQ(Vexlo::decisions().size(), 2u);
  EXPECT_EQ(bars_->lblCutsN()->text(), "Cuts: 3");
  EXPECT_EQ(bars_->lblFramesN()->text(), "Frames: 100");
  // A decision after the restart is kept as well, and Analyze runs afresh with them.
  list = cutList();
  ASSERT_NE(list, nullptr);
  list->cellAt(rowOf(list, 80))->btnBehaviorPressed(2);
  ASSERT_TRUE(settle());
  const std::map<std::int64_t, Behaviour> decidedAgain = listed();
  ASSERT_TRUE(analyse());
  EXPECT_EQ(listed(), decidedAgain);
  ASSERT_TRUE(keeper.waitForWrites(10));
  restart();
  ASSERT_TRUE(reopen());
  EXPECT_EQ(listed(), decidedAgain);

  // What no longer matches is not restored.
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"modification time", [&] {
         std::filesystem::last_write_time(video, std::filesystem::last_write_time(video) - std::chrono::hours(1));
       }},
      {"analysis settings", [] {
         Vexlo::updatePrefs([](VexloPrefs& p) { p.analysis.analysis = VexloPrefs::Analysis::Method::faster; });
       }},
      {"rectangle", [] { Vexlo::setAnalysisRect(QXRect(0.1, 0.1, 0.5, 0.5)); }},
  };
  for (const Case& c : cases) {
    restart();
    Vexlo::updatePrefs([](VexloPrefs& p) {
      p.analysis.analysis = VexloPrefs::Analysis::Method::detailed;
      p.analysis.multithread = false;
    });
    c.change();
    EXPECT_FALSE(reopen()) << c.name;
    EXPECT_EQ(bars_->state(), Vexlo_DifferenceBarsVC::State::videoOpen) << c.name;
    EXPECT_TRUE(Vexlo::cuts().empty()) << c.name;
  }
}

}  // namespace

// bench_review [VIDEO]: the review UI after an analysis of VIDEO, offscreen, as the app runs it.
//
//   1. results: from handing the analysis to the difference-bars pane to graph, band and
//      labels final (the cut list rebuilt once off the GUI thread) (target < 0.3 s);
//   2. the cut-list window: from its opening (after its deliberate 0.5 s delay) to every
//      row with its two pictures (target < 1 s);
//   3. the live threshold: from a slider move to graph, labels and the open list updated
//      (target < 0.3 s, worst of four moves); then one move below what the analysis keeps
//      pictures for, where some rows wait for the background fetch.
// The analysis itself (detailed, two workers) runs first and is not timed.
// VIDEO defaults to $VEXLO_SHARED/corpus/labelled/l02_h264_1080p25_2min.mp4.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <iostream>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSlider>

#include "analysis/QXMovieAnalysis.h"
#include "controllers/CutListRebuilder.h"
#include "controllers/MainWindow.h"
#include "controllers/QtUIServices.h"
#include "controllers/Vexlo_CutListVC.h"
#include "controllers/Vexlo_DifferenceBarsVC.h"
#include "controllers/Vexlo_LiveThresholdSelectorVC.h"
#include "cuts/Vexlo.h"
#include "cuts/VexloCutPictures.h"

namespace {

// Runs the GUI thread's events until pred holds; the seconds it took.
template <typename Pred>
double pumpUntil(Pred pred, double limit = 30) {
  QElapsedTimer timer;
  timer.start();
  while (!pred() && timer.elapsed() < limit * 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return timer.nsecsElapsed() / 1e9;
}

void row(const char* what, double seconds, double target) {
  std::cout << std::left << std::setw(52) << what << std::right << std::fixed << std::setprecision(3)
            << std::setw(8) << seconds << " s   target < " << target << " s   "
            << (seconds < target ? "met" : "NOT met") << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const char* shared = std::getenv("VEXLO_SHARED");
  std::filesystem::path video =
      argc > 1 ? std::filesystem::path(argv[1])
               : std::filesystem::path(shared ? shared : "../shared") / "corpus/labelled/l02_h264_1080p25_2min.mp4";
  QApplication app(argc, argv);
  QtServices::install();

  std::cout << "bench_review " << video.filename().string() << "\n";
  Vexlo::setVideoUrl(video);
  Vexlo::setSourceVideoUrl(video);
  auto analysis = std::make_shared<QXMovieAnalysis>(video, std::nullopt);
  analysis->calcDifferencesFlatMultithread(2);
  Vexlo::setAnalysis(analysis);
  Vexlo::computeCuts();
  std::cout << "analysed: " << analysis->frameN << " frames, " << Vexlo::cuts().size() << " candidates\n";

  {
    MainWindow window;
    window.resize(1280, 860);
    window.show();
    Vexlo_DifferenceBarsVC* bars = window.differenceBars();
    CutListRebuilder& rebuilder = CutListRebuilder::instance();

    int before = rebuilder.rebuilds();
    QElapsedTimer t;
    t.start();
    bars->showResults(analysis->deltaframes);
    pumpUntil([&] { return rebuilder.rebuilds() > before && !rebuilder.busy(); });
    row("results: graph, band and labels", t.nsecsElapsed() / 1e9, 0.3);

    Vexlo_CutListVC::showCutList();
    t.restart();
    pumpUntil([&] {
      Vexlo_CutListVC* list = Vexlo_CutListVC::shownCutListVC();
      return list && list->numberOfRows() == int(Vexlo::cuts().size());
    });
    VexloCutPictures::waitUntilIdle(60);
    row("cut-list window, every row and picture (after 0.5 s)", t.nsecsElapsed() / 1e9 - 0.5, 1.0);

    // One slider move: the seconds until graph, labels and list are updated; then how many
    // rows showed tiles for pictures still being fetched, and how long the fetch took.
    struct Move {
      double seconds = 0;
      int rows = 0, lacking = 0;
      double fetch = 0;
    };
    const auto move = [&](int percent) {
      Move m;
      before = rebuilder.rebuilds();
      t.restart();
      bars->liveThreshold()->sldThreshold()->setValue(percent);
      pumpUntil([&] {
        Vexlo_CutListVC* list = Vexlo_CutListVC::shownCutListVC();
        return rebuilder.rebuilds() > before && !rebuilder.busy() && list &&
               list->numberOfRows() == int(Vexlo::cuts().size());
      });
      m.seconds = t.nsecsElapsed() / 1e9;
      for (const VexloCutRef& cut : Vexlo::cuts()) m.lacking += !cut->hasFrameImages();
      m.rows = int(Vexlo::cuts().size());
      QElapsedTimer f;
      f.start();
      VexloCutPictures::waitUntilIdle(60);
      m.fetch = f.nsecsElapsed() / 1e9;
      return m;
    };
    double worst = 0;
    int lacking = 0;
    for (int percent : {250, 400, 300, 350}) {
      const Move m = move(percent);
      worst = std::max(worst, m.seconds);
      lacking += m.lacking;
    }
    row("live threshold: graph, labels and list (worst of 4)", worst, 0.3);
    std::cout << "  rows shown before their pictures arrived: " << lacking << "\n";
    // Below what the analysis keeps pictures for (twice the running mean): the list grows
    // and some rows wait for the background fetch.
    const Move low = move(150);
    row("live threshold down to 150 %", low.seconds, 0.3);
    std::cout << "  " << low.rows << " rows, " << low.lacking
              << " shown before their pictures arrived (fetched in the background in " << std::fixed
              << std::setprecision(2) << low.fetch << " s)\n";
    Vexlo_CutListVC::closeCutList();
    QCoreApplication::processEvents();
  }
  QtServices::uninstall();
  return 0;
}

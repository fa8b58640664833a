// vexlo: the desktop application. Opens the video given on the command line, if any.

#include <atomic>
#include <filesystem>
#include <optional>

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QTimer>

#include "controllers/AnalysisCacheKeeper.h"
#include "controllers/MainWindow.h"
#include "controllers/Vexlo_DifferenceBarsVC.h"
#include "controllers/QtUIServices.h"
#include "controllers/Vexlo_VideoCanvasVC.h"
#include "cuts/Vexlo.h"
#include "platform/kit/Dispatch.h"
#include "platform/kit/Temporaries.h"
#include "platform/kit/TerminationSignals.h"
#include "views/QXVideoCanvas.h"
#include "views/Theme.h"

namespace {

// The canvas's end time on the GUI thread; elsewhere the session's own facts.
std::optional<double> canvasEndTime() {
  if (XMain::isMainThread()) {
    if (QXVideoCanvas* canvas = sharedVideoCanvas()) return canvas->getEndTime();
    return std::nullopt;
  }
  if (!Vexlo::videoUrl() || !Vexlo::duration()) return std::nullopt;
  return Vexlo::startTime() + *Vexlo::duration();
}

// At quit: stop a running analysis and let every run end, running the GUI thread's blocks
// meanwhile (a run may be waiting for one), for at most a few seconds.
void windDown(QApplication& app) {
  Vexlo::abortAnalysis();
  QElapsedTimer waited;
  waited.start();
  while (!Vexlo::waitForRunsToEnd(0.05) && waited.elapsed() < 5000) app.processEvents();
  // The editor's last decisions reach the analysis cache before the process goes.
  AnalysisCacheKeeper::instance().waitForWrites(2.0);
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread exists (Qt starts some of its own): every thread then leaves the
  // signals that would end the process to the watcher below.
  TerminationSignals::block();
  QApplication app(argc, argv);
  // SIGTERM, SIGHUP, Ctrl-C...: the running analysis (and its transcode) stops and every
  // event loop ends, also that of a dialog that is open; the app then winds down as at
  // Quit, removing what it was writing, and ends with 128 + the signal.
  std::atomic<int> endedBy{0};
  TerminationSignals::watch([&app, &endedBy](int received) {
    endedBy.store(received);
    QMetaObject::invokeMethod(&app, [received] {
      Vexlo::abortAnalysis();
      QCoreApplication::exit(128 + received);
    }, Qt::QueuedConnection);
  });
  QCoreApplication::setOrganizationName(QStringLiteral("Vexlo"));
  QCoreApplication::setApplicationName(QStringLiteral("Vexlo"));
  QCoreApplication::setApplicationVersion(QStringLiteral(VEXLO_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral("vexlo"));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Finds the cuts of a video and exports them."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("video"), QStringLiteral("The video to open."),
                               QStringLiteral("[VIDEO]"));
  const QCommandLineOption analyze(QStringLiteral("analyze"),
                                   QStringLiteral("Analyze the video once it is open, as Analyze would."));
  parser.addOption(analyze);
  parser.process(app);

  QtServices::install();
  Theme::apply(app);
  Vexlo::setCanvasEndTimeProvider(canvasEndTime);
  AnalysisCacheKeeper::setEnabled(true);

  int status = 0;
  {
    MainWindow window;
    window.show();
    // Keys are the window's commands: it takes the keyboard from the start (also on a
    // display without a window manager).
    window.raise();
    window.activateWindow();
    QTimer::singleShot(300, &window, [&window] { window.activateWindow(); });
    const QStringList videos = parser.positionalArguments();
    if (!videos.isEmpty()) {
      const std::filesystem::path video = std::filesystem::absolute(videos.first().toStdString());
      if (parser.isSet(analyze)) {
        // Once, for this video: a later open is the user's own.
        Vexlo_DifferenceBarsVC* bars = window.differenceBars();
        QObject::connect(window.videoPane(), &Vexlo_VideoCanvasVC::videoOpened, bars,
                         [bars] { bars->btnAnalyzePressed(); }, Qt::SingleShotConnection);
      }
      window.videoPane()->openVideoSoon(video);
    }
    status = app.exec();
    windDown(app);
  }
  Vexlo::setCanvasEndTimeProvider({});
  QtServices::uninstall();
  Temporaries::removeHeld();  // whatever a run still writing could not remove in time
  return endedBy.load() != 0 ? 128 + endedBy.load() : status;
}

#include "controllers/MainWindow.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>

#include "controllers/AnalysisCacheKeeper.h"
#include "controllers/AppCommands.h"
#include "controllers/MainWindowRef.h"
#include "controllers/ReviewDecisions.h"
#include "controllers/Vexlo_DifferenceBarsVC.h"
#include "controllers/Vexlo_LowerBarVC.h"
#include "controllers/Vexlo_PrefsContainerVC.h"
#include "controllers/Vexlo_VideoCanvasVC.h"
#include "timeline/Vexlo_TimelineVC.h"
#include "views/Images.h"

namespace {

QFrame* separator(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background: #3a3a3a; border: none;"));
  return line;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setObjectName("Vexlo_MainWindow");
  setWindowTitle(QStringLiteral("Vexlo"));
  setWindowIcon(Images::icon("vexlo"));
  setMainWindowWidget(this);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The timecode pane lives in the lower bar; it must exist before the video pane opens.
  lowerBar_ = new Vexlo_LowerBarVC(central);
  videoPane_ = new Vexlo_VideoCanvasVC(central);
  timeline_ = new Vexlo_TimelineVC(central);
  setSharedTimelineVC(timeline_);
  differenceBars_ = new Vexlo_DifferenceBarsVC(central);
  layout->addWidget(videoPane_, 1);
  layout->addWidget(separator(central));
  layout->addWidget(lowerBar_);
  layout->addWidget(separator(central));
  layout->addWidget(timeline_);
  layout->addWidget(separator(central));
  layout->addWidget(differenceBars_);
  setCentralWidget(central);

  commands_ = new AppCommands(this);
  // The title names the movie, as editing applications name their project.
  connect(videoPane_, &Vexlo_VideoCanvasVC::videoOpened, this, [this](const QString& path) {
    setWindowTitle(QStringLiteral("%1 \u2014 Vexlo").arg(QFileInfo(path).fileName()));
  });
  connect(videoPane_, &Vexlo_VideoCanvasVC::videoClosed, this,
          [this] { setWindowTitle(QStringLiteral("Vexlo")); });
  // Whatever opened it (drop, panel, command line), another video starts a fresh review;
  // the editor's decisions go with the file they were made on.
  connect(videoPane_, &Vexlo_VideoCanvasVC::videoOpened, this,
          [](const QString& path) { ReviewDecisions::instance().videoOpened(path.toStdString()); });
  connect(videoPane_, &Vexlo_VideoCanvasVC::videoOpened, differenceBars_,
          [this] { differenceBars_->reset(true); });
  connect(videoPane_, &Vexlo_VideoCanvasVC::videoClosed, differenceBars_,
          [this] { differenceBars_->reset(false); });
  connect(timeline_, &Vexlo_TimelineVC::pointerTimeChanged, differenceBars_,
          &Vexlo_DifferenceBarsVC::showPointerTime);
  // The analysis cache: an analysed video comes back with its results and decisions.
  connect(videoPane_, &Vexlo_VideoCanvasVC::videoOpened, this, [this](const QString& path) {
    AnalysisCacheKeeper::instance().videoOpened(path.toStdString(), differenceBars_);
  });
  connect(differenceBars_, &Vexlo_DifferenceBarsVC::analysisFinished, this, [](bool ok) {
    if (ok) AnalysisCacheKeeper::instance().analysisFinished();
  });
  connect(&ReviewDecisions::instance(), &ReviewDecisions::decisionsChanged, this,
          [] { AnalysisCacheKeeper::instance().decisionsChanged(); });
  lowerBar_->setSettingsAction([] { Vexlo_PrefsContainerVC::show(); });

  QSettings settings;
  if (!restoreGeometry(settings.value("mainWindow/geometry").toByteArray())) {
    const QSize available = screen() ? screen()->availableSize() : QSize(1280, 800);
    resize(std::min(1280, available.width() * 9 / 10), std::min(860, available.height() * 9 / 10));
  }
}

MainWindow::~MainWindow() = default;

void MainWindow::closeEvent(QCloseEvent* event) {
  QSettings settings;
  settings.setValue("mainWindow/geometry", saveGeometry());
  QMainWindow::closeEvent(event);
}

#include "controllers/AppCommands.h"

#include <cmath>

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QUndoStack>

#include "controllers/AboutPanel.h"
#include "controllers/ReviewDecisions.h"
#include "controllers/Vexlo_CutListVC.h"
#include "controllers/Vexlo_DifferenceBarsVC.h"
#include "controllers/Vexlo_LowerBarVC.h"
#include "controllers/Vexlo_VideoCanvasVC.h"
#include "cuts/Vexlo.h"
#include "platform/media/Player.h"
#include "timeline/Vexlo_TimelineVC.h"
#include "views/QXVideoCanvas.h"

AppCommands::AppCommands(QMainWindow* window) : QObject(window), window_(window) {
  QMenuBar* bar = window->menuBar();

  QMenu* file = bar->addMenu(QStringLiteral("&File"));
  add(file, "open", QStringLiteral("&Open Video…"), QKeySequence::Open, &AppCommands::mnuOpenSelected);
  add(file, "new", QStringLiteral("&New"), QKeySequence::New, &AppCommands::menuNewSelected);
  file->addSeparator();
  addFn(file, "export", QStringLiteral("&Export"), QKeySequence(Qt::CTRL | Qt::Key_E), [] {
    if (Vexlo_LowerBarVC* bar = sharedLowerBarVC()) bar->btnExportPressed();
  });
  file->addSeparator();
  addFn(file, "quit", QStringLiteral("&Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q),
        [this] { window_->close(); });

  // The editor's decisions: undo and redo work from the cut list window too.
  QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
  QUndoStack* steps = ReviewDecisions::instance().undoStack();
  for (const bool undo : {true, false}) {
    QAction* a = undo ? steps->createUndoAction(this, QStringLiteral("&Undo"))
                      : steps->createRedoAction(this, QStringLiteral("&Redo"));
    a->setObjectName(undo ? "undo" : "redo");
    a->setShortcut(undo ? QKeySequence(Qt::CTRL | Qt::Key_Z) : QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    a->setShortcutContext(Qt::ApplicationShortcut);
    edit->addAction(a);
    actions_[undo ? "undo" : "redo"] = a;
  }

  QMenu* mark = bar->addMenu(QStringLiteral("&Mark"));
  add(mark, "in", QStringLiteral("Set &In"), QKeySequence(Qt::Key_I), &AppCommands::mnuInSelected);
  add(mark, "out", QStringLiteral("Set &Out"), QKeySequence(Qt::Key_O), &AppCommands::mnuOutSelected);
  add(mark, "clearInOut", QStringLiteral("&Clear In and Out"), QKeySequence(Qt::ALT | Qt::Key_X),
      &AppCommands::mnuClearInOutSelected);
  mark->addSeparator();
  addFn(mark, "cutHere", QStringLiteral("Cut &Here"), QKeySequence(Qt::Key_C),
        [] { ReviewDecisions::instance().cutHereAtPlayer(); });
  addFn(mark, "resetDecisions", QStringLiteral("&Reset Decisions"), QKeySequence(),
        [] { ReviewDecisions::instance().resetDecisions(); });

  QMenu* play = bar->addMenu(QStringLiteral("&Playback"));
  addFn(play, "playPause", QStringLiteral("Play / Pause"), QKeySequence(Qt::Key_Space), [] {
    if (Vexlo_LowerBarVC* bar = sharedLowerBarVC()) bar->btnPlayPausePressed();
  });
  // Reverse playback is not built: J steps back a frame at a time (hold it to keep going).
  addFn(play, "playBackward", QStringLiteral("Step Backward"), QKeySequence(Qt::Key_J),
        [this] { stepFrames(-1); });
  addFn(play, "stop", QStringLiteral("Stop"), QKeySequence(Qt::Key_K), [] {
    if (QXVideoCanvas* canvas = sharedVideoCanvas()) canvas->pause();
  });
  addFn(play, "playForward", QStringLiteral("Play Forward"), QKeySequence(Qt::Key_L), [] {
    if (QXVideoCanvas* canvas = sharedVideoCanvas()) canvas->play();
  });
  play->addSeparator();
  addFn(play, "previousFrame", QStringLiteral("Previous Frame"), QKeySequence(Qt::Key_Left),
        [this] { stepFrames(-1); });
  addFn(play, "nextFrame", QStringLiteral("Next Frame"), QKeySequence(Qt::Key_Right),
        [this] { stepFrames(1); });
  addFn(play, "backSecond", QStringLiteral("Back One Second"), QKeySequence(Qt::SHIFT | Qt::Key_Left),
        [this] { stepSeconds(-1); });
  addFn(play, "forwardSecond", QStringLiteral("Forward One Second"),
        QKeySequence(Qt::SHIFT | Qt::Key_Right), [this] { stepSeconds(1); });
  play->addSeparator();
  addFn(play, "previousCut", QStringLiteral("Previous Cut"), QKeySequence(Qt::Key_Up),
        [this] { goToCut(-1); });
  addFn(play, "nextCut", QStringLiteral("Next Cut"), QKeySequence(Qt::Key_Down), [this] { goToCut(1); });
  addFn(play, "previousAnalysed", QStringLiteral("Previous Analysed Frame"),
        QKeySequence(Qt::ALT | Qt::Key_Left), [] {
          if (Vexlo_LowerBarVC* bar = sharedLowerBarVC()) bar->btnGoPreviousCutPressed();
        });
  addFn(play, "nextAnalysed", QStringLiteral("Next Analysed Frame"), QKeySequence(Qt::ALT | Qt::Key_Right),
        [] {
          if (Vexlo_LowerBarVC* bar = sharedLowerBarVC()) bar->btnGoNextCutPressed();
        });
  play->addSeparator();
  addFn(play, "goStart", QStringLiteral("Go to Start"), QKeySequence(Qt::Key_Home), [] {
    if (Vexlo_LowerBarVC* bar = sharedLowerBarVC()) bar->btnGoStartPressed();
  });
  addFn(play, "goEnd", QStringLiteral("Go to End"), QKeySequence(Qt::Key_End), [] {
    if (Vexlo_LowerBarVC* bar = sharedLowerBarVC()) bar->btnGoEndPressed();
  });

  QMenu* analysis = bar->addMenu(QStringLiteral("&Analysis"));
  addFn(analysis, "analyze", QStringLiteral("&Analyze"), QKeySequence(Qt::CTRL | Qt::Key_R), [] {
    if (Vexlo_DifferenceBarsVC* bars = sharedDifferenceBarsVC()) bars->btnAnalyzePressed();
  });
  add(analysis, "cutList", QStringLiteral("&Cut List"), QKeySequence(Qt::CTRL | Qt::Key_L),
      &AppCommands::mnuCutListPressed);
  analysis->addSeparator();
  addFn(analysis, "settings", QStringLiteral("&Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma), [] {
    if (Vexlo_LowerBarVC* bar = sharedLowerBarVC()) bar->btnSettingsPressed();
  });

  QMenu* help = bar->addMenu(QStringLiteral("&Help"));
  add(help, "about", QStringLiteral("&About Vexlo"), QKeySequence(), &AppCommands::mnuAboutSelected);
}

QAction* AppCommands::action(const std::string& name) const {
  auto it = actions_.find(name);
  return it == actions_.end() ? nullptr : it->second;
}

QAction* AppCommands::add(QMenu* menu, const std::string& name, const QString& title,
                          const QKeySequence& key, void (AppCommands::*slot)()) {
  return addFn(menu, name, title, key, [this, slot] { (this->*slot)(); });
}

template <typename F>
QAction* AppCommands::addFn(QMenu* menu, const std::string& name, const QString& title,
                            const QKeySequence& key, F f) {
  QAction* a = menu->addAction(title);
  a->setObjectName(QString::fromStdString(name));
  if (!key.isEmpty()) a->setShortcut(key);
  // Commands with Ctrl (open, export, analyze, the cut list, settings, quit) also work from
  // the cut list window; the plain keys stay the main window's (the list has its own arrows).
  if (!key.isEmpty() && (key[0].keyboardModifiers() & Qt::ControlModifier))
    a->setShortcutContext(Qt::ApplicationShortcut);
  // Held arrow keys and J repeat; a held Space or I must not toggle or mark again and again.
  a->setAutoRepeat(name == "previousFrame" || name == "nextFrame" || name == "playBackward" ||
                   name == "backSecond" || name == "forwardSecond");
  connect(a, &QAction::triggered, this, f);
  actions_[name] = a;
  return a;
}

void AppCommands::menuNewSelected() {
  if (Vexlo_VideoCanvasVC* pane = sharedVideoCanvasVC()) pane->closeVideo();
}

void AppCommands::mnuOpenSelected() { Vexlo::openVideoPanel(); }

void AppCommands::mnuInSelected() {
  if (Vexlo_LowerBarVC* bar = sharedLowerBarVC()) bar->btnSetInPressed();
}

void AppCommands::mnuOutSelected() {
  if (Vexlo_LowerBarVC* bar = sharedLowerBarVC()) bar->btnSetOutPressed();
}

void AppCommands::mnuClearInOutSelected() {
  Vexlo::setAnalysisRange(std::nullopt);
  if (Vexlo_TimelineVC* timeline = sharedTimelineVC()) timeline->redrawInOutMarks(std::nullopt);
  if (Vexlo_LowerBarVC* bar = sharedLowerBarVC()) bar->refresh();
}

void AppCommands::mnuCutListPressed() {
  // Results restored from the analysis cache have a list before any window showed one.
  if (Vexlo_CutListVC::cutListLoaded() || Vexlo::analysed()) Vexlo_CutListVC::showCutList();
}

void AppCommands::mnuAboutSelected() { AboutPanel::show(window_); }

void AppCommands::stepFrames(int count) {
  if (QXVideoCanvas* canvas = sharedVideoCanvas()) canvas->stepFrames(count);
}

void AppCommands::stepSeconds(double seconds) {
  QXVideoCanvas* canvas = sharedVideoCanvas();
  if (!canvas || !canvas->player()) return;
  // A second of timecode: the nominal frames per second (30 at 29.97), counted from the
  // frame shown, so eight steps from the start read 00:00:08:00 and show that frame.
  const double nominal = std::max(1.0, std::round(canvas->player()->frameRate()));
  canvas->stepFrames(int(std::lround(seconds * nominal)));
}

void AppCommands::goToCut(int direction) {
  QXVideoCanvas* canvas = sharedVideoCanvas();
  if (!canvas || !canvas->player()) return;
  const std::int64_t now = canvas->currentFrame();
  std::optional<std::int64_t> target;
  for (const VexloCutRef& cut : Vexlo::cutsInForceByTime()) {
    const std::optional<std::int64_t> frame = canvas->frameOfTime(cut->time);
    if (!frame) continue;
    if (direction > 0 && *frame > now) {
      target = frame;
      break;
    }
    if (direction < 0 && *frame < now) target = frame;
  }
  if (target) canvas->goToFrame(*target);
}

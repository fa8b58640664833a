#include "controllers/Vexlo_LowerBarVC.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>

#include "views/Theme.h"
#include "cuts/Vexlo.h"
#include "cuts/VexloPrefs.h"
#include "platform/kit/Dispatch.h"
#include "platform/kit/Files.h"
#include "platform/kit/Text.h"
#include "platform/kit/UIServices.h"
#include "platform/media/Player.h"
#include "timeline/QXTimeCodeVC.h"
#include "timeline/Vexlo_TimelineVC.h"
#include "views/Images.h"
#include "views/QXVideoCanvas.h"

namespace {

QPointer<Vexlo_LowerBarVC> gShared;

constexpr const char* kImagePlaying = "ZUZIZ_PlayerIcons_00001";
constexpr const char* kImagePaused = "ZUZIZ_PlayerIcons_00000";

void launchOffThread(const std::string& program, const std::vector<std::string>& args) {
  Queue::execute(false, [program, args] { shell(program, args, true); });
}

QLabel* makeTimecodeLabel(QWidget* parent, const QString& tip) {
  auto* label = new QLabel(QString::fromLatin1(QXTimeCodeVC::kNoVideo), parent);
  label->setFont(Theme::timecodeFont(11));
  label->setProperty("role", "secondary");
  label->setToolTip(tip);
  return label;
}

}  // namespace

Vexlo_LowerBarVC* sharedLowerBarVC() { return gShared.data(); }

Vexlo_LowerBarVC::Vexlo_LowerBarVC(QWidget* parent) : QWidget(parent), launcher_(launchOffThread) {
  setObjectName("Vexlo_LowerBarVC");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 4, 8, 4);
  layout->setSpacing(2);

  QToolButton* start = makeButton("Vexlo_GoStart", QStringLiteral("Go to start (Home)"));
  QToolButton* previous =
      makeButton("Vexlo_PreviousFrame", QStringLiteral("Previous analysed frame (Alt+Left)"));
  btnPlay_ = makeButton(kImagePaused, QStringLiteral("Play / pause (Space)"));
  QToolButton* next = makeButton("Vexlo_NextFrame", QStringLiteral("Next analysed frame (Alt+Right)"));
  QToolButton* end = makeButton("Vexlo_GoEnd", QStringLiteral("Go to end (End)"));
  QToolButton* in = makeButton("Vexlo_SetIn", QStringLiteral("Set In at the current frame (I)"));
  QToolButton* out = makeButton("Vexlo_SetOut", QStringLiteral("Set Out at the current frame (O)"));
  btnSettings_ = makeButton("Vexlo_Settings", QStringLiteral("Settings (Ctrl+,)"));
  btnExport_ = makeButton("Vexlo_Export", QStringLiteral("Export the cuts (Ctrl+E)"));
  btnExport_->setText(QStringLiteral("Export"));
  btnExport_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  playImage_ = kImagePaused;

  viwTimecode_ = new QXTimeCodeVC(this);
  setSharedTimeCodeVC(viwTimecode_);
  lblIn_ = makeTimecodeLabel(this, QStringLiteral("In point"));
  lblOut_ = makeTimecodeLabel(this, QStringLiteral("Out point"));

  for (QToolButton* b : {start, previous, btnPlay_, next, end}) layout->addWidget(b);
  layout->addSpacing(12);
  layout->addWidget(viwTimecode_);
  layout->addSpacing(12);
  layout->addWidget(in);
  layout->addWidget(lblIn_);
  layout->addSpacing(8);
  layout->addWidget(out);
  layout->addWidget(lblOut_);
  layout->addStretch(1);
  layout->addWidget(btnSettings_);
  layout->addWidget(btnExport_);

  connect(start, &QToolButton::clicked, this, &Vexlo_LowerBarVC::btnGoStartPressed);
  connect(previous, &QToolButton::clicked, this, &Vexlo_LowerBarVC::btnGoPreviousCutPressed);
  connect(btnPlay_, &QToolButton::clicked, this, &Vexlo_LowerBarVC::btnPlayPausePressed);
  connect(next, &QToolButton::clicked, this, &Vexlo_LowerBarVC::btnGoNextCutPressed);
  connect(end, &QToolButton::clicked, this, &Vexlo_LowerBarVC::btnGoEndPressed);
  connect(in, &QToolButton::clicked, this, &Vexlo_LowerBarVC::btnSetInPressed);
  connect(out, &QToolButton::clicked, this, &Vexlo_LowerBarVC::btnSetOutPressed);
  connect(btnSettings_, &QToolButton::clicked, this, &Vexlo_LowerBarVC::btnSettingsPressed);
  connect(btnExport_, &QToolButton::clicked, this, &Vexlo_LowerBarVC::btnExportPressed);
  setSettingsAction({});

  // Hands the canvas's player to the timecode pane whenever the keyword is posted.
  QPointer<Vexlo_LowerBarVC> self(this);
  setPlayerObserver_ = Notify::observeURL(QXVideoCanvas::ObserverSetPlayer, [self](auto) {
    XMain::execute(0.5, [self] {
      if (!self || !self->viwTimecode_) return;
      QXVideoCanvas* canvas = sharedVideoCanvas();
      self->viwTimecode_->setPlayer(canvas ? canvas->player() : nullptr);
    });
  });

  idleTimer_.setInterval(100);
  connect(&idleTimer_, &QTimer::timeout, this, &Vexlo_LowerBarVC::refresh);
  idleTimer_.start();
  gShared = this;
}

Vexlo_LowerBarVC::~Vexlo_LowerBarVC() {
  if (setPlayerObserver_) Notify::removeObserver(setPlayerObserver_);
}

QToolButton* Vexlo_LowerBarVC::makeButton(const std::string& image, const QString& tip) {
  auto* button = new QToolButton(this);
  button->setIcon(Images::icon(image));
  button->setIconSize(QSize(22, 22));
  button->setToolTip(tip);
  button->setAutoRaise(true);
  // Keys belong to the window's commands: a focused button would take Space for itself.
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

void Vexlo_LowerBarVC::setSettingsAction(std::function<void()> action) {
  settingsAction_ = std::move(action);
  btnSettings_->setEnabled(bool(settingsAction_));
}

void Vexlo_LowerBarVC::refresh() {
  QXVideoCanvas* canvas = sharedVideoCanvas();
  const std::string image = canvas && canvas->isPlaying() ? kImagePlaying : kImagePaused;
  if (image != playImage_) {
    playImage_ = image;
    btnPlay_->setIcon(Images::icon(image));
  }
  refreshLabels();
}

void Vexlo_LowerBarVC::refreshLabels() {
  if (!Vexlo::videoUrl()) {
    lblIn_->setText(QString::fromLatin1(QXTimeCodeVC::kNoVideo));
    lblOut_->setText(QString::fromLatin1(QXTimeCodeVC::kNoVideo));
    return;
  }
  const std::optional<double> rate = Vexlo::frameRate();
  if (!rate) return;
  // Labels in the timecode pane's own terms: start timecode added, drop frame as the file.
  const double start = Vexlo::startTime();
  const bool drop = sharedTimeCodeVC() && sharedTimeCodeVC()->dropFrame();
  // Out names the last frame, not the time one frame past it where the movie ends.
  QXVideoCanvas* canvas = sharedVideoCanvas();
  const double lastFrameTime =
      canvas && canvas->player() ? canvas->player()->frameTime(canvas->player()->lastFrame())
                                 : std::max(0.0, Vexlo::duration().value_or(0.0) - 1.0 / *rate);
  double in = start, out = start + lastFrameTime;
  if (const std::optional<QXTimeRange> range = Vexlo::analysisRange()) {
    in = start + range->i;
    out = start + std::min(range->o, lastFrameTime);
  }
  const QString inText = QString::fromStdString(tc_getHHMMSSFF(in, *rate, drop));
  const QString outText = QString::fromStdString(tc_getHHMMSSFF(out, *rate, drop));
  if (lblIn_->text() != inText) lblIn_->setText(inText);
  if (lblOut_->text() != outText) lblOut_->setText(outText);
}

void Vexlo_LowerBarVC::btnPlayPausePressed() {
  if (QXVideoCanvas* canvas = sharedVideoCanvas()) canvas->playPause();
  refresh();
}

void Vexlo_LowerBarVC::btnGoStartPressed() {
  if (QXVideoCanvas* canvas = sharedVideoCanvas()) canvas->goToStart();
}

void Vexlo_LowerBarVC::btnGoEndPressed() {
  if (QXVideoCanvas* canvas = sharedVideoCanvas()) canvas->goToEnd();
}

void Vexlo_LowerBarVC::btnGoNextCutPressed() {
  QXVideoCanvas* canvas = sharedVideoCanvas();
  if (!canvas || !canvas->player()) return;
  // Half a frame past the frame shown: the sample of that frame itself is not "next".
  const double halfFrame = 0.5 / canvas->player()->frameRate();
  const std::optional<double> next = Vexlo::nextAnalysedTime(canvas->currentFrameTime() + halfFrame);
  if (!next) return;
  // Past the last sample the session names the end (in timecode time): the last frame.
  const std::optional<std::int64_t> frame = canvas->frameOfTime(*next);
  if (frame && *next < canvas->player()->duration()) canvas->goToFrame(*frame);
  else canvas->goToEnd();
}

void Vexlo_LowerBarVC::btnGoPreviousCutPressed() {
  QXVideoCanvas* canvas = sharedVideoCanvas();
  if (!canvas || !canvas->player()) return;
  const double halfFrame = 0.5 / canvas->player()->frameRate();
  const std::optional<double> previous =
      Vexlo::previousAnalysedTime(canvas->currentFrameTime() - halfFrame);
  if (!previous) return;
  if (const std::optional<std::int64_t> frame = canvas->frameOfTime(*previous)) canvas->goToFrame(*frame);
}

void Vexlo_LowerBarVC::btnSetInPressed() {
  QXVideoCanvas* canvas = sharedVideoCanvas();
  if (!canvas) return;
  // The frame shown, at its own time (the clock may stand inside its period).
  Vexlo::setRangeStart(canvas->currentFrameTime());
  if (Vexlo_TimelineVC* timeline = sharedTimelineVC()) timeline->redrawInOutMarks(Vexlo::analysisRange());
  refreshLabels();
}

void Vexlo_LowerBarVC::btnSetOutPressed() {
  QXVideoCanvas* canvas = sharedVideoCanvas();
  if (!canvas) return;
  Vexlo::setRangeEnd(canvas->currentFrameTime());
  if (Vexlo_TimelineVC* timeline = sharedTimelineVC()) timeline->redrawInOutMarks(Vexlo::analysisRange());
  refreshLabels();
}

void Vexlo_LowerBarVC::btnSettingsPressed() {
  if (settingsAction_) settingsAction_();
}

void Vexlo_LowerBarVC::btnExportPressed() {
  if (exporting_) return;
  if (!Vexlo::videoUrl()) {
    ih_alertOk("Warning", "No video.");
    return;
  }
  if (!Vexlo::analysed()) {
    ih_alertOk("Warning", "Video not yet analyzed.");
    return;
  }
  const VexloPrefs prefs = Vexlo::prefs();
  const VexloPrefs::Export::Kind kind = prefs.export_.export_;
  const VexloPrefs::Export::Format format = prefs.export_.format;
  const bool openImmediately = prefs.export_.openImmediatelyInFCPX;
  exporting_ = true;
  btnExport_->setEnabled(false);
  // Writing reads the movie's facts and the cut list: a worker does it, the bar waits for
  // the answer without blocking.
  QPointer<Vexlo_LowerBarVC> self(this);
  Queue::execute(true, [self, kind, format, openImmediately] {
    const std::optional<std::filesystem::path> video = Vexlo::videoUrl();
    const std::optional<std::filesystem::path> file = Vexlo::exportUrl(format);
    std::error_code error;
    const bool ok = Vexlo::exportDocument(format, kind, std::nullopt, &error);
    // What follows the file's name in the warning: a refusal (the video itself, a pipe in its
    // place) is the whole story; a system error gets the hint about the folder.
    std::string reason = error ? ": " + error.message() + "." : std::string(".");
    if (!error || error.category() != fu_writeRefusalCategory())
      reason += " Check that its folder exists, is writable and has space left.";
    XMain::execute(true, [self, ok, file, video, openImmediately, reason] {
      if (self) self->finishExport(ok, file, video, openImmediately, reason);
    });
  });
}

void Vexlo_LowerBarVC::finishExport(bool ok, const std::optional<std::filesystem::path>& file,
                                    const std::optional<std::filesystem::path>& video,
                                    bool openImmediately, const std::string& reason) {
  exporting_ = false;
  btnExport_->setEnabled(true);
  if (!ok || !file) {
    const std::string name = file ? fu_getFileNameFromURL(*file) : std::string("the export file");
    ih_alertOk("Warning", "Vexlo could not write \u201c" + name + "\u201d" + reason);
    emit exportFinished(false, QString());
    return;
  }
  QXShowNotification("Successfully Exported", "Vexlo Completed Export of Video File: " +
                                                  fu_getFileNameFromURL(video.value_or(*file)) + "." +
                                                  file->extension().string().substr(1) + ".");
  if (openImmediately && launcher_) launcher_(kOpenProgram, {fu_fileURLString(*file)});
  emit exportFinished(true, QString::fromStdString(file->string()));
}

#include "timeline/Vexlo_TimelineVC.h"

#include <unistd.h>

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "cuts/Vexlo.h"
#include "platform/kit/Dispatch.h"
#include "platform/kit/Files.h"
#include "platform/media/MU.h"
#include "platform/media/Player.h"
#include "timeline/QXFilmStripView.h"
#include "timeline/QXFilmStripWAudioClip.h"
#include "timeline/QXPlayheadView.h"
#include "timeline/QXSubsamples.h"
#include "timeline/TimelineMarks.h"
#include "timeline/QXWaveformView.h"
#include "timeline/TimelineStyle.h"
#include "views/PictureGeometry.h"
#include "views/QXVideoCanvas.h"
#include "views/Theme.h"

namespace {

QPointer<Vexlo_TimelineVC> gShared;

constexpr int kReductionFactor = 300;  // waveform subsamples a second
constexpr int kMarginX = 8, kMarginY = 6;
constexpr int kPaneHeight = 96;

// Keywords whose posts change which cuts are in force.
constexpr const char* kCutChanged = "VexloCutChanged";
constexpr const char* kThresholdChanged = "Vexlo_LiveThresholdSelectorVC.thresholdChanged";
// Posted by the difference-bars pane when it shows other results (its resultsChangedKeyword;
// the timeline sits below the controllers and names the keyword, not the pane).
constexpr const char* kResultsChanged = "Vexlo_DifferenceBarsVC.resultsChanged";

// A name of our own for each extraction, so that two loads of the same movie (or two
// running copies of the app) never share, and never delete, each other's file.
std::filesystem::path temporaryAudioPath(const std::filesystem::path& video) {
  static std::atomic<std::uint64_t> counter{0};
  const std::string name = video.filename().string() + "." + std::to_string(::getpid()) + "-" +
                           std::to_string(++counter) + ".wav";
  return fu_getApplicationSupportFolderURL() / name;
}

}  // namespace

Vexlo_TimelineVC* sharedTimelineVC() { return gShared.data(); }
void setSharedTimelineVC(Vexlo_TimelineVC* pane) { gShared = pane; }

Vexlo_TimelineVC::Vexlo_TimelineVC(QWidget* parent) : QWidget(parent) {
  setObjectName("Vexlo_TimelineVC");
  setMinimumHeight(64);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMouseTracking(true);
  setToolTip(QStringLiteral("Hover to preview a moment of the movie, click to go there"));
  viwClip_ = new QXFilmStripWAudioClip(this);
  viwDrawRect_ = new TimelineMarks(this);
  viwPlayhead_ = new QXPlayheadView(this, TimelineStyle::playhead());
  viwPlayheadEphemeral_ = new QXPlayheadView(this, TimelineStyle::hoverPlayhead());
  viwPlayheadEphemeral_->hideLine();
  viwPlayhead_->hideLine();
  layoutChildren();

  // Observers may run on any thread: they hop to the main thread, where the pane may
  // already be gone.
  auto onCutsChanged = [self = QPointer<Vexlo_TimelineVC>(this)] {
    XMain::execute(true, [self] {
      if (self) self->refreshCuts();
    });
  };
  observers_.push_back(Notify::observe(kCutChanged, onCutsChanged));
  observers_.push_back(Notify::observe(kThresholdChanged, onCutsChanged));
  observers_.push_back(Notify::observe(kResultsChanged, onCutsChanged));
}

Vexlo_TimelineVC::~Vexlo_TimelineVC() {
  for (Notify::Token token : observers_) Notify::removeObserver(token);
  if (audioCancel_) *audioCancel_ = true;
}

QSize Vexlo_TimelineVC::sizeHint() const { return QSize(640, kPaneHeight); }

void Vexlo_TimelineVC::loadMovie(const std::optional<std::filesystem::path>& url) {
  const std::uint64_t generation = ++generation_;
  if (audioCancel_) *audioCancel_ = true;  // the movie before stops reading its audio
  audioCancel_.reset();
  movie_ = url;
  range_.reset();
  audioFile_.reset();
  subsamples_.reset();
  audioFinished_ = false;
  viwDrawRect_->setInOut(std::nullopt);
  viwDrawRect_->setCuts({});
  viwClip_->setMovie(std::nullopt, std::nullopt, 0);
  viwPlayhead_->setPlayer(nullptr);
  viwPlayhead_->setRange(std::nullopt);
  viwPlayhead_->hideLine();
  viwPlayheadEphemeral_->setRange(std::nullopt);
  viwDrawRect_->setRange(std::nullopt);
  if (!url) {
    update();
    return;
  }

  // The player the video pane has just opened knows the facts; without one (or another
  // movie's) they are read in the background.
  QXVideoCanvas* canvas = sharedVideoCanvas();
  if (canvas && canvas->player() && canvas->player()->url() == *url) {
    showClip(canvas->player()->duration(), canvas->displayRatio(),
             canvas->videoStartTime().value_or(0));
    viwPlayhead_->setPlayer(canvas->player());
  } else {
    Queue::execute(true, [self = QPointer<Vexlo_TimelineVC>(this), generation, url = *url] {
      const std::optional<VideoInfo> info = MU::getVideoInfo(url);
      XMain::execute(true, [self, generation, info] {
        if (!self || self->generation_ != generation || !info) return;
        self->showClip(info->duration,
                       PictureGeometry::displayRatio(info->width, info->height, info->rotation),
                       info->startTime);
      });
    });
  }
  // A range the session kept from the video before (held to this one) is shown at once.
  redrawInOutMarks(Vexlo::analysisRange());
  startAudio(*url);
  refreshCuts();
}

void Vexlo_TimelineVC::showClip(double duration, double displayRatio, double startTime) {
  const std::optional<QXTimeRange> span =
      duration > 0 ? std::optional(QXTimeRange{0, duration}) : std::nullopt;
  viwClip_->setMovie(movie_, span, displayRatio, startTime);
  viwClip_->setSubsamples(subsamples_);
  viwPlayhead_->setRange(span);
  viwPlayheadEphemeral_->setRange(span);
  viwDrawRect_->setRange(span);
  if (span) viwPlayhead_->showLine();
  emit clipReady();
}

void Vexlo_TimelineVC::startAudio(const std::filesystem::path& url) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  audioCancel_ = cancel;
  const std::filesystem::path wav = temporaryAudioPath(url);
  audioFile_ = wav;
  Queue::executeUtility([self = QPointer<Vexlo_TimelineVC>(this), generation = generation_, url,
                         wav, cancel] {
    std::shared_ptr<const QXSubsamples> loaded;
    if (!cancel->load() && MU::extractAudio(url, wav))
      loaded = QXSubsamples::loadNow(wav, kReductionFactor, cancel.get());
    // Read or not, the extract is ours and goes now (the extraction leaves no partial
    // file of its own behind).
    std::error_code ignored;
    std::filesystem::remove(wav, ignored);
    if (cancel->load()) return;
    // Without a rate or with nothing read there is no waveform; silence, not an error.
    if (loaded && !loaded->getSample(0)) loaded = nullptr;
    XMain::execute(true, [self, generation, loaded] {
      if (!self || self->generation_ != generation) return;
      self->subsamples_ = loaded;
      self->audioFinished_ = true;
      self->viwClip_->setSubsamples(loaded);
      emit self->audioLoaded();
    });
  });
}

void Vexlo_TimelineVC::refreshCuts() {
  const std::uint64_t request = ++cutsGeneration_;
  // The session's cut list is guarded by a lock a rebuild may hold a while: read it off
  // the main thread.
  Queue::execute(true, [self = QPointer<Vexlo_TimelineVC>(this), request] {
    std::vector<TimelineMarks::Cut> cuts;
    if (Vexlo::analysed()) {
      for (const VexloCutRef& cut : Vexlo::cutsInForceByTime())
        cuts.push_back({cut->time, cut->behaviour.load() == VexloCut::Behaviour::forceCut});
    }
    XMain::execute(true, [self, request, cuts = std::move(cuts)]() mutable {
      if (!self || self->cutsGeneration_ != request) return;
      self->viwDrawRect_->setCuts(self->movie_ ? std::move(cuts)
                                                : std::vector<TimelineMarks::Cut>{});
      emit self->cutsRedrawn();
    });
  });
}

void Vexlo_TimelineVC::redrawInOutMarks(const std::optional<QXTimeRange>& range) {
  range_ = range;
  viwDrawRect_->setInOut(range);
}

void Vexlo_TimelineVC::resizeEvent(QResizeEvent*) { layoutChildren(); }

void Vexlo_TimelineVC::layoutChildren() {
  const QRect area = rect().adjusted(kMarginX, kMarginY, -kMarginX, -kMarginY);
  viwClip_->setGeometry(area);
  viwDrawRect_->setGeometry(area);
  viwPlayhead_->setGeometry(area);
  viwPlayheadEphemeral_->setGeometry(area);
  viwDrawRect_->raise();
  viwPlayhead_->raise();
  viwPlayheadEphemeral_->raise();
}

void Vexlo_TimelineVC::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Theme::pane());
}

void Vexlo_TimelineVC::enterEvent(QEnterEvent*) {
  QXVideoCanvas* canvas = sharedVideoCanvas();
  if (!canvas) return;
  if (!canvas->isPlaying() && viwClip_->range()) viwPlayheadEphemeral_->showLine();
  if (canvas->player()) playerTime_ = canvas->getCurrentTime();
}

void Vexlo_TimelineVC::mouseMoveEvent(QMouseEvent* event) {
  if (!viwClip_->range()) return;
  const double t = viwClip_->timeAt(event->position().x());
  viwPlayheadEphemeral_->setCurrentTime(t);
  if (QXVideoCanvas* canvas = sharedVideoCanvas()) {
    if (canvas->isPlaying()) {
      playerTime_ = canvas->getCurrentTime();
    } else {
      canvas->goToTime(t);
      // Dragging with the button held moves the position for good, as a click does.
      if (event->buttons() & Qt::LeftButton) playerTime_ = t;
    }
  }
  if (Vexlo::analysed()) emit pointerTimeChanged(t);
}

void Vexlo_TimelineVC::leaveEvent(QEvent*) {
  viwPlayheadEphemeral_->hideLine();
  QXVideoCanvas* canvas = sharedVideoCanvas();
  if (canvas && !canvas->isPlaying() && canvas->player()) canvas->goToTime(playerTime_);
}

void Vexlo_TimelineVC::mousePressEvent(QMouseEvent* event) {
  if (!viwClip_->range() || event->button() != Qt::LeftButton) return;
  const double t = viwClip_->timeAt(event->position().x());
  if (QXVideoCanvas* canvas = sharedVideoCanvas()) canvas->goToTime(t);
  playerTime_ = t;
}

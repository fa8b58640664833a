#include "views/QXVideoCanvas.h"

#include <algorithm>
#include <cmath>

#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/kit/Dispatch.h"
#include "platform/media/MU.h"
#include "platform/media/Player.h"
#include "views/PlayerAudioOutput.h"
#include "views/PlayerView.h"

namespace {
QPointer<QXVideoCanvas> gSharedCanvas;
}

QXVideoCanvas* sharedVideoCanvas() { return gSharedCanvas.data(); }
void setSharedVideoCanvas(QXVideoCanvas* canvas) { gSharedCanvas = canvas; }

QXVideoCanvas::QXVideoCanvas(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new PlayerView(this);
  layout->addWidget(view_);
  audio_ = new PlayerAudioOutput(this);
  // The player pauses itself at the end of the movie: the playing state follows it.
  connect(view_, &PlayerView::frameShown, this, &QXVideoCanvas::syncPlaying);
  auto* endWatch = new QTimer(this);
  endWatch->setInterval(100);
  connect(endWatch, &QTimer::timeout, this, &QXVideoCanvas::syncPlaying);
  endWatch->start();
  setupObservers();
}

QXVideoCanvas::~QXVideoCanvas() {
  for (Notify::Token t : observers_) Notify::removeObserver(t);
  removePlayer();
}

void QXVideoCanvas::setupObservers() {
  // Observers run on the posting thread; the canvas is touched on the GUI thread only.
  QPointer<QXVideoCanvas> self(this);
  auto onMain = [self](void (QXVideoCanvas::*op)()) {
    return [self, op] {
      XMain::execute(true, [self, op] {
        if (self) (self.data()->*op)();
      });
    };
  };
  observers_.push_back(Notify::observe(ObserverPlay, onMain(&QXVideoCanvas::play)));
  observers_.push_back(Notify::observe(ObserverPause, onMain(&QXVideoCanvas::pause)));
  observers_.push_back(Notify::observe(ObserverPlayPause, onMain(&QXVideoCanvas::playPause)));
  observers_.push_back(Notify::observeDouble(ObserverGoToTime, [self](std::optional<double> t) {
    XMain::execute(true, [self, t] {
      if (self) self->goToTime(t);
    });
  }));
}

void QXVideoCanvas::open(const std::optional<std::filesystem::path>& url) {
  if (!url) return;
  std::shared_ptr<media::Player> player = media::Player::open(*url);
  setPlayer(std::move(player), MU::getVideoStartTime(*url));
}

void QXVideoCanvas::setPlayer(std::shared_ptr<media::Player> player,
                              std::optional<double> videoStartTime) {
  if (player_ == player) return;
  removePlayer();
  player_ = std::move(player);
  videoStartTime_ = player_ ? videoStartTime : std::nullopt;
  setupPlayerView();
  emit playerChanged();
}

void QXVideoCanvas::setupPlayerView() {
  view_->setPlayer(player_);
  audio_->setPlayer(player_);
}

void QXVideoCanvas::removePlayer() {
  if (!player_) return;
  std::shared_ptr<media::Player> old = std::move(player_);
  player_.reset();
  view_->setPlayer(nullptr);
  audio_->setPlayer(nullptr);
  old->pause();
  // Joining the decode threads may take a moment: the last reference goes on a worker.
  Queue::execute(false, [old = std::move(old)]() mutable { old.reset(); });
  if (isPlaying_) {
    isPlaying_ = false;
    emit playingChanged(false);
  }
  emit playerChanged();
}

void QXVideoCanvas::play() {
  if (player_) player_->play();
  if (!isPlaying_) {
    isPlaying_ = true;
    emit playingChanged(true);
  }
}

void QXVideoCanvas::pause() {
  if (player_) player_->pause();
  if (isPlaying_) {
    isPlaying_ = false;
    emit playingChanged(false);
  }
}

void QXVideoCanvas::playPause() {
  if (player_ && player_->rate() == 0)
    play();
  else
    pause();
}

void QXVideoCanvas::syncPlaying() {
  if (isPlaying_ && player_ && player_->rate() == 0) {
    isPlaying_ = false;
    emit playingChanged(false);
  }
}

void QXVideoCanvas::goToTime(std::optional<double> seconds) {
  if (!seconds || !player_) return;
  player_->seek(media::MediaTime{std::llround(*seconds * 600.0), 600});
}

void QXVideoCanvas::goToFrame(std::int64_t frame) {
  if (player_) player_->seekFrame(frame);
}

void QXVideoCanvas::goToFrameOfTime(double seconds) {
  if (const std::optional<std::int64_t> frame = frameOfTime(seconds)) goToFrame(*frame);
}

void QXVideoCanvas::goToStart() { goToFrame(0); }

void QXVideoCanvas::goToEnd() {
  if (player_) goToFrame(player_->lastFrame());
}

std::optional<double> QXVideoCanvas::getEndTime() const {
  if (!player_) return std::nullopt;
  return player_->duration() + videoStartTime_.value_or(0.0);
}

double QXVideoCanvas::getCurrentTime() const { return player_ ? player_->currentTime() : 0.0; }

std::int64_t QXVideoCanvas::currentFrame() const { return player_ ? player_->currentFrame() : 0; }

double QXVideoCanvas::currentFrameTime() const {
  return player_ ? player_->frameTime(player_->currentFrame()) : 0.0;
}

std::optional<std::int64_t> QXVideoCanvas::frameOfTime(double seconds) const {
  if (!player_ || !std::isfinite(seconds)) return std::nullopt;
  return std::clamp<std::int64_t>(std::llround(seconds * player_->frameRate()), 0, player_->lastFrame());
}

void QXVideoCanvas::stepFrames(int count) {
  if (!player_ || count == 0) return;
  pause();
  player_->stepFrames(count);
}

double QXVideoCanvas::displayRatio() const { return view_->displayRatio(); }

bool QXVideoCanvas::audioActive() const { return audio_->active(); }

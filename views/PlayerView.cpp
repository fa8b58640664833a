#include "views/PlayerView.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>

#include "views/Theme.h"
#include "platform/media/Player.h"
#include "views/PictureGeometry.h"

extern "C" {
#include <libavutil/frame.h>
}

PlayerView::PlayerView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(160, 90);
  // 100 Hz: the clock, not the decoder, decides when the next frame is due.
  poll_.setInterval(10);
  poll_.setTimerType(Qt::PreciseTimer);
  connect(&poll_, &QTimer::timeout, this, &PlayerView::poll);
}

PlayerView::~PlayerView() {
  if (player_) player_->setFrameListener({});
}

void PlayerView::setPlayer(std::shared_ptr<media::Player> player) {
  if (player_) player_->setFrameListener({});
  player_ = std::move(player);
  shown_.reset();
  scaled_ = QImage();
  scaledFrom_ = nullptr;
  if (player_) {
    // The listener runs on a decode thread: it only posts a poll to the GUI thread, where
    // the view is looked up again (it may be gone by then).
    QPointer<PlayerView> self(this);
    player_->setFrameListener([self] {
      QMetaObject::invokeMethod(qApp, [self] {
        if (self) self->poll();
      }, Qt::QueuedConnection);
    });
    poll_.start();
    poll();
  } else {
    poll_.stop();
  }
  update();
}

double PlayerView::displayRatio() const {
  if (!player_) return 0;
  return PictureGeometry::displayRatio(player_->width(), player_->height(), player_->rotation());
}

void PlayerView::poll() {
  if (!player_) return;
  std::shared_ptr<const media::PlayerFrame> next = player_->frameToShow();
  if (!next || next == shown_) return;
  shown_ = std::move(next);
  update();
  emit frameShown();
}

void PlayerView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Theme::pane());
  if (!shown_ || !shown_->frame || !player_) return;
  const QXRect fitted = PictureGeometry::fit(width(), height(), displayRatio());
  // Unflipped to Qt: y from the top.
  const QRectF target(fitted.minX(), height() - fitted.maxY(), fitted.width(), fitted.height());
  const int turns = ((player_->rotation() % 360 + 360) % 360) / 90;
  // The stored picture is scaled to the size it has before it is turned upright.
  const int w = int(std::lround(turns % 2 ? target.height() : target.width()));
  const int h = int(std::lround(turns % 2 ? target.width() : target.height()));
  if (scaledFrom_ != shown_.get() || scaled_.width() != w || scaled_.height() != h) {
    scaled_ = scaler_.scale(shown_->frame.get(), w, h);
    scaledFrom_ = shown_.get();
  }
  if (scaled_.isNull()) return;
  painter.translate(target.center());
  painter.rotate(90.0 * turns);
  painter.drawImage(QPointF(-w / 2.0, -h / 2.0), scaled_);
}

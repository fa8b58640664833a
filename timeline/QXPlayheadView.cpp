#include "timeline/QXPlayheadView.h"

#include <algorithm>
#include <cmath>

#include "platform/media/Player.h"

QXPlayheadView::QXPlayheadView(QWidget* parent, QColor color) : QWidget(parent), color_(color) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  playheadView_ = new QWidget(this);
  playheadView_->setAttribute(Qt::WA_TransparentForMouseEvents);
  playheadView_->setAutoFillBackground(true);
  QPalette palette = playheadView_->palette();
  palette.setColor(QPalette::Window, color_);
  playheadView_->setPalette(palette);
  idleTimer_.setInterval(10);
  connect(&idleTimer_, &QTimer::timeout, this, &QXPlayheadView::tick);
  updateLine();
}

QXPlayheadView::~QXPlayheadView() = default;

void QXPlayheadView::setRange(const std::optional<QXTimeRange>& range) {
  range_ = range;
  updateLine();
}

void QXPlayheadView::setCurrentTime(double seconds) {
  currentTime_ = seconds;
  updateLine();
}

double QXPlayheadView::x(double t) const {
  if (!range_ || range_->length() <= 0) return double(QWidget::x());
  return double(QWidget::x()) + ((t - range_->i) / range_->length()) * double(width());
}

QXRect QXPlayheadView::frame(double t) const { return QXRect(x(t), 0, width_, height()); }

void QXPlayheadView::updateLine() {
  const QXRect f = frame(currentTime_);
  // The frame is in the parent's coordinates; the line is a child of this view, kept
  // inside it at the end of the range.
  const int w = std::max(1, int(std::lround(f.width())));
  int left = int(std::floor(f.minX() - QWidget::x()));
  left = std::clamp(left, 0, std::max(0, width() - w));
  playheadView_->setGeometry(left, 0, w, height());
}

void QXPlayheadView::showLine() { playheadView_->show(); }
void QXPlayheadView::hideLine() { playheadView_->hide(); }
bool QXPlayheadView::lineVisible() const { return !playheadView_->isHidden(); }

void QXPlayheadView::setPlayer(std::shared_ptr<media::Player> player) {
  player_ = std::move(player);
  if (!player_) {
    idleTimer_.stop();
    return;
  }
  idleTimer_.start();
  tick();
}

void QXPlayheadView::tick() {
  if (!player_) return;
  const double t = player_->currentTime();
  if (t != currentTime_) setCurrentTime(t);
}

void QXPlayheadView::resizeEvent(QResizeEvent*) { updateLine(); }
void QXPlayheadView::moveEvent(QMoveEvent*) { updateLine(); }

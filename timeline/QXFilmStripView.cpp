#include "timeline/QXFilmStripView.h"

#include <cmath>

#include <QPainter>
#include <QPainterPath>

#include "timeline/ThumbnailLoader.h"
#include "timeline/TimelineStyle.h"

namespace {
constexpr double kCornerRadius = 6.0;
}

QXFilmStripView::QXFilmStripView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

QXFilmStripView::~QXFilmStripView() = default;

void QXFilmStripView::setMovie(const std::optional<std::filesystem::path>& asset,
                               const std::optional<QXTimeRange>& range, double displayRatio) {
  asset_ = asset;
  range_ = range;
  displayRatio_ = displayRatio;
  previousRect_.reset();
  tiles_.clear();
  loader_.reset();  // late pictures of the movie before are dropped with it
  if (asset_) {
    loader_ = std::make_unique<ThumbnailLoader>(
        *asset_, [this](double time, const QImage& image) { deliver(time, image); });
  }
  if (width() > 0 && height() > 0) tile(QXRect(0, 0, width(), height()));
  update();
}

double QXFilmStripView::timeForX(double x) const {
  if (!range_) return 0;
  if (width() <= 0) return range_->i;
  return range_->i + (x / double(width())) * range_->length();
}

void QXFilmStripView::tile(const QXRect& rect) {
  if (previousRect_ == rect) return;
  previousRect_ = rect;
  tiles_.clear();
  const double h = double(height());
  if (!range_ || !loader_ || displayRatio_ <= 0 || h <= 0 || range_->length() <= 0) return;
  const double w = h * displayRatio_;
  std::vector<double> times;
  for (double x = rect.minX(); x < rect.maxX(); x += w) {
    const double t = timeForX(x);
    if (t < range_->i || t >= range_->o) break;  // no picture there
    tiles_.push_back({QXRect(x, 0, w, h), t, QImage()});
    times.push_back(t);
  }
  const qreal scale = devicePixelRatioF();
  loader_->request(times, QSize(std::max(1, int(std::lround(w * scale))),
                                std::max(1, int(std::lround(h * scale)))));
  update();
}

int QXFilmStripView::picturesShown() const {
  int n = 0;
  for (const Tile& t : tiles_) n += t.image.isNull() ? 0 : 1;
  return n;
}

void QXFilmStripView::deliver(double time, const QImage& image) {
  bool used = false;
  for (Tile& t : tiles_) {
    if (t.time != time) continue;  // the exact value that was asked for
    t.image = image;
    used = true;
  }
  if (!used) return;  // a picture for tiles laid out before the last resize
  update();
  emit pictureArrived();
}

void QXFilmStripView::resizeEvent(QResizeEvent*) { tile(QXRect(0, 0, width(), height())); }

void QXFilmStripView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath rounded;
  rounded.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
  painter.setClipPath(rounded);
  painter.fillRect(rect(), TimelineStyle::stripPlaceholder());
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  for (const Tile& t : tiles_) {
    if (t.image.isNull()) continue;
    // Unflipped frame to widget coordinates.
    const QRectF target(t.frame.minX(), height() - t.frame.minY() - t.frame.height(),
                        t.frame.width(), t.frame.height());
    painter.drawImage(target, t.image);
  }
}

#include "timeline/QXWaveformView.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>

#include "timeline/TimelineStyle.h"

QXWaveformView::QXWaveformView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QXWaveformView::setRange(const std::optional<QXTimeRange>& range) {
  range_ = range;
  update();
}

void QXWaveformView::setSubsamples(std::shared_ptr<const QXSubsamples> subsamples) {
  subsamples_ = std::move(subsamples);
  update();
}

std::vector<double> QXWaveformView::heights(int w, double h) const {
  if (!subsamples_ || !subsamples_->isLoaded() || !range_ || w <= 0) return {};
  std::vector<double> out(std::size_t(w), 0.0);
  const double secondsPerPoint = range_->length() / double(w);
  double t = range_->i;
  for (int x = 0; x < w; ++x, t += secondsPerPoint) {
    const float sample = subsamples_->getSample(t).value_or(0.0f);  // missing: silence
    out[std::size_t(x)] = std::clamp(double(sample) * h * 2.0, 0.0, h);
  }
  return out;
}

void QXWaveformView::paintEvent(QPaintEvent*) {
  const std::vector<double> ys = heights(width(), double(height()));
  if (ys.empty()) return;
  // Unflipped heights from the baseline at the bottom edge.
  const double base = double(height());
  QPainterPath path(QPointF(0, base));
  for (std::size_t x = 0; x < ys.size(); ++x) path.lineTo(double(x), base - ys[x]);
  path.lineTo(double(ys.size()), base);
  path.closeSubpath();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(path, TimelineStyle::waveform());
}

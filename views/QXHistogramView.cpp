#include "views/QXHistogramView.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "views/ColumnStrip.h"
#include "views/GraphColumns.h"

namespace {
// Without a threshold every sample reaches it.
constexpr float kNoThreshold = -12345678.0f;
}  // namespace

QXHistogramView::QXHistogramView(QWidget* parent)
    : SampleGraphView(QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.75f), parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QXHistogramView::setBarWidthPercentage(float percentage) {
  barWidthPercentage_ = percentage;
  updateBars();
  update();
}

QColor QXHistogramView::colorOf(float value) const {
  return value < evidThreshold_.value_or(kNoThreshold) ? color_ : evidColor_;
}

void QXHistogramView::setEvidThreshold(std::optional<float> threshold) {
  evidThreshold_ = threshold;
  for (HistogramBar& bar : barViews_) bar.color = colorOf(data_[std::size_t(bar.index)]);
  update();
}

void QXHistogramView::setRange(QXFloatRange range) {
  range_ = range;
  updateBars();
  update();
}

void QXHistogramView::setData(std::vector<float> data) {
  storeData(std::move(data));
  updateBars();
  update();
}

QXRect QXHistogramView::barFrame(int index) const {
  const int n = visibleSamples();
  const double slot = n > 0 ? double(width()) / double(n) : 0.0;
  const double pct = barWidthPercentage_;
  const double x = double(index - firstIndex()) * slot + slot * (1.0 - pct) / 2.0;
  return QXRect(x, 0, slot * pct, barHeight(data_[std::size_t(index)]));
}

void QXHistogramView::updateBars() {
  barViews_.clear();
  const int first = std::max(firstIndex(), 0);
  const int last = std::min(lastIndex(), int(data_.size()) - 1);
  if (last < first) return;
  barViews_.reserve(std::size_t(last - first + 1));
  for (int i = first; i <= last; ++i)
    barViews_.push_back({i, barFrame(i), colorOf(data_[std::size_t(i)])});
}

void QXHistogramView::paintEvent(QPaintEvent*) {
  updateBars();
  if (barViews_.empty()) return;
  QPainter painter(this);
  const int columns = pixelColumns(painter);
  const int first = barViews_.front().index, n = int(barViews_.size());
  if (n <= columns) {
    fillBars(painter, barViews_);
    return;
  }
  // More bars than columns: the largest bar of each column, one pixel wide.
  const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const double spacing = double(width()) / double(visibleSamples()) * dpr;
  ColumnStrip strip(columns, int(std::ceil(height() * dpr)));
  const auto peaks = GraphColumns::peaks(data_.data() + first, n, spacing, columns);
  for (int c = 0; c < columns; ++c) {
    const GraphColumns::Peak& peak = peaks[std::size_t(c)];
    if (peak.k >= 0) strip.fillColumn(c, barHeight(peak.value) * dpr, colorOf(peak.value));
  }
  painter.drawImage(QPointF(0, 0), strip.image(dpr));
}

void QXHistogramView::resizeEvent(QResizeEvent*) {
  updateBars();
}

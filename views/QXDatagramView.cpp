#include "views/QXDatagramView.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "views/ColumnStrip.h"
#include "views/GraphColumns.h"
#include "views/Theme.h"

namespace {
// Without a threshold no sample reaches it.
constexpr float kNoThreshold = 12345678.0f;
}  // namespace

QXDatagramView::QXDatagramView(QWidget* parent)
    : SampleGraphView(QColor::fromRgbF(0.65f, 0.65f, 0.65f, 0.75f), parent),
      greyColor_(Theme::forcedOut()) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QXDatagramView::setAutoSetMaxAndMin(bool on) {
  autoSetMaxAndMin_ = on;
  update();
}

void QXDatagramView::setMaxValue(float value) {
  maxValue_ = value;
  update();
}

void QXDatagramView::setEvidIndex(std::vector<int> indices) {
  evidIndex_ = std::move(indices);
  refreshBars();
  update();
}

void QXDatagramView::setEvidThreshold(std::optional<float> threshold) {
  evidThreshold_ = threshold;
  refreshBars();
  update();
}

void QXDatagramView::setGreyIndex(std::vector<int> indices) {
  greyIndex_ = std::move(indices);
  refreshBars();
  update();
}

void QXDatagramView::setGreyColor(const QColor& color) {
  greyColor_ = color;
  refreshBars();
  update();
}

void QXDatagramView::setRange(QXFloatRange range) {
  range_ = range;
  refreshBars();
  update();
}

void QXDatagramView::setData(std::vector<float> data) {
  storeData(std::move(data));
  // The bars follow the new samples even while the view is hidden (a hidden view does not
  // paint); a drawing rebuilds them once more from the same model.
  if (data_.empty()) {
    barViews_.clear();
    greyBars_.clear();
  } else {
    refreshBars();
  }
  repaint();
}

void QXDatagramView::clear() {
  setData({});
  setEvidIndex({});
  setGreyIndex({});
}

double QXDatagramView::barX(int index) const {
  const int n = visibleSamples();
  if (n <= 0) return 0;
  return double(index - firstIndex()) / double(n) * width();
}

double QXDatagramView::barWidth() const {
  const int n = visibleSamples();
  if (n <= 0) return 1.0;
  return std::max(double(width()) / double(n), 1.0);
}

std::optional<QXRect> QXDatagramView::barRect(int index) const {
  if (index < 0 || std::size_t(index) >= data_.size()) return std::nullopt;
  return QXRect(barX(index), 0, barWidth(), barHeight(data_[std::size_t(index)]));
}

void QXDatagramView::updateBars() {
  barViews_.clear();
  greyBars_.clear();
  const float threshold = evidThreshold_.value_or(kNoThreshold);
  // Callers keep the range inside the data; the bounds are kept here all the same.
  const int first = std::max(firstIndex(), 0);
  const int last = std::min(lastIndex(), int(data_.size()) - 1);
  if (last < first) return;

  // Marks of the visible samples, so that a long list of indices costs one pass each.
  constexpr std::uint8_t kEvid = 1, kGrey = 2;
  std::vector<std::uint8_t> marks(std::size_t(last - first + 1), 0);
  for (int i : evidIndex_)
    if (i >= first && i <= last) marks[std::size_t(i - first)] |= kEvid;
  for (int i : greyIndex_)
    if (i >= first && i <= last) marks[std::size_t(i - first)] |= kGrey;

  for (int i = first; i <= last; ++i) {
    const std::uint8_t mark = marks[std::size_t(i - first)];
    if (data_[std::size_t(i)] >= threshold || (mark & kEvid))
      barViews_.push_back({i, *barRect(i), evidColor_});
    else if (mark & kGrey)
      greyBars_.push_back({i, *barRect(i), greyColor_});
  }
}

void QXDatagramView::refreshBars() {
  if (!data_.empty()) updateBars();
}

void QXDatagramView::drawGraph(QPainter& painter) {
  if (data_.empty()) {
    barViews_.clear();
    greyBars_.clear();
    return;
  }
  updateBars();
  if (firstIndex() < 0 || lastIndex() >= int(data_.size()) || visibleSamples() <= 0) return;
  const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  ColumnStrip strip(pixelColumns(painter), int(std::ceil(height() * dpr)));
  drawOutline(strip, dpr);
  if (visibleSamples() > strip.columns()) {
    drawBarsByColumn(strip, dpr);
  } else {
    // Later bars lie above earlier ones; highlights above the grey ones.
    drawBars(strip, dpr, greyBars_);
    drawBars(strip, dpr, barViews_);
  }
  painter.drawImage(QPointF(0, 0), strip.image(dpr));
}

void QXDatagramView::drawOutline(ColumnStrip& strip, double dpr) const {
  const int first = firstIndex(), n = visibleSamples();
  const double w = width(), h = height();
  const float top = autoSetMaxAndMin_ ? maxDataValue_ : maxValue_;
  // A scale of nothing (every sample 0) draws a flat outline rather than dividing by 0.
  const double yScale = top > 0 ? h / double(top) : 0.0;
  // n - 1 intervals, so that the outline spans the full width (the bars use n slots); one
  // sample has no interval to spread over and spans the width. Drawn as one span per pixel
  // column, as high as the outline reaches in it, which keeps a one-frame spike among
  // 180,000 samples.
  const double step = n == 1 ? w : w / double(n - 1);
  const std::vector<double> tops = GraphColumns::outlineTops(data_.data() + first, n, step * dpr,
                                                             yScale * dpr, 1.0, strip.columns());
  for (int c = 0; c < strip.columns(); ++c) strip.fillColumn(c, tops[std::size_t(c)], color_);
}

void QXDatagramView::drawBars(ColumnStrip& strip, double dpr,
                              const std::vector<HistogramBar>& bars) const {
  for (const HistogramBar& bar : bars) {
    // The columns whose centres the bar covers, at least the one it starts in.
    const double x0 = bar.frame.minX() * dpr, x1 = bar.frame.maxX() * dpr;
    const int from = int(std::floor(x0 + 0.5));
    const int to = std::max(int(std::floor(x1 + 0.5)), from + 1);
    for (int c = from; c < to; ++c) strip.fillColumn(c, bar.frame.height() * dpr, bar.color);
  }
}

void QXDatagramView::drawBarsByColumn(ColumnStrip& strip, double dpr) const {
  const int first = firstIndex(), n = visibleSamples(), columns = strip.columns();
  const double spacing = double(width()) / double(n) * dpr;  // one slot per sample, in pixels
  const std::vector<GraphColumns::Peak> peaks =
      GraphColumns::peaks(data_.data() + first, n, spacing, columns);

  enum : std::uint8_t { kNone, kGrey, kEvid };
  std::vector<std::uint8_t> kind(std::size_t(columns), kNone);
  for (const HistogramBar& bar : greyBars_)
    kind[std::size_t(GraphColumns::columnOf(bar.index - first, spacing, columns))] = kGrey;
  for (const HistogramBar& bar : barViews_)
    kind[std::size_t(GraphColumns::columnOf(bar.index - first, spacing, columns))] = kEvid;

  // One highlight per column, as tall as the column's largest sample.
  for (int c = 0; c < columns; ++c) {
    const std::uint8_t k = kind[std::size_t(c)];
    if (k == kNone || peaks[std::size_t(c)].k < 0) continue;
    strip.fillColumn(c, barHeight(peaks[std::size_t(c)].value) * dpr,
                     k == kEvid ? evidColor_ : greyColor_);
  }
}

void QXDatagramView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawGraph(painter);
}

void QXDatagramView::resizeEvent(QResizeEvent*) {
  refreshBars();
}

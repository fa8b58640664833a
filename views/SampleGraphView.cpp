#include "views/SampleGraphView.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>
#include <limits>

#include "views/Theme.h"
#include "views/UnflippedFrame.h"

SampleGraphView::SampleGraphView(const QColor& color, QWidget* parent)
    : QWidget(parent), color_(color), evidColor_(Theme::accent()) {
  setAttribute(Qt::WA_NoSystemBackground);
}

void SampleGraphView::setColor(const QColor& color) {
  color_ = color;
  update();
}

void SampleGraphView::setEvidColor(const QColor& color) {
  evidColor_ = color;
  update();
}

int SampleGraphView::firstIndex() const {
  return int(float(data_.size()) * range_.i);
}
int SampleGraphView::lastIndex() const {
  return int(float(data_.size()) * range_.o) - 1;
}
int SampleGraphView::visibleCount() const {
  return int(float(data_.size()) * range_.length());
}

void SampleGraphView::storeData(std::vector<float> data) {
  data_ = std::move(data);
  maxDataValue_ = minDataValue_ = data_.empty() ? 0.0f : data_.front();
  for (float v : data_) {
    if (v > maxDataValue_) maxDataValue_ = v;
    if (v < minDataValue_) minDataValue_ = v;
  }
}

double SampleGraphView::barHeight(float value) const {
  const float span = maxDataValue_ - minDataValue_;
  float fraction = 0;
  if (span > 0)
    fraction = value / span;
  else if (maxDataValue_ > 0)
    fraction = value / maxDataValue_;
  return double(fraction) * height();
}

int SampleGraphView::getIndex(double x) const {
  if (data_.empty() || width() <= 0) return 0;
  const double index = std::trunc((x - geometry().x()) / width() * double(data_.size()));
  // Far outside the view the index would not fit an int (converting it would be undefined).
  constexpr double lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
  if (!(index >= lo)) return std::numeric_limits<int>::min();
  if (index > hi) return std::numeric_limits<int>::max();
  return int(index);
}

int SampleGraphView::getIndex(const QMouseEvent& event) const {
  // The event's position in its window, taken into this view's parent, where getIndex(x)
  // measures; a view without a parent is its own window.
  const QPointF inWindow = event.scenePosition();
  const QPointF inParent = parentWidget() ? parentWidget()->mapFrom(window(), inWindow) : inWindow;
  return getIndex(inParent.x());
}

int SampleGraphView::pixelColumns(const QPainter& painter) const {
  const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  return std::max(1, int(std::ceil(width() * dpr)));
}

void SampleGraphView::fillBars(QPainter& painter, const std::vector<HistogramBar>& bars) const {
  for (const HistogramBar& bar : bars)
    painter.fillRect(UnflippedFrame::toQt(bar.frame, height()), bar.color);
}
